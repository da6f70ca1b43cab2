quorbis_add_test(pdfsettings_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PdfOptionsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OptionSectionsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OptionIniFilesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileHelpersTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RegistrySettingsTest.cpp
  LIBS VexelUtil platform_registry platform_protect quorbis_testsupport)
quorbis_add_fuzzer(option_ini_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/OptionIniFuzzer.cpp
  LIBS VexelUtil
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/option-ini-corpus)
