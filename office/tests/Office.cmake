# The Office library against the scripted Word and Excel.
quorbis_add_test(office_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriverTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WordExtractionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExcelExtractionTest.cpp
  LIBS VexelOA VexelUtil platform_office platform_profile platform_base quorbis_testsupport)
