# velto_embed_files(<target> <symbol> FILES file...)
# Compiles the files into <target> as constant byte arrays, with a table
# function `brumo::EmbeddedFile brumo::<symbol>(const char* name) noexcept`
# that finds them by file name (see brumo/flatwidgets/embeddedfiles.h).
function(velto_embed_files target symbol)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_files_gen.cmake)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${out} -DSYMBOL=${symbol} "-DFILES=${ARG_FILES}" -P ${script}
    DEPENDS ${ARG_FILES} ${script}
    COMMENT "Embedding ${symbol}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
