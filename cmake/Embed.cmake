# velorn_embed(TARGET SYMBOL PATH): links the bytes of PATH into TARGET as
# `extern const char SYMBOL[], SYMBOL_end[];` (a NUL follows the end).
# The assembler's .incbin keeps large files such as fonts and CA bundles
# out of the C++ compiler's way. Each target gets its own generated file, so
# that flavours embedding different files under the same symbol stay apart.
function(velorn_embed target symbol path)
    get_filename_component(EMBED_PATH "${path}" ABSOLUTE)
    set(EMBED_SYMBOL "${symbol}")
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}.embed/${symbol}.S")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/embed.S.in" "${out}" @ONLY)
    set_source_files_properties("${out}" PROPERTIES OBJECT_DEPENDS "${EMBED_PATH}")
    target_sources(${target} PRIVATE "${out}")
endfunction()
