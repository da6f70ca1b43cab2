quorbis_add_fuzzer(platform_spooler_backend_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/CupsBackendInputFuzzer.cpp
  LIBS platform_spooler
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus)
