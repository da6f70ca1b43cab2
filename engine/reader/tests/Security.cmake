quorbis_add_test(engine_security_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CryptoVectorsTest.cpp
  LIBS engine_security)

# Encrypts files with qpdf at run time and reads them back.
quorbis_add_test(engine_security_qpdf_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SecurityHandlerTest.cpp
  LIBS engine_security quorbis_testsupport
  LABELS integration)
