quorbis_add_fuzzer(engine_fontdict_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/FontDictionaryFuzzer.cpp
  LIBS engine_fontload
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/fontdict)
quorbis_add_fuzzer(engine_fontprogram_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/FontProgramFuzzer.cpp
  LIBS engine_fontload
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/fontprogram)
