# cmake -DSCRIPT=<script test> -DSOURCE_DIR=<project> -DWORK_ROOT=<folder> -P two_runs_test.cmake
# Two runs of one script test at the same moment, as two runs of the suite on one tree make them:
# both must pass. The two commands of one execute_process run side by side.
set(run "${CMAKE_COMMAND}" "-DSCRIPT=${SCRIPT}" "-DSOURCE_DIR=${SOURCE_DIR}" "-DWORK_ROOT=${WORK_ROOT}"
        -P "${CMAKE_CURRENT_LIST_DIR}/own_work_dir.cmake")
execute_process(COMMAND ${run} COMMAND ${run} RESULTS_VARIABLE results OUTPUT_QUIET)
if(NOT results STREQUAL "0;0")
    message(FATAL_ERROR "two runs at once ended with ${results}")
endif()
