# A job's settings files: their names, writing and deleting. Apart from the
# ticket thread, so whatever drops a job can delete its files.
add_library(core_jobsettings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/JobPdfSettings.cpp
)
target_include_directories(core_jobsettings PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(core_jobsettings PUBLIC VexelUtil core_config core_jobs platform_files)
