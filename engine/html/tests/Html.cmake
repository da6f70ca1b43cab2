quorbis_add_test(engine_html_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HtmlPiecesTest.cpp
  LIBS engine_html)

# Pages made by Ghostscript and pikepdf converted in this process; results
# read back by xmllint and djpeg, and shown by headless Chromium.
quorbis_add_test(engine_html_page_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HtmlWriterTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/HtmlTestSupport.cpp
  LIBS engine_html engine_convert quorbis_testsupport
  LABELS integration)

# Headless Chromium shows the pages.
quorbis_add_test(engine_html_browser_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HtmlBrowserTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/HtmlTestSupport.cpp
  LIBS engine_html engine_convert quorbis_testsupport
  LABELS integration
  PROPERTIES TIMEOUT 600)
