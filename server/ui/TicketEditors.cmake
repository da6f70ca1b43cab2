# The ticket editors. The conversion ticket dialogs stand apart from the
# creation ticket sheet, so the engine's tests can read what they write
# without linking the server core (both define the support address).
# The server's window links both for its ticket fields, the picture program
# for scripts/screens.
if(NOT QUORBIS_FUZZ)
  add_library(server_ticket_dialogs STATIC
    ${CMAKE_CURRENT_LIST_DIR}/TicketDlgs.cpp
  )
  target_include_directories(server_ticket_dialogs PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(server_ticket_dialogs PUBLIC platform_ui core_ticketdocs VexelUtil platform_files
                        platform_base Qt6::Widgets)

  add_library(server_ticket_editors STATIC
    ${CMAKE_CURRENT_LIST_DIR}/CreationTicket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CreationTicketPages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WaterMarkControlDlg.cpp
  )
  target_include_directories(server_ticket_editors PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(server_ticket_editors PUBLIC server_ticket_dialogs platform_ui core_tickets core_jobsettings
                        VexelUtil platform_files Qt6::Widgets)
  # Quorbis.cmake (read before this part) made both.
  target_link_libraries(server_ui PUBLIC server_ticket_editors)
  target_link_libraries(quorbis_screens PRIVATE server_ticket_editors)
endif()
