# Fixture PDFs made by Ghostscript and cairo through the Text
# writer, against pdftotext.
quorbis_add_test(engine_text_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextWriterTest.cpp
  LIBS engine_text quorbis_testsupport
  LABELS integration)
