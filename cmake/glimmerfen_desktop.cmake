# The program's desktop entry. Used by the build (write_desktop_entry.cmake at build time, when
# the executable's path is known) and by its tests.

# The Exec key's program argument for `path`: plain where it can be, so that launchers which
# split the line themselves still find the program; quoted only when the path holds a character
# the Desktop Entry rules reserve. Percent signs are doubled in either form (field codes).
function(glimmerfen_exec_argument path out_var)
    set(quote FALSE)
    foreach(c " " "\t" "\n" "\"" "'" "\\" ">" "<" "~" "|" "&" "$" "*" "?" "#" "(" ")" "`")
        string(FIND "${path}" "${c}" at)
        if(NOT at EQUAL -1)
            set(quote TRUE)
        endif()
    endforeach()
    string(FIND "${path}" ";" at)
    if(NOT at EQUAL -1)
        set(quote TRUE)
    endif()
    set(value "${path}")
    if(quote)
        # The quoting rule first (backslash before ", `, $ and \), then the escapes of any
        # string value, under which each backslash is written twice.
        string(REPLACE "\\" "\\\\" value "${value}")
        string(REPLACE "\"" "\\\"" value "${value}")
        string(REPLACE "`" "\\`" value "${value}")
        string(REPLACE "$" "\\$" value "${value}")
        string(REPLACE "\\" "\\\\" value "${value}")
        string(REPLACE "\n" "\\n" value "${value}")
        string(REPLACE "\t" "\\t" value "${value}")
        string(REPLACE "\r" "\\r" value "${value}")
    endif()
    string(REPLACE "%" "%%" value "${value}")
    if(quote)
        set(value "\"${value}\"")
    endif()
    set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

# Writes `output` from `template`, with @GLIMMERFEN_EXEC@ replaced by the program's argument.
function(glimmerfen_write_desktop_entry template executable output)
    file(READ "${template}" text)
    glimmerfen_exec_argument("${executable}" exec)
    string(REPLACE "@GLIMMERFEN_EXEC@" "${exec}" text "${text}")
    file(WRITE "${output}.tmp" "${text}")
    file(RENAME "${output}.tmp" "${output}")
endfunction()
