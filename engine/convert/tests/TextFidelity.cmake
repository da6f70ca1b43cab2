# Hand-made PDFs, one table per cause of lost words, through all seven
# results against their words and pdftotext's; the results are read back by
# LibreOffice, python3-xlrd and pdftotext (LibreOffice starts slowly on a
# loaded machine: a generous time-out).
find_package(Freetype REQUIRED)
quorbis_add_test(engine_text_fidelity_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextFidelityTest.cpp
  LIBS engine_convert quorbis_testsupport Freetype::Freetype
  LABELS integration
  PROPERTIES TIMEOUT 900)
