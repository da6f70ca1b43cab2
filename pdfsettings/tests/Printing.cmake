# The printing helpers: the pdfmark merge into PostScript, the console
# redirection.
quorbis_add_test(pdfsettings_printing_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PdfmarkMergeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConsoleRedirectTest.cpp
  LIBS VexelUtil platform_base quorbis_testsupport)

quorbis_add_fuzzer(pdfmark_merge_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PdfmarkMergeFuzzer.cpp
  LIBS VexelUtil
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/pdfmark-corpus)
