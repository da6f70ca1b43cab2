quorbis_add_fuzzer(word_frames_blocks_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/WordFramesBlocksFuzz.cpp
  LIBS engine_wordframes
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/blocks-corpus)
