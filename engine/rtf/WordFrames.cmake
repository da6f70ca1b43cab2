# The RTF writer of the frames and simple layouts, joined to the job driver.
add_library(engine_wordframes STATIC ${CMAKE_CURRENT_LIST_DIR}/WordFramesWriter.cpp)
target_include_directories(engine_wordframes PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_wordframes PUBLIC engine_rtf engine_layout engine_ocr engine_settings)
target_link_libraries(engine_convert PUBLIC engine_wordframes)
