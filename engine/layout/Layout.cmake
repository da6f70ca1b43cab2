# The page layout: glyphs collected into text items, the occupancy grid that
# finds column gutters, and the row analysis of the writers.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
add_library(engine_layout STATIC
  ${CMAKE_CURRENT_LIST_DIR}/BidiOrder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageColumns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageRows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PairList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextGrid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextLine.cpp
)
target_include_directories(engine_layout PUBLIC ${CMAKE_SOURCE_DIR})
# The writers' layout-mode flags live in engine_settings.
target_link_libraries(engine_layout PUBLIC engine_resources engine_settings PRIVATE PkgConfig::FRIBIDI)
