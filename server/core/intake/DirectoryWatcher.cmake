add_library(core_watcher STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DirectoryWatcher.cpp
)
target_include_directories(core_watcher PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(core_watcher PUBLIC platform_dirwatch platform_eventloop core_log Threads::Threads)
