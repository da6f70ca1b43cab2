quorbis_add_test(engine_convert_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConversionTicketTest.cpp
  LIBS engine_convert quorbis_testsupport)

# Whole jobs on PDFs made by pikepdf in temporary folders.
quorbis_add_test(engine_driver_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/JobDriverTest.cpp
  LIBS engine_convert platform_registry quorbis_testsupport
  LABELS integration)

# Mailed jobs against the aiosmtpd peer.
quorbis_add_test(engine_mail_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/JobMailTest.cpp
  LIBS engine_convert smtp_test_peer quorbis_testsupport
  LABELS integration)

# The engine program itself, started with its arguments and standard input.
quorbis_add_test(engine_process_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PexmoraProcessTest.cpp
  LIBS smtp_test_peer platform_process platform_registry platform_base quorbis_testsupport
  LABELS integration)
if(TARGET engine_process_tests)
  add_dependencies(engine_process_tests pexmora)
endif()

# Whole jobs through the built engine on PDFs written by the test.
quorbis_add_test(engine_job_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineJobTest.cpp
  LIBS engine_convert quorbis_testsupport
  LABELS integration)
