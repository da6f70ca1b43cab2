# The ticket editors driven by scripts; their tickets read back by the ticket
# thread's readers and the job processor's.
quorbis_add_test(ticket_editors_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TicketEditorsTest.cpp
  LIBS server_ticket_editors server_ui server_ui_testing platform_ui_testing core_tickets quorbis_testsupport)

# The conversion ticket dialogs, their tickets read by the engine's reader
# (without the server core: both define the support address).
quorbis_add_test(ticket_conversion_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConversionTicketDlgTest.cpp
  LIBS server_ticket_dialogs server_ui_testing platform_ui_testing engine_convert quorbis_testsupport)

# The editors' conversion and limitation tickets on PDFs made by pikepdf.
quorbis_add_test(ticket_engine_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TicketEngineTest.cpp
  LIBS server_ticket_dialogs platform_ui_testing engine_convert quorbis_testsupport
  LABELS integration)

# The editors' tickets on a watch folder of the real server with the real engine.
quorbis_add_test(ticket_road_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TicketRoadTest.cpp
  LIBS server_ticket_dialogs server_ui_testing platform_process server_ui platform_ui_testing
  LABELS integration)
if(TARGET ticket_road_tests)
  add_dependencies(ticket_road_tests quorbis pexmora quorbis_standin_watchdog)
  target_compile_definitions(ticket_road_tests PRIVATE
    QUORBIS_STANDIN_WATCHDOG="$<TARGET_FILE:quorbis_standin_watchdog>")
endif()

# The editor's creation ticket through the server's settings files and the
# real job processor and Ghostscript; qpdf and poppler read the result.
quorbis_add_test(ticket_creation_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TicketCreationTest.cpp
  LIBS server_ticket_editors server_ui core_creation platform_ui_testing platform_process platform_registry
       platform_profile quorbis_testsupport
  LABELS integration)
if(TARGET ticket_creation_tests)
  add_dependencies(ticket_creation_tests vexelPrn)
  target_compile_definitions(ticket_creation_tests PRIVATE QUORBIS_VEXELPRN="$<TARGET_FILE:vexelPrn>")
endif()
