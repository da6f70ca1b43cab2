# The server's start, threads and exit through its real window, and the whole
# running road through the real program.
quorbis_add_test(server_exit_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServerExitTest.cpp
  LIBS server_ui server_ui_testing platform_ui_testing platform_instance)
if(TARGET server_exit_tests)
  add_dependencies(server_exit_tests quorbis_standin_watchdog)
  target_compile_definitions(server_exit_tests PRIVATE
    QUORBIS_STANDIN_WATCHDOG="$<TARGET_FILE:quorbis_standin_watchdog>")
endif()

quorbis_add_test(server_road_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServerRoadTest.cpp
  LIBS server_ui_testing core_database platform_process platform_instance server_ui platform_ui_testing
  LABELS integration)
if(TARGET server_road_tests)
  add_dependencies(server_road_tests quorbis quorbis_standin_creator quorbis_standin_engine quorbis_standin_watchdog)
  target_compile_definitions(server_road_tests PRIVATE
    QUORBIS_STANDIN_CREATOR="$<TARGET_FILE:quorbis_standin_creator>"
    QUORBIS_STANDIN_ENGINE="$<TARGET_FILE:quorbis_standin_engine>"
    QUORBIS_STANDIN_WATCHDOG="$<TARGET_FILE:quorbis_standin_watchdog>")
endif()
