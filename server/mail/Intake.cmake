# The e-mail intake thread, sender authorisation with its sender-list
# document, and the creation results mailed to senders.
add_library(mail_intake STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CreationResult.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EmailIntake.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EmailList.cpp
)
target_include_directories(mail_intake PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(mail_intake PUBLIC mail_mime mail_pop3 core_dispatch core_jobsettings core_database core_workers
                      core_config core_jobs core_log platform_xml platform_files platform_base Threads::Threads)
