quorbis_add_test(engine_reader_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PDFExceptionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PDFLexObjectTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PDFInputSourceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PDFLexerTest.cpp
  LIBS engine_reader quorbis_testsupport)

# Reads real files and compares with qpdf's reading of them.
quorbis_add_test(engine_reader_qpdf_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PDFLexerQpdfTest.cpp
  LIBS engine_reader quorbis_testsupport
  LABELS integration)
