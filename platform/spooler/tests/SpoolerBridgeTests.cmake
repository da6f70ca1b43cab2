quorbis_add_test(platform_spooler_bridge_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CupsBridgeTest.cpp
  LIBS platform_spooler)
