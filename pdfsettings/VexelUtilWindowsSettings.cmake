# The "PDF Options" sheet and its pages, the exported pages and the security
# wizard, the file list. After VexelUtilWindows.cmake, which brings the
# window layer; the fuzz build makes no windows.
if(NOT QUORBIS_FUZZ)
  target_sources(VexelUtil PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/SettingsRules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsTemplates.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsSheet.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LayoutPages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WatermarkPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MergeSplitPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SecurityWizard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowHooks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpDown.cpp
  )
  target_link_libraries(VexelUtil PRIVATE platform_base)
endif()
