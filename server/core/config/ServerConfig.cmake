add_library(core_config STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ServerConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServerConfigXml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServerConfigChecks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JobSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultFolder.cpp
)
target_include_directories(core_config PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(core_config PUBLIC platform_xml platform_protect platform_base platform_files core_log core_jobs)
