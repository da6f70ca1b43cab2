# An installation's own scheduler as scripts/run starts it, started and
# stopped by each test as a throwaway account (so as root only).
quorbis_add_test(platform_private_scheduler_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PrivateSchedulerTest.cpp
  LIBS quorbis_testsupport
  LABELS integration
  PROPERTIES TIMEOUT 300)
