# Text drawing: glyphs of the text operators drawn through the font engine
# and collected as glyph runs for the page layout.
add_library(engine_textdraw STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PDFTextDrawer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFType3Procedures.cpp
)
target_include_directories(engine_textdraw PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_textdraw PUBLIC engine_renderer engine_fontload engine_layout)
