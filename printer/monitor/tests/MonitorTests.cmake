quorbis_add_test(printer_monitor_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PortMonitorTest.cpp
  LIBS platform_spooler platform_registry platform_base quorbis_testsupport
  LABELS integration)
if(NOT QUORBIS_FUZZ)
  add_dependencies(printer_monitor_tests VEXELMONxp VEXELMON9x)
  target_compile_definitions(printer_monitor_tests PRIVATE
    VEXELMON_XP_PATH="$<TARGET_FILE:VEXELMONxp>" VEXELMON_9X_PATH="$<TARGET_FILE:VEXELMON9x>")
endif()
