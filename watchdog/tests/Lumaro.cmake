if(NOT QUORBIS_FUZZ)
  add_executable(lumaro_standin_server ${CMAKE_CURRENT_LIST_DIR}/StandInServer.cpp)
  target_link_libraries(lumaro_standin_server PRIVATE watchdog_lumaro)
endif()

# The check, step by step on a fake clock, against stand-in servers.
quorbis_add_test(watchdog_step_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LumaroDlgTest.cpp
  LIBS watchdog_lumaro quorbis_testsupport platform_process)
if(TARGET watchdog_step_tests)
  add_dependencies(watchdog_step_tests lumaro_standin_server)
  target_compile_definitions(watchdog_step_tests PRIVATE
    LUMARO_STANDIN_SERVER="$<TARGET_FILE:lumaro_standin_server>")
endif()

# The real program: single instance, and the real server killed and brought
# back on a private installation prepared like the default one, with its own
# CUPS scheduler and printer where the road needs them.
quorbis_add_test(watchdog_program_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LumaroProgramTest.cpp
  LIBS watchdog_lumaro quorbis_testsupport platform_process
  LABELS integration
  PROPERTIES TIMEOUT 900)
if(TARGET watchdog_program_tests)
  add_dependencies(watchdog_program_tests lumaro quorbis quorbis_standin_engine makrell printer_setup)
  target_compile_definitions(watchdog_program_tests PRIVATE
    LUMARO_PROGRAM="$<TARGET_FILE:lumaro>"
    QUORBIS_PROGRAM="$<TARGET_FILE:quorbis>"
    QUORBIS_MAKRELL="$<TARGET_FILE:makrell>"
    PRINTER_SETUP_DIR="${CMAKE_BINARY_DIR}/printer-setup"
    QUORBIS_STANDIN_ENGINE="$<TARGET_FILE:quorbis_standin_engine>")
endif()
