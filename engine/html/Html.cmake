# The HTML writer: page blocks, text cells as positioned spans, pictures as
# JPEG files beside the page and vector graphics as calls of the drawing script.
add_library(engine_html STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EngineHtml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HtmlEscape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HtmlVectorScript.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HtmlWriter.cpp
)
target_include_directories(engine_html PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_html PUBLIC engine_text engine_rtf engine_ocr engine_layout engine_settings platform_imaging
                      platform_files platform_base)
# The job driver's writer table names the HTML writer.
target_link_libraries(engine_convert PUBLIC engine_html)

# The drawing script the pages call lands beside the programs; the install
# steps link it into the program folder, where the writer looks for it.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bin/kq_jsgraphics.js
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/kq_jsgraphics.js ${CMAKE_BINARY_DIR}/bin/kq_jsgraphics.js
  DEPENDS ${CMAKE_SOURCE_DIR}/data/kq_jsgraphics.js
  COMMENT "kq_jsgraphics.js beside the engine")
add_custom_target(engine_html_script ALL DEPENDS ${CMAKE_BINARY_DIR}/bin/kq_jsgraphics.js)
add_dependencies(engine_html engine_html_script)
