# A mail to the running server's POP3 mailbox (Dovecot) with a PDF and an
# Office document comes back to its sender (aiosmtpd) as the engine's result
# and the PDF the creation road made through makrell and the printer chain.
quorbis_add_test(mail_road_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MailRoadTest.cpp
  LIBS core_server mail_intake smtp_test_peer platform_odbc_testing pdfsettings_print_testsupport quorbis_testsupport
  LABELS integration
  PROPERTIES FIXTURES_REQUIRED print_cupsd RESOURCE_LOCK print_cupsd TIMEOUT 900)
if(TARGET mail_road_tests)
  add_dependencies(mail_road_tests makrell printer_setup pexmora quorbis_standin_engine quorbis_standin_watchdog)
  target_compile_definitions(mail_road_tests PRIVATE
    QUORBIS_MAKRELL="$<TARGET_FILE:makrell>"
    QUORBIS_PEXMORA="$<TARGET_FILE:pexmora>"
    PRINTER_SETUP_DIR="${CMAKE_BINARY_DIR}/printer-setup"
    QUORBIS_STANDIN_ENGINE="$<TARGET_FILE:quorbis_standin_engine>"
    QUORBIS_STANDIN_WATCHDOG="$<TARGET_FILE:quorbis_standin_watchdog>")
endif()
