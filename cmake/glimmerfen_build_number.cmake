# The build number shown beside the version: the number of commits of the checkout at `dir`,
# empty outside a checkout (or without git).
function(glimmerfen_commit_count dir out_var)
    set(count "")
    find_program(GF_GIT_EXECUTABLE git)
    if(GF_GIT_EXECUTABLE)
        # A source tree unpacked inside some other checkout is not a checkout of its own.
        execute_process(COMMAND ${GF_GIT_EXECUTABLE} -C "${dir}" rev-parse --show-toplevel
                        RESULT_VARIABLE result OUTPUT_VARIABLE top ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
        file(REAL_PATH "${dir}" real)
        if(result EQUAL 0)
            file(REAL_PATH "${top}" top)
        endif()
        if(result EQUAL 0 AND top STREQUAL real)
            execute_process(COMMAND ${GF_GIT_EXECUTABLE} -C "${dir}" rev-list --count HEAD
                            RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_QUIET
                            OUTPUT_STRIP_TRAILING_WHITESPACE)
            if(result EQUAL 0 AND output MATCHES "^[0-9]+$")
                set(count "${output}")
            endif()
        endif()
    endif()
    set(${out_var} "${count}" PARENT_SCOPE)
endfunction()
