quorbis_add_test(engine_renderer_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PDFRendererTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PDFImageBitmapTest.cpp
  LIBS engine_renderer quorbis_testsupport)
quorbis_add_test(engine_render_compare_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PDFRenderCompareTest.cpp
  LIBS engine_renderer platform_process quorbis_testsupport
  LABELS integration)
