quorbis_add_test(engine_layout_columns_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ColumnGroupsTest.cpp
  LIBS engine_layout quorbis_testsupport)

# Pages made by Ghostscript, drawn into the layout, searched for column groups.
quorbis_add_test(engine_layout_columns_pdf_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ColumnGroupsFromPdfTest.cpp
  LIBS engine_textdraw quorbis_testsupport
  LABELS integration)
