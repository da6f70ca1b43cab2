quorbis_add_test(engine_convert_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CellTextTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ConversionTicketTest.cpp
  LIBS engine_convert quorbis_testsupport)

# Whole jobs on PDFs made by pikepdf in temporary folders.
quorbis_add_test(engine_driver_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/JobDriverTest.cpp
  LIBS engine_convert quorbis_testsupport
  LABELS integration)

# Mailed jobs against the aiosmtpd peer.
quorbis_add_test(engine_mail_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/JobMailTest.cpp
  LIBS engine_convert smtp_test_peer quorbis_testsupport
  LABELS integration)
