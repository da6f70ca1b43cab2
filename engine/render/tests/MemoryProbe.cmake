quorbis_add_test(engine_memoryprobe_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PDFMemoryProbeTest.cpp
  LIBS engine_memoryprobe quorbis_testsupport)
