if(NOT QUORBIS_FUZZ)
  add_library(server_ui_testing STATIC ${CMAKE_CURRENT_LIST_DIR}/ServerUiTestSupport.cpp)
  target_link_libraries(server_ui_testing PUBLIC platform_base platform_dailylog platform_odbc_testing platform_process
                                          quorbis_testsupport GTest::gtest)
  # BinaryDir(): the build folder of the road tests' programs.
  target_compile_definitions(server_ui_testing PRIVATE QUORBIS_BINARY_DIR_DEFAULT="${CMAKE_BINARY_DIR}")
endif()

quorbis_add_test(server_ui_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServerCommandLineTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/QuorbisDlgTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LastResortTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ConfigDlgTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/CurrentJobsDlgTest.cpp
  LIBS server_ui server_ui_testing platform_ui_testing watchdog_lumaro)

# The real program, twice at once, on a private installation.
quorbis_add_test(server_ui_process_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/QuorbisProcessTest.cpp
  LIBS server_ui server_ui_testing platform_process platform_instance
  LABELS integration)
if(NOT QUORBIS_FUZZ)
  add_dependencies(server_ui_process_tests quorbis)
endif()
