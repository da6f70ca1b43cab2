# The configuration list, the schedulers, the sender-list editor and the
# client registration file: windows of the server program.
if(NOT QUORBIS_FUZZ)
  target_sources(server_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ConfigFileDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConfigScheduleDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorCommon.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EmailAuthSetDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OperatorEditors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PublishSettingDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScheduleDlg.cpp
  )
  target_link_libraries(server_ui PUBLIC mail_intake)

  # Their pictures, on a scratch data source.
  target_sources(quorbis_screens PRIVATE ${CMAKE_CURRENT_LIST_DIR}/EditorScreens.cpp)
  target_link_libraries(quorbis_screens PRIVATE platform_odbc_testing)
endif()
