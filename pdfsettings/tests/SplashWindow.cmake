if(NOT QUORBIS_FUZZ)
  quorbis_add_test(pdfsettings_splash_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SimpleSplashWndTest.cpp
    LIBS VexelUtil platform_ui_testing)
endif()
