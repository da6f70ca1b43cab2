# Column groups of the flowing Word writer.
target_sources(engine_layout PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ColumnGroups.cpp)
