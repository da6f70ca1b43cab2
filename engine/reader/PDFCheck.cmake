if(NOT QUORBIS_FUZZ)
  add_executable(pexmora_pdfcheck ${CMAKE_CURRENT_LIST_DIR}/tools/PDFCheck.cpp)
  target_link_libraries(pexmora_pdfcheck PRIVATE engine_document)
endif()
