# Recognised letters turned into page points, the page's slope and the runs
# of the layout's text grid: plain computations, no engine behind them, so
# the page layout can take letters without linking the recogniser.
add_library(engine_ocr_letters STATIC
  ${CMAKE_CURRENT_LIST_DIR}/OcrLetters.cpp
)
target_include_directories(engine_ocr_letters PUBLIC ${CMAKE_SOURCE_DIR})

# Recognition of page images: the page drawn for the OCR engine within its
# pixel budget, recognised once per job, its letters kept for the layout.
add_library(engine_ocr STATIC
  ${CMAKE_CURRENT_LIST_DIR}/OcrPage.cpp
)
target_include_directories(engine_ocr PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_ocr PUBLIC engine_ocr_letters engine_renderer platform_ocr)
