# The text road through the real server program and the real engine.
quorbis_add_test(server_text_road_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextRoadTest.cpp
  LIBS server_ui_testing platform_process server_ui
  LABELS integration)
if(TARGET server_text_road_tests)
  add_dependencies(server_text_road_tests quorbis pexmora quorbis_standin_watchdog)
  target_compile_definitions(server_text_road_tests PRIVATE
    QUORBIS_STANDIN_WATCHDOG="$<TARGET_FILE:quorbis_standin_watchdog>")
endif()
