quorbis_add_fuzzer(core_ticket_sections_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/TicketSectionsFuzzer.cpp
  LIBS core_tickets
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus)
