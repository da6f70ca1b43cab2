# The Ghostscript command builder, without running Ghostscript.
quorbis_add_test(pdfsettings_ghostscript_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GhostscriptCommandTest.cpp
  LIBS VexelUtil platform_registry quorbis_testsupport)
