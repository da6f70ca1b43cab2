# Font loading and the font engine: faces over FreeType from embedded,
# installed and program-folder fonts, code maps, widths, glyph bitmaps and
# Type 3 glyph procedures. Whoever draws the glyphs interprets the Type 3
# procedures (I_PDF_GlyphProcedureReader), so this needs only the reader.
find_package(Freetype REQUIRED)
add_library(engine_fontload STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PDFCidCollections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFFontCache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFFontEncoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFFontEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFLoadedFont.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFType3Font.cpp
)
target_include_directories(engine_fontload PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_fontload PUBLIC engine_fonts engine_document platform_fonts platform_base Freetype::Freetype)
