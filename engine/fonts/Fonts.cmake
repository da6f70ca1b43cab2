add_library(engine_fonts STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PDFEncodingCMap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFGlyphNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFToUnicodeMap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowsFontList.cpp
)
target_include_directories(engine_fonts PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_fonts PUBLIC engine_objects platform_fonts platform_base)

# The ZapfDingbats program the engine reads from its program folder: URW's
# Dingbats face, whose first character map maps the Dingbats byte codes.
# It lands beside the programs; the install steps link it into the program folder.
if(NOT QUORBIS_FUZZ)
  find_file(QUORBIS_DINGBATS_FONT D050000L.otf
    PATHS /usr/share/fonts/opentype/urw-base35 NO_DEFAULT_PATH)
  if(NOT QUORBIS_DINGBATS_FONT)
    message(FATAL_ERROR "D050000L.otf not found: scripts/bootstrap installs fonts-urw-base35")
  endif()
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bin/ZAPFDING.TTF
    COMMAND ${CMAKE_COMMAND} -E copy ${QUORBIS_DINGBATS_FONT} ${CMAKE_BINARY_DIR}/bin/ZAPFDING.TTF
    DEPENDS ${QUORBIS_DINGBATS_FONT}
    COMMENT "ZAPFDING.TTF beside the engine")
  add_custom_target(engine_zapfdingbats ALL DEPENDS ${CMAKE_BINARY_DIR}/bin/ZAPFDING.TTF)
  add_dependencies(engine_fonts engine_zapfdingbats)
endif()
