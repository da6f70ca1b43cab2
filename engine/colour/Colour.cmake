# PDF functions, the PostScript calculator and colour spaces with their
# conversions to RGB.
add_library(engine_colour STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PDFCalculatorFunction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFColorSpace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFColourValues.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFFunction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFTintTransform.cpp
)
target_include_directories(engine_colour PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_colour PUBLIC engine_objects engine_settings platform_icc)
