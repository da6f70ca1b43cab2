foreach(decoder Lzw Ascii85 RunLength AsciiHex Flate Predictor)
  string(TOLOWER ${decoder} corpus)
  quorbis_add_fuzzer(engine_filters_${corpus}_fuzzer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/${decoder}Fuzzer.cpp
    LIBS engine_filters
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/${corpus})
endforeach()
