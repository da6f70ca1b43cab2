quorbis_add_fuzzer(pdf_calculator_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/PDFCalculatorFuzz.cpp
  LIBS engine_colour engine_resources
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/calculator-corpus)
quorbis_add_fuzzer(pdf_function_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/PDFFunctionFuzz.cpp
  LIBS engine_colour engine_resources
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/function-corpus)
