add_library(core_supervisor STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Supervisor.cpp
)
target_include_directories(core_supervisor PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(core_supervisor PUBLIC core_server core_workers core_database core_config core_jobs core_log
                      platform_base platform_sync Threads::Threads)
