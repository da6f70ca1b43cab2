# Column groups of the flowing Word writer and the Word writers' cell list.
target_sources(engine_layout PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ColumnGroups.cpp ${CMAKE_CURRENT_LIST_DIR}/WordLines.cpp)
