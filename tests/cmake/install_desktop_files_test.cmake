# cmake -DSOURCE_DIR=<project> -DWORK_DIR=<scratch> -P install_desktop_files_test.cmake
# What `make run` installs into a fresh home: the menu entry, and the icon that it and the login
# entry ("Icon=glimmerfen") name, as an SVG in the hicolor theme.
file(REMOVE_RECURSE "${WORK_DIR}")
set(home "${WORK_DIR}/home")
file(MAKE_DIRECTORY "${home}")
execute_process(COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${SOURCE_DIR}/resources/glimmerfen.desktop.in
                        -DEXECUTABLE=/opt/glimmerfen/glimmerfen "-DOUTPUT=${WORK_DIR}/glimmerfen.desktop"
                        -P ${SOURCE_DIR}/cmake/write_desktop_entry.cmake)
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=XDG_DATA_HOME --unset=APPLICATIONS_DIR --unset=ICONS_DIR
                        "HOME=${home}" "XDG_CONFIG_HOME=${home}/.config"
                        ${SOURCE_DIR}/scripts/install-desktop-files "${WORK_DIR}/glimmerfen.desktop"
                        ${SOURCE_DIR}/resources/symbols/app.svg
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "install-desktop-files failed: ${result}")
endif()

set(entry "${home}/.local/share/applications/glimmerfen.desktop")
set(icon "${home}/.local/share/icons/hicolor/scalable/apps/glimmerfen.svg")
if(NOT EXISTS "${entry}" OR NOT EXISTS "${icon}")
    message(FATAL_ERROR "missing: entry ${entry} or icon ${icon}")
endif()
file(STRINGS "${entry}" icon_line REGEX "^Icon=")
if(NOT icon_line STREQUAL "Icon=glimmerfen")
    message(FATAL_ERROR "the menu entry names [${icon_line}], not the installed icon")
endif()
file(READ "${icon}" svg)
if(NOT svg MATCHES "^<svg " OR NOT svg MATCHES "viewBox=")
    message(FATAL_ERROR "the icon is no scalable SVG")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
