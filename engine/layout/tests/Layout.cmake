quorbis_add_test(engine_layout_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PageLayoutTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextGridTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PageRowsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CellGridTest.cpp
  LIBS engine_layout quorbis_testsupport)

# Pages made by Ghostscript, drawn into the layout, against pdftotext.
quorbis_add_test(engine_layout_pdf_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LayoutFromPdfTest.cpp
  LIBS engine_textdraw quorbis_testsupport
  LABELS integration)
