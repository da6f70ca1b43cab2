quorbis_add_test(core_config_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServerConfigTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ServerConfigXmlTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ServerConfigChecksTest.cpp
  LIBS core_config quorbis_testsupport)
