# cmake -DSCRIPT=<script test> -DSOURCE_DIR=<project> -DWORK_ROOT=<folder> -P own_work_dir.cmake
# Runs one of the build's script tests in a work folder of its own under WORK_ROOT: two runs of the
# suite on one tree must not share stand-in programs or their call logs. The folder goes when the
# test passes and stays, for a look, when it fails.
file(MAKE_DIRECTORY "${WORK_ROOT}")
execute_process(COMMAND mktemp -d "${WORK_ROOT}/run.XXXXXX"
                OUTPUT_VARIABLE work OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE made)
if(NOT made EQUAL 0 OR work STREQUAL "")
    message(FATAL_ERROR "cannot make a work folder in ${WORK_ROOT}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${SOURCE_DIR}" "-DWORK_DIR=${work}" -P "${SCRIPT}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${SCRIPT} failed; its work folder is kept: ${work}")
endif()
file(REMOVE_RECURSE "${work}")
