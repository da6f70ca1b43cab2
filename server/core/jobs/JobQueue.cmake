add_library(core_jobs STATIC
  ${CMAKE_CURRENT_LIST_DIR}/JobRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JobLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JobQueue.cpp
)
target_include_directories(core_jobs PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(core_jobs PUBLIC platform_base platform_sync core_log Threads::Threads)
