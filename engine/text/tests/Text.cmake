# Fixture PDFs made by Ghostscript and cairo through the Text
# writer, against pdftotext.
quorbis_add_test(engine_text_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextWriterTest.cpp
  LIBS engine_text quorbis_testsupport
  LABELS integration)

# Small documents that drive far more work than their size: each ends within
# the document's budgets.
find_package(ZLIB REQUIRED)
quorbis_add_test(engine_budget_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkBudgetTest.cpp
  LIBS engine_text ZLIB::ZLIB)
