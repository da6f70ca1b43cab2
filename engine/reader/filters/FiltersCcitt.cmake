# The fax decoder joins the filter library; its row decoder also serves JBIG2's MMR regions.
target_sources(engine_filters PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FaxCodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FaxLineDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CcittDecoder.cpp
)
quorbis_add_fuzzer(engine_filters_ccitt_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/CcittFuzzer.cpp
  LIBS engine_filters
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/ccitt)
