add_executable(pexmora ${CMAKE_CURRENT_LIST_DIR}/PexmoraMain.cpp)
target_link_libraries(pexmora PRIVATE engine_convert platform_process)
