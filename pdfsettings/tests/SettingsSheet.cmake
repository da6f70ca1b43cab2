# The "PDF Options" sheet and its pages, the wizard and the file list, run
# by scripts on the offscreen platform.
if(NOT QUORBIS_FUZZ)
  quorbis_add_test(pdfsettings_sheet_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettingsSheetTest.cpp
    LIBS VexelUtil platform_ui_testing platform_registry quorbis_testsupport)
endif()
