add_library(core_log STATIC
  ${CMAKE_CURRENT_LIST_DIR}/LogView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServerLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StatusList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServerState.cpp
)
target_include_directories(core_log PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(core_log PUBLIC platform_base platform_dailylog Threads::Threads)
