# Hand-made PDFs, one table per cause of lost words, against their words
# and pdftotext's.
find_package(Freetype REQUIRED)
quorbis_add_test(engine_text_fidelity_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextFidelityTest.cpp
  LIBS engine_text quorbis_testsupport Freetype::Freetype
  LABELS integration)
