# The statements of the schedule editors, beside the server core's own.
target_sources(core_database PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ScheduleTables.cpp)
