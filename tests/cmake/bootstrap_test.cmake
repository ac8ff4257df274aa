# cmake -DSOURCE_DIR=<project> -DWORK_DIR=<scratch> -P bootstrap_test.cmake
# The bootstrap runs against stand-ins for dpkg-query, apt-get, systemctl and sudo that log what
# they are asked. A system transmission-daemon service that runs is stopped only when the
# bootstrap has just installed its package; one the user had already is theirs.
cmake_policy(SET CMP0007 NEW)
file(REMOVE_RECURSE "${WORK_DIR}")
set(bin "${WORK_DIR}/bin")
set(log "${WORK_DIR}/calls.log")
file(MAKE_DIRECTORY "${bin}")

# Installed: every package named in the file "installed", one a line.
file(WRITE "${bin}/dpkg-query" [=[#!/bin/sh
for last; do :; done
if grep -qx "$last" "$FAKE_DIR/installed"; then printf 'install ok installed'; else exit 1; fi
]=])
file(WRITE "${bin}/apt-get" [=[#!/bin/sh
echo "apt-get $*" >> "$FAKE_DIR/calls.log"
]=])
# The service runs.
file(WRITE "${bin}/systemctl" [=[#!/bin/sh
echo "systemctl $*" >> "$FAKE_DIR/calls.log"
]=])
file(WRITE "${bin}/sudo" [=[#!/bin/sh
exec "$@"
]=])
foreach(tool dpkg-query apt-get systemctl sudo)
    file(CHMOD "${bin}/${tool}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
endforeach()

# The package list of the script itself, so that the cases follow it.
file(STRINGS "${SOURCE_DIR}/scripts/bootstrap" script)
string(JOIN "\n" text ${script})
string(REGEX MATCH "packages=\\(([^)]*)\\)" _ "${text}")
string(REGEX REPLACE "[ \n]+" ";" packages "${CMAKE_MATCH_1}")
list(FILTER packages EXCLUDE REGEX "^$")

function(run_bootstrap case missing)
    set(installed ${packages})
    list(REMOVE_ITEM installed ${missing})
    string(JOIN "\n" lines ${installed})
    file(WRITE "${WORK_DIR}/installed" "${lines}\n")
    file(REMOVE "${log}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${bin}:$ENV{PATH}" "FAKE_DIR=${WORK_DIR}"
                            bash "${SOURCE_DIR}/scripts/bootstrap"
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${case}: the bootstrap failed: ${errors}")
    endif()
    set(calls "")
    if(EXISTS "${log}")
        file(READ "${log}" calls)
    endif()
    set(calls "${calls}" PARENT_SCOPE)
endfunction()

run_bootstrap("another package missing" "libbenchmark-dev")
if(NOT calls MATCHES "apt-get install[^\n]*libbenchmark-dev")
    message(FATAL_ERROR "another package missing: not installed:\n${calls}")
endif()
if(calls MATCHES "systemctl disable")
    message(FATAL_ERROR "another package missing: the user's own daemon service was stopped:\n${calls}")
endif()

run_bootstrap("daemon package missing" "transmission-daemon;transmission-cli")
if(NOT calls MATCHES "systemctl disable --now transmission-daemon")
    message(FATAL_ERROR "daemon package missing: the service it started was left running:\n${calls}")
endif()

run_bootstrap("nothing missing" "")
if(NOT calls STREQUAL "")
    message(FATAL_ERROR "nothing missing: asked for something:\n${calls}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
