quorbis_add_fuzzer(failed_job_counter_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/FailedJobCounterFuzzer.cpp
  LIBS core_log
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus)
