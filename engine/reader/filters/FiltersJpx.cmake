# The JPEG 2000 decoder joins the filter library and shares the MQ decoder
# with JBIG2; its fuzz harness reads whole files, either form.
target_sources(engine_filters PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/JpxBlockDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JpxWavelet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JpxTile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JpxDecoder.cpp
)
quorbis_add_fuzzer(engine_filters_jpx_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/JpxFuzzer.cpp
  LIBS engine_filters
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/jpx)
