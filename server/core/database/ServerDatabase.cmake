add_library(core_database STATIC ${CMAKE_CURRENT_LIST_DIR}/ServerDatabase.cpp)
target_include_directories(core_database PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(core_database PUBLIC platform_odbc platform_base core_log core_jobs)
