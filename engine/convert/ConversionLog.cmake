add_library(engine_log STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ConversionLog.cpp
)
target_include_directories(engine_log PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_log PUBLIC engine_reader platform_dailylog platform_base)
