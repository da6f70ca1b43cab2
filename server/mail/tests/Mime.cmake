quorbis_add_test(mail_mime_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MimeDecodeTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/MimeNamesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/MimeAttachmentsTest.cpp
  LIBS mail_mime quorbis_testsupport)

# Mails made by Python's email package, the attachments its parser decodes
# as the oracle.
quorbis_add_test(mail_mime_python_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MimePythonCasesTest.cpp
  LIBS mail_mime quorbis_testsupport
  LABELS integration)

quorbis_add_fuzzer(mime_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MimeFuzzer.cpp
  LIBS mail_mime
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/mime-corpus)
