quorbis_add_test(engine_objects_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PDFXRefTableTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PDFObjectReaderTest.cpp
  LIBS engine_objects)
# The same reader checked against qpdf on the fixture files.
quorbis_add_test(engine_objects_qpdf_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PDFObjectReaderQpdfTest.cpp
  LIBS engine_objects quorbis_testsupport
  LABELS integration)
