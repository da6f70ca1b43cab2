# The text conversion: page selection, the drawing of the pages into their
# layouts and the Text writer.
add_library(engine_text STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EngineText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SelectionManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextWriter.cpp
)
target_include_directories(engine_text PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_text PUBLIC engine_textdraw engine_layout engine_settings platform_files)
