# The standard Word writer: its block writers (tabular rows, plain rows,
# column-group sections) and the page loop over the flowing word layout.
add_library(engine_wordstand STATIC
  ${CMAKE_CURRENT_LIST_DIR}/WordStandBlocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WordStandSections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WordStandWriter.cpp
)
target_include_directories(engine_wordstand PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_wordstand PUBLIC engine_rtf engine_layout engine_ocr engine_settings)
# The job driver's parts table names the writer.
target_link_libraries(engine_convert PUBLIC engine_wordstand)
