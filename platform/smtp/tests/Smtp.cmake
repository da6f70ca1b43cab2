if(NOT QUORBIS_FUZZ)
  add_library(smtp_test_peer STATIC ${CMAKE_CURRENT_LIST_DIR}/SmtpTestPeer.cpp)
  target_include_directories(smtp_test_peer PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(smtp_test_peer PUBLIC platform_process quorbis_testsupport)
  target_compile_definitions(smtp_test_peer PRIVATE QUORBIS_SMTP_PEER_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()

quorbis_add_test(platform_smtp_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SmtpClientTest.cpp
  LIBS platform_smtp smtp_test_peer
  LABELS integration)
