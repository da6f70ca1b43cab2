add_library(engine_settings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ConversionSettings.cpp
)
target_include_directories(engine_settings PUBLIC ${CMAKE_SOURCE_DIR})
