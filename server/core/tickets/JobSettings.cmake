# A job's settings files: their names, writing and deleting. Apart from the
# ticket thread, so whatever drops a job can delete its files. With them the
# creation ticket writer, which the dispatcher and the editors share.
add_library(core_jobsettings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/JobPdfSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CreationTicketDocument.cpp
)
target_include_directories(core_jobsettings PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(core_jobsettings PUBLIC core_ticketdocs VexelUtil core_config core_jobs platform_files)

# The conversion ticket writer and what every ticket writer shares, apart:
# the conversion ticket editor and the engine's tests need nothing of the
# server core.
add_library(core_ticketdocs STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TicketDocuments.cpp
)
target_include_directories(core_ticketdocs PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(core_ticketdocs PUBLIC VexelUtil platform_files platform_xml)
