find_package(Freetype REQUIRED)
quorbis_add_test(engine_fonts_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PDFGlyphNamesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PDFToUnicodeMapTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowsFontListTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZapfDingbatsTest.cpp
  LIBS engine_fonts quorbis_testsupport Freetype::Freetype)
