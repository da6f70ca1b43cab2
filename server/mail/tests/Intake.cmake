quorbis_add_test(mail_senders_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SenderListTest.cpp
  LIBS mail_intake quorbis_testsupport)

# Against Dovecot, aiosmtpd and SQLite through unixODBC, started and stopped
# by the test programs.
quorbis_add_test(mail_intake_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EmailIntakeTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/CreationResultTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/FakePop3Server.cpp
  LIBS mail_intake core_server smtp_test_peer platform_odbc_testing quorbis_testsupport
  LABELS integration)

quorbis_add_fuzzer(sender_list_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SenderListFuzzer.cpp
  LIBS mail_intake
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/sender-list-corpus)
