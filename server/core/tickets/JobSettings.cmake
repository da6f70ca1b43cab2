# A job's settings files: their names, writing and deleting. Apart from the
# ticket thread, so whatever drops a job can delete its files. With them the
# writers of the ticket documents, which the dispatcher and the editors share.
add_library(core_jobsettings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/JobPdfSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TicketDocuments.cpp
)
target_include_directories(core_jobsettings PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(core_jobsettings PUBLIC VexelUtil core_config core_jobs platform_files)
