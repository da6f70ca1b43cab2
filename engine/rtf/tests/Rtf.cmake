quorbis_add_test(engine_rtf_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RTFTestReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RTFDocumentBufferTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RTFRunWriterTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RTFVectorShapesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RTFTextWidthTest.cpp
  LIBS engine_rtf quorbis_testsupport)

# Pictures read back by djpeg.
quorbis_add_test(engine_rtf_picture_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RTFTestReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RTFPictureWriterTest.cpp
  LIBS engine_rtf quorbis_testsupport
  LABELS integration)

# Page pictures, vector shapes and image cells of pages Ghostscript makes.
quorbis_add_test(engine_rtf_page_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RTFTestReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RTFPagePictureTest.cpp
  LIBS engine_rtf engine_textdraw quorbis_testsupport
  LABELS integration)
