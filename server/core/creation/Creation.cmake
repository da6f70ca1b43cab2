# The creation road: the creation thread's pass, the creator status channel
# in win.ini and the ends of failed creation jobs.
add_library(core_creation STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CreationStatusChannel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CreationFailure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CreationThreadProc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrinterScheduler.cpp
)
target_include_directories(core_creation PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(core_creation PUBLIC mail_intake core_jobsettings core_workers core_config core_jobs core_log
  platform_profile platform_registry platform_process platform_smtp platform_files platform_sync platform_base Threads::Threads)
