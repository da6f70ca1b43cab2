add_library(core_workers STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ConversionState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResourceChecks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UnarchivedSources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConverterCommandLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ErrorReport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ErrorReportSmtp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorkerPool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaitingThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConversionSupervision.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConversionLaunchers.cpp
)
target_include_directories(core_workers PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(core_workers PUBLIC core_config core_database core_jobs core_log platform_files platform_process platform_smtp platform_sync platform_base
                      Threads::Threads)
