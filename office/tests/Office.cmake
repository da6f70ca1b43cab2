# The Office library against the scripted Word and Excel.
quorbis_add_test(office_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriverTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WordExtractionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExcelExtractionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriverPostScriptTest.cpp
  LIBS VexelOA VexelUtil platform_office platform_profile platform_base quorbis_testsupport)

# With LibreOffice headless as Word and Excel; Ghostscript and pikepdf check
# the PDF made of the printed pages and the pdfmark file.
quorbis_add_test(office_libreoffice_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LibreOfficeTest.cpp
  LIBS VexelOA VexelUtil platform_office platform_profile platform_base quorbis_testsupport
  LABELS integration
  PROPERTIES TIMEOUT 900)
