quorbis_add_test(mail_pop3_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Pop3ReplyTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Pop3MessageTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Pop3ConnectionTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/FakePop3Server.cpp
  LIBS mail_pop3 quorbis_testsupport)

# Against a real Dovecot server that each test program starts and stops.
quorbis_add_test(mail_pop3_dovecot_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Pop3DovecotTest.cpp
  LIBS mail_pop3 quorbis_testsupport
  LABELS integration)

quorbis_add_fuzzer(pop3_reply_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Pop3ReplyFuzzer.cpp
  LIBS mail_pop3
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/pop3-reply-corpus)
