if(NOT QUORBIS_FUZZ)
  add_executable(pexmora_rendercheck ${CMAKE_CURRENT_LIST_DIR}/tools/PDFRenderCheck.cpp)
  target_link_libraries(pexmora_rendercheck PRIVATE engine_renderer)
endif()
