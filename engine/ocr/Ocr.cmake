# Recognition of page images: the page drawn for the OCR engine within its
# pixel budget, recognised once per job, its letters kept for the layout.
add_library(engine_ocr STATIC
  ${CMAKE_CURRENT_LIST_DIR}/OcrPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OcrLetters.cpp
)
target_include_directories(engine_ocr PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_ocr PUBLIC engine_renderer platform_ocr)
