# The standard Word writer: its block writers (tabular rows, plain rows,
# column-group sections) and the page loop over the flowing word layout.
add_library(engine_wordstand STATIC
  ${CMAKE_CURRENT_LIST_DIR}/WordStandBlocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WordStandSections.cpp
)
target_include_directories(engine_wordstand PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_wordstand PUBLIC engine_rtf engine_layout)
