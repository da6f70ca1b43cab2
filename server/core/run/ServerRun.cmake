add_library(core_server STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ServerRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServiceThreads.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaitingList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Watchdog.cpp
)
target_include_directories(core_server PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(core_server PUBLIC mail_intake core_creation core_tickets core_dispatch core_workers core_watcher core_database core_config core_jobs core_log
                      platform_process platform_instance platform_sync platform_eventloop platform_base
                      Threads::Threads)
