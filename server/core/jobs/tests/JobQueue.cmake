quorbis_add_test(core_jobs_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/JobQueueTest.cpp
  LIBS core_jobs quorbis_testsupport)
