add_library(engine_objects STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PDFTrailer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFXRefTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFObjectReader.cpp
)
target_include_directories(engine_objects PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_objects PUBLIC engine_reader engine_filters)
