# Display lists, the content-stream interpreter and the resource caches: the
# resource manager is the owner of a document's resource views
# (MakeResourceManager), so this library sits above engine_document.
add_library(engine_resources STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PDFCreator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFDisplayList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFGraphicsState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFResourceManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFResourceRecords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFResources.cpp
)
target_include_directories(engine_resources PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_resources PUBLIC engine_colour engine_objects engine_memoryprobe engine_document)
