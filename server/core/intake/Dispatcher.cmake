add_library(core_dispatch STATIC
  ${CMAKE_CURRENT_LIST_DIR}/WatchFolderHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IntakeSettle.cpp
)
target_include_directories(core_dispatch PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(core_dispatch PUBLIC core_workers core_jobsettings core_jobs core_watcher core_config core_database core_log
  platform_files platform_sync platform_base Threads::Threads)
