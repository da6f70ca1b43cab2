# The server program and the window side it is built from.
if(NOT QUORBIS_FUZZ)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  add_library(server_ui STATIC
    ${CMAKE_CURRENT_LIST_DIR}/AboutDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AppProfile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConfigDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CurrentJobsDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LastResort.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OfficeCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QuorbisApp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QuorbisDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServerCommandLine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServerResources.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SplashWnd.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StatusListModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WaitDlg.cpp
  )
  target_include_directories(server_ui PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(server_ui PUBLIC platform_ui platform_instance platform_registry
                                         core_supervisor core_server core_config core_database core_log core_jobs Qt6::Widgets)

  add_executable(quorbis ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(quorbis PRIVATE server_ui)
endif()

# Pictures of the windows for scripts/screens, a developer's tool that an
# installation built without tests leaves out.
if(NOT QUORBIS_FUZZ)
  add_executable(quorbis_screens ${CMAKE_CURRENT_LIST_DIR}/Screens.cpp)
  if(NOT QUORBIS_TESTS)
    set_target_properties(quorbis_screens PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  target_link_libraries(quorbis_screens PRIVATE server_ui VexelUtil)
endif()
