# cmake -DSOURCE_DIR=<project> -DWORK_DIR=<scratch> -P build_number_test.cmake
# The build number is the checkout's commit count; outside a checkout, and in a plain folder
# that lies inside someone else's checkout, there is none.
include(${SOURCE_DIR}/cmake/glimmerfen_build_number.cmake)
find_program(GIT git REQUIRED)

file(REMOVE_RECURSE "${WORK_DIR}")
set(repo "${WORK_DIR}/checkout")
set(plain "${WORK_DIR}/plain")
file(MAKE_DIRECTORY "${repo}" "${plain}")
function(git)
    execute_process(COMMAND ${GIT} -C "${repo}" -c user.name=Test -c user.email=test@example.invalid ${ARGN}
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "git ${ARGN} failed")
    endif()
endfunction()
git(init -q)
foreach(i 1 2 3)
    git(commit -q --allow-empty -m "step ${i}")
endforeach()
file(MAKE_DIRECTORY "${repo}/unpacked")

glimmerfen_commit_count("${repo}" in_checkout)
glimmerfen_commit_count("${plain}" outside)
glimmerfen_commit_count("${repo}/unpacked" nested)
if(NOT in_checkout STREQUAL "3" OR NOT outside STREQUAL "" OR NOT nested STREQUAL "")
    message(FATAL_ERROR "checkout [${in_checkout}] (expected 3), outside [${outside}], nested [${nested}] (expected none)")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
