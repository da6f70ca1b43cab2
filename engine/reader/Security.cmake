add_library(engine_security STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PDFMD5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFRC4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SecurityHandler.cpp
)
target_include_directories(engine_security PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_security PUBLIC engine_objects)
