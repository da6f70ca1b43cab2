quorbis_add_fuzzer(core_creator_status_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/CreatorStatusFuzzer.cpp
  LIBS core_creation
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus)
