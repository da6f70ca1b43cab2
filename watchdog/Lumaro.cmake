# The watchdog program `lumaro`: its check step as a library (so tests drive
# it step by step on an injected clock) and the program around it.
add_library(watchdog_lumaro STATIC
  ${CMAKE_CURRENT_LIST_DIR}/LumaroDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LumaroApp.cpp
)
target_include_directories(watchdog_lumaro PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(watchdog_lumaro PUBLIC platform_base platform_registry platform_instance platform_process
                      platform_dailylog)

add_executable(lumaro ${CMAKE_CURRENT_LIST_DIR}/LumaroMain.cpp)
target_link_libraries(lumaro PRIVATE watchdog_lumaro)
