add_library(engine_document STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PDFCatalog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFDocument.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFFontRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFPageSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFPageTree.cpp
)
target_include_directories(engine_document PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_document PUBLIC engine_security engine_settings engine_objects)
