# The engine's ground floor: conversion settings and mode flags, the cell-text
# helpers and the writers' contract with the driver, read by every layer above.
add_library(engine_settings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CellText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConversionSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineParts.cpp
)
target_include_directories(engine_settings PUBLIC ${CMAKE_SOURCE_DIR})
