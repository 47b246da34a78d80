# The program's own icon on its windows (_NET_WM_ICON, which title bars,
# taskbars and task switchers show): packaging/'s SVG, the same the desktop
# entry names, rasterised at build time with rsvg-convert at the sizes those
# draw it at, 16 to 256 px. The pixels cost size x size x 4 bytes each,
# 358,400 bytes for these six in the program's file; they are read once, when
# the window is made, and leave memory with the rest of what only the
# start-up touched.
set(velorn_icon_svg "${PROJECT_SOURCE_DIR}/packaging/app.velorn.Velorn.svg")
set(velorn_window_icon_sizes 16 32 48 64 128 256)

# velorn_window_icon(TARGET): links the icon's pixels into TARGET as
# `velorn_window_icons` (see velorn_embed), RGBA, the sizes one after another
# in the order of velorn_window_icon_sizes, which TARGET gets as
# VELORN_WINDOW_ICON_SIZES.
function(velorn_window_icon target)
    find_program(RSVG_CONVERT rsvg-convert REQUIRED)
    set(work "${CMAKE_CURRENT_BINARY_DIR}/window-icon")
    file(MAKE_DIRECTORY "${work}")
    set(commands "")
    set(pack_arguments "")
    foreach(size IN LISTS velorn_window_icon_sizes)
        list(APPEND commands COMMAND ${RSVG_CONVERT} --width ${size} --height ${size}
            --output icon-${size}.png "${velorn_icon_svg}")
        list(APPEND pack_arguments icon-${size}.png ${size} ${size})
    endforeach()
    add_custom_command(
        OUTPUT "${work}/icon.rgba"
        ${commands}
        COMMAND flag-atlas --rgba icon.rgba ${pack_arguments}
        DEPENDS flag-atlas "${velorn_icon_svg}"
        WORKING_DIRECTORY "${work}"
        COMMENT "Rasterising the windows' icon"
        VERBATIM)
    velorn_embed(${target} velorn_window_icons "${work}/icon.rgba")
    string(REPLACE ";" "," sizes "${velorn_window_icon_sizes}")
    target_compile_definitions(${target} PRIVATE VELORN_WINDOW_ICON_SIZES=${sizes})
endfunction()
