# JBIG2 joins the filter library; its MQ decoder is meant for the JPEG 2000 decoder too.
target_sources(engine_filters PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MqDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Jbig2Bitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Jbig2Generic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Jbig2ArithInt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Jbig2Refinement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Jbig2Symbols.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Jbig2Halftone.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Jbig2Huffman.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Jbig2Decoder.cpp
)
quorbis_add_fuzzer(engine_filters_jbig2_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/Jbig2Fuzzer.cpp
  LIBS engine_filters
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/jbig2)
