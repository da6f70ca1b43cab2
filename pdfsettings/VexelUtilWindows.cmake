# The library's windows for front-ends (the splash window) over the window
# layer. A part of its own beside VexelUtil.cmake (included after it); the
# fuzz build makes no windows.
if(NOT QUORBIS_FUZZ)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  target_sources(VexelUtil PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SimpleSplashWnd.cpp)
  target_link_libraries(VexelUtil PUBLIC Qt6::Widgets PRIVATE platform_ui)
endif()
