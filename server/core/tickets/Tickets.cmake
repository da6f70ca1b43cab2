# Creation tickets: the section readers, the per-job settings files, the
# creation limitation tickets and the ticket thread's pass.
add_library(core_tickets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TicketSectionReaders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CreationLimits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TicketPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TicketsProc.cpp
)
target_include_directories(core_tickets PUBLIC ${CMAKE_SOURCE_DIR})
# core_workers for the safe path components of outside names.
target_link_libraries(core_tickets PUBLIC core_jobsettings VexelUtil core_dispatch core_workers core_config core_jobs core_log
  platform_dailylog platform_xml platform_files platform_base Threads::Threads)
