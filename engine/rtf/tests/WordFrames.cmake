# Whole WordFrames and WordSimple jobs, read back and opened by LibreOffice
# (which starts slowly on a loaded machine: a generous time-out).
quorbis_add_test(engine_wordframes_job_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RTFTestReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WordFramesJobTest.cpp
  LIBS engine_convert quorbis_testsupport
  LABELS integration
  PROPERTIES TIMEOUT 900)

quorbis_add_test(engine_wordframes_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RTFTestReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WordFramesBlocksTest.cpp
  LIBS engine_wordframes quorbis_testsupport)
