quorbis_add_fuzzer(wordstand_blocks_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/WordStandBlocksFuzz.cpp
  LIBS engine_wordstand
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/wordstand-corpus)
