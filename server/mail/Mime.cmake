# MIME attachments of fetched mails: found, decoded and saved.
add_library(mail_mime STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AttachmentSave.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MimeAttachments.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MimeDecode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MimeNames.cpp
)
target_include_directories(mail_mime PUBLIC ${CMAKE_SOURCE_DIR})
# core_workers for the safe path components of outside names.
target_link_libraries(mail_mime PUBLIC mail_pop3 core_workers core_log platform_files)
