quorbis_add_test(engine_wordstand_blocks_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WordStandBlocksTest.cpp ${CMAKE_CURRENT_LIST_DIR}/RTFTestReader.cpp
  LIBS engine_wordstand quorbis_testsupport)

# Whole conversions through the job driver, read back by LibreOffice.
quorbis_add_test(engine_wordstand_writer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WordStandWriterTest.cpp ${CMAKE_CURRENT_LIST_DIR}/RTFTestReader.cpp
  LIBS engine_convert quorbis_testsupport
  LABELS integration
  PROPERTIES TIMEOUT 600)
