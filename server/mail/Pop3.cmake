# The POP3 client: sessions over plain TCP and the messages they fetch.
add_library(mail_pop3 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MailHeader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MailLogText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Pop3Connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Pop3Message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Pop3Reply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Pop3Socket.cpp
)
target_include_directories(mail_pop3 PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(mail_pop3 PUBLIC core_log Threads::Threads)
