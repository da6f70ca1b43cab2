# The JPEG decoder joins the filter library; its fuzz harness reads whole files.
target_sources(engine_filters PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DctDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DctHuffman.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DctIdct.cpp
)
quorbis_add_fuzzer(engine_filters_dct_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/DctFuzzer.cpp
  LIBS engine_filters
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/dct)
# The transform, the colour conversion and the upsampling loops are written to
# be vectorised; GCC does that only from -O3.
set_source_files_properties(
  ${CMAKE_CURRENT_LIST_DIR}/DctDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DctIdct.cpp
  PROPERTIES COMPILE_OPTIONS "$<$<CONFIG:Release,RelWithDebInfo>:-O3>")
