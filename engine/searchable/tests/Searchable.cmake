# Whole SearchablePDF jobs through the job driver on PDFs made by Ghostscript
# and cairo, read back by qpdf and poppler.
quorbis_add_test(engine_searchable_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SearchablePdfWriterTest.cpp
  LIBS engine_searchable engine_convert quorbis_testsupport
  LABELS integration)
