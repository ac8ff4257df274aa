# cmake -DTEMPLATE=<in> -DEXECUTABLE=<program> -DOUTPUT=<entry> -P write_desktop_entry.cmake
include(${CMAKE_CURRENT_LIST_DIR}/glimmerfen_desktop.cmake)
glimmerfen_write_desktop_entry("${TEMPLATE}" "${EXECUTABLE}" "${OUTPUT}")
