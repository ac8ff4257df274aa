# cmake -DSOURCE_DIR=<project> -DWORK_DIR=<scratch> -P desktop_entry_test.cmake
# The menu entry as the build writes it: a plain path stays plain (launchers that split the Exec
# line themselves must find the program), one with a reserved character is quoted and escaped.
include(${SOURCE_DIR}/cmake/glimmerfen_desktop.cmake)
set(failures 0)

function(expect_exec path expected)
    set(entry "${WORK_DIR}/glimmerfen.desktop")
    file(REMOVE "${entry}")
    execute_process(COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${SOURCE_DIR}/resources/glimmerfen.desktop.in
                            "-DEXECUTABLE=${path}" "-DOUTPUT=${entry}"
                            -P ${SOURCE_DIR}/cmake/write_desktop_entry.cmake
                    RESULT_VARIABLE result)
    file(STRINGS "${entry}" lines)
    set(exec_lines "")
    set(icon "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^Exec=")
            list(APPEND exec_lines "${line}")
        elseif(line MATCHES "^Icon=")
            set(icon "${line}")
        endif()
    endforeach()
    if(NOT result EQUAL 0 OR NOT exec_lines STREQUAL "Exec=${expected} %u" OR NOT icon STREQUAL "Icon=glimmerfen")
        message(SEVERE_WARNING "for [${path}]: got [${exec_lines}] and [${icon}], expected [Exec=${expected} %u]")
        math(EXPR n "${failures} + 1")
        set(failures ${n} PARENT_SCOPE)
    endif()
endfunction()

file(MAKE_DIRECTORY "${WORK_DIR}")
expect_exec("/home/ann/glimmerfen/build/src/glimmerfen" "/home/ann/glimmerfen/build/src/glimmerfen")
expect_exec("/home/ann/my code/build/src/glimmerfen" "\"/home/ann/my code/build/src/glimmerfen\"")
expect_exec("/opt/it's/glimmerfen" "\"/opt/it's/glimmerfen\"")
expect_exec("/opt/a\"b/g" "\"/opt/a\\\\\"b/g\"")
expect_exec("/opt/$HOME/g" "\"/opt/\\\\$HOME/g\"")
expect_exec("/opt/100%/g" "/opt/100%%/g")
expect_exec("/opt/100% sure/g" "\"/opt/100%% sure/g\"")
expect_exec("/opt/a=b,c+d@e/g" "/opt/a=b,c+d@e/g")

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} desktop entry case(s) failed")
endif()
