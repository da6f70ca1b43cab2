quorbis_add_test(engine_excel_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ExcelCellsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ExcelSheetTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/XlsWorkbookTest.cpp
  LIBS engine_excel quorbis_testsupport)

# Workbooks read back by Debian's python3-xlrd.
quorbis_add_test(engine_excel_read_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/XlsReadBackTest.cpp
  LIBS engine_excel quorbis_testsupport
  LABELS integration)

# Whole jobs through the job driver on PDFs made by Ghostscript, read back
# by python3-xlrd.
quorbis_add_test(engine_excel_job_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ExcelJobTest.cpp
  LIBS engine_convert engine_excel quorbis_testsupport
  LABELS integration)
