quorbis_add_test(peer_guard_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PeerGuardTest.cpp
  LIBS quorbis_testsupport
  LABELS integration)
