quorbis_add_test(engine_wordstand_blocks_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WordStandBlocksTest.cpp
  LIBS engine_wordstand quorbis_testsupport)
