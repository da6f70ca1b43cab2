quorbis_add_fuzzer(engine_tounicode_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/ToUnicodeFuzzer.cpp
  LIBS engine_fonts
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/tounicode)
quorbis_add_fuzzer(engine_encodingcmap_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/EncodingCMapFuzzer.cpp
  LIBS engine_fonts
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/encodingcmap)
