# cmake -DSOURCE_DIR=<project> -DWORK_DIR=<scratch> -P bootstrap_test.cmake
# The bootstrap runs against stand-ins for dpkg-query, apt-get, systemctl and sudo that log what
# they are asked. A system transmission-daemon service is disabled (and stopped when it runs)
# whenever the bootstrap has just installed its package, also where the package's start was held
# back; one the user had already is theirs.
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
# The service runs when the file "active" is there, and is enabled when "enabled" is.
file(WRITE "${bin}/systemctl" [=[#!/bin/sh
echo "systemctl $*" >> "$FAKE_DIR/calls.log"
case "$*" in
  *is-active*) [ -e "$FAKE_DIR/active" ] ;;
  *is-enabled*) [ -e "$FAKE_DIR/enabled" ] ;;
esac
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

# What the bootstrap does to the service: installed now, running, enabled -> the calls that change
# it (queries left out).
set(daemon_missing "transmission-daemon,transmission-cli")
set(cases
    "installed now, running, enabled|${daemon_missing}|1|1|systemctl disable --now transmission-daemon"
    "installed now, start held back, enabled|${daemon_missing}|0|1|systemctl disable transmission-daemon"
    "installed now, not running, not enabled|${daemon_missing}|0|0|systemctl disable transmission-daemon"
    "installed now, running, not enabled|${daemon_missing}|1|0|systemctl disable --now transmission-daemon"
    "the user's own, running, enabled|libbenchmark-dev|1|1|"
    "the user's own, not running, enabled|libbenchmark-dev|0|1|")
foreach(row IN LISTS cases)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 case)
    list(GET fields 1 missing)
    string(REPLACE "," ";" missing "${missing}")
    list(GET fields 2 active)
    list(GET fields 3 enabled)
    list(GET fields 4 expected)
    file(REMOVE "${WORK_DIR}/active" "${WORK_DIR}/enabled")
    if(active)
        file(TOUCH "${WORK_DIR}/active")
    endif()
    if(enabled)
        file(TOUCH "${WORK_DIR}/enabled")
    endif()
    run_bootstrap("${case}" "${missing}")
    string(REGEX MATCHALL "systemctl [^\n]*" changes "${calls}")
    list(FILTER changes EXCLUDE REGEX "^systemctl [^ ]*is-")
    string(JOIN "\n" changes ${changes})
    if(NOT changes STREQUAL expected)
        message(FATAL_ERROR "${case}: expected \"${expected}\", the bootstrap called:\n${calls}")
    endif()
endforeach()

run_bootstrap("nothing missing" "")
if(NOT calls STREQUAL "")
    message(FATAL_ERROR "nothing missing: asked for something:\n${calls}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
