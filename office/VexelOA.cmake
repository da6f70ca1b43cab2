# The Office automation library: prints Word and Excel documents through the
# automation layer and writes their links, bookmarks and comments as pdfmark
# text for the print job.
if(NOT QUORBIS_FUZZ)
  add_library(VexelOA SHARED
    ${CMAKE_CURRENT_LIST_DIR}/Dispatch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PdfmarkText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WordExtraction.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExcelExtraction.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OfficePrinting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OfficeDefault.cpp
  )
  target_include_directories(VexelOA PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(VexelOA
    PUBLIC platform_office
    PRIVATE VexelUtil platform_profile platform_base platform_spooler_text)
  target_link_options(VexelOA PRIVATE -Wl,--exclude-libs,ALL)
endif()
