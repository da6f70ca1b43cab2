add_library(engine_resources STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PDFResourceManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFResources.cpp
)
target_include_directories(engine_resources PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_resources PUBLIC engine_objects)
