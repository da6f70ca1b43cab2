# Whole jobs on a scanned page made at test time, recognised by the real engine.
quorbis_add_test(engine_ocr_job_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/OcrJobTest.cpp
  LIBS engine_convert quorbis_testsupport
  LABELS integration)
