# The PDF settings and creation library: option records and their INI files,
# the settings folder, file, path, process and registry helpers. A shared
# library because the print job processor, the Office library and the
# front-ends all load the same copy of it.
add_library(VexelUtil SHARED
  ${CMAKE_CURRENT_LIST_DIR}/PdfOptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OptionSections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OptionIniFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsFolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileHelpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegistrySettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GhostscriptCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuickPdfSteps.cpp
)
target_include_directories(VexelUtil PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(VexelUtil
  PUBLIC platform_profile platform_process
  PRIVATE platform_registry platform_protect platform_files platform_quickpdf platform_base)
# The platform code linked in stays private to the library, so a program that
# links the same platform layers itself has one copy of each symbol in sight.
target_link_options(VexelUtil PRIVATE -Wl,--exclude-libs,ALL)
