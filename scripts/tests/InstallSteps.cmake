# The steps of scripts/install.d as scripts/run runs them, on a folder of
# the test's own.
quorbis_add_test(scripts_install_steps_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/InstallStepsTest.cpp
  LIBS quorbis_testsupport)
