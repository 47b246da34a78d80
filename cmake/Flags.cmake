# Flag pictures of the server picker, from Debian's iso-flags-svg.
#
# Every two-letter code in VELORN_FLAG_DIR gets a picture, except "zz" (the
# package's empty placeholder) and "eo" (a language, not a country); any other
# code gets the letter badge. For each content scale the window may start at,
# the pictures are rasterised in a 4:3 cell at the body text's height
# (15 points), all of one scale in one grid. Only the grid of the window's
# scale is uploaded, as RGB565: the largest costs 640 x 480 x 2 bytes of
# texture memory.

set(VELORN_FLAG_DIR "/usr/share/iso-flags-svg/country-4x3" CACHE PATH
    "Folder of the flag SVGs (Debian's iso-flags-svg), one <code>.svg per country")
if(NOT EXISTS "${VELORN_FLAG_DIR}/de.svg")
    message(FATAL_ERROR "No flag pictures in ${VELORN_FLAG_DIR}: install iso-flags-svg (scripts/deps)")
endif()

# The build step that packs the rendered grids into the pixels compiled in;
# a program of the build's own, never installed.
if(VELORN_WINDOW)
    pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
    add_executable(flag-atlas ${CMAKE_CURRENT_LIST_DIR}/flag_atlas.cpp)
    target_link_libraries(flag-atlas PRIVATE PkgConfig::STB)
    set_target_properties(flag-atlas PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/cmake)
endif()

# Content scale in percent, then the cell's width and height in pixels.
set(velorn_flag_cells 100 20 15  150 30 22  200 40 30)
set(velorn_flag_columns 16)

file(GLOB flag_files RELATIVE "${VELORN_FLAG_DIR}" CONFIGURE_DEPENDS "${VELORN_FLAG_DIR}/*.svg")
set(velorn_flag_codes "")
foreach(file IN LISTS flag_files)
    string(REGEX MATCH "^[a-z][a-z]\\.svg$" two_letters "${file}")
    string(SUBSTRING "${file}" 0 2 code)
    if(two_letters AND NOT code MATCHES "^(zz|eo)$")
        list(APPEND velorn_flag_codes ${code})
    endif()
endforeach()
list(SORT velorn_flag_codes)
list(LENGTH velorn_flag_codes velorn_flag_count)
math(EXPR velorn_flag_rows "(${velorn_flag_count} + ${velorn_flag_columns} - 1) / ${velorn_flag_columns}")

# velorn_flag_table(TARGET): the codes with a picture and the grids' layout,
# compiled into TARGET.
function(velorn_flag_table target)
    string(TOUPPER "${velorn_flag_codes}" codes)
    string(REPLACE ";" "" FLAG_CODES "${codes}")
    set(FLAG_LAYOUTS "")
    set(cells ${velorn_flag_cells})
    while(cells)
        list(POP_FRONT cells scale width height)
        string(APPEND FLAG_LAYOUTS
            "    {${scale}, ${width}, ${height}, ${velorn_flag_columns}, ${velorn_flag_rows}},\n")
    endwhile()
    set(out "${CMAKE_CURRENT_BINARY_DIR}/flag_table.cpp")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/flag_table.cpp.in" "${out}" @ONLY)
    target_sources(${target} PRIVATE "${out}")
endfunction()

# velorn_flag_atlas(TARGET): rasterises the grids at build time and links
# their pixels into TARGET as `velorn_flag_atlases` (see velorn_embed), the
# grids one after another in the order of velorn_flag_cells.
function(velorn_flag_atlas target)
    find_program(RSVG_CONVERT rsvg-convert REQUIRED)
    set(work "${CMAKE_CURRENT_BINARY_DIR}/flags")
    # rsvg-convert loads an <image> only from the folder of the document that
    # names it, so the flags are copied next to the grids.
    list(TRANSFORM velorn_flag_codes PREPEND "${VELORN_FLAG_DIR}/" OUTPUT_VARIABLE svgs)
    list(TRANSFORM svgs APPEND ".svg")
    set(commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${svgs} "${work}")
    set(pack_arguments "")
    set(grids "")
    set(cells ${velorn_flag_cells})
    while(cells)
        list(POP_FRONT cells scale width height)
        math(EXPR grid_width "${width} * ${velorn_flag_columns}")
        math(EXPR grid_height "${height} * ${velorn_flag_rows}")
        set(svg "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"")
        string(APPEND svg " width=\"${grid_width}\" height=\"${grid_height}\">\n")
        set(index 0)
        foreach(code IN LISTS velorn_flag_codes)
            math(EXPR x "${index} % ${velorn_flag_columns} * ${width}")
            math(EXPR y "${index} / ${velorn_flag_columns} * ${height}")
            string(APPEND svg "<image x=\"${x}\" y=\"${y}\" width=\"${width}\" height=\"${height}\""
                " preserveAspectRatio=\"none\" xlink:href=\"${code}.svg\"/>\n")
            math(EXPR index "${index} + 1")
        endforeach()
        string(APPEND svg "</svg>\n")
        file(CONFIGURE OUTPUT "${work}/grid-${scale}.svg" CONTENT "${svg}" @ONLY)
        list(APPEND grids "${work}/grid-${scale}.svg")
        list(APPEND commands COMMAND ${RSVG_CONVERT} grid-${scale}.svg -o grid-${scale}.png)
        list(APPEND pack_arguments grid-${scale}.png ${grid_width} ${grid_height})
    endwhile()
    add_custom_command(
        OUTPUT "${work}/flags.rgb565"
        ${commands}
        COMMAND flag-atlas flags.rgb565 ${pack_arguments}
        DEPENDS flag-atlas ${svgs} ${grids}
        WORKING_DIRECTORY "${work}"
        COMMENT "Rasterising the flag pictures"
        VERBATIM)
    velorn_embed(${target} velorn_flag_atlases "${work}/flags.rgb565")
endfunction()
