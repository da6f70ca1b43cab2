# The RTF writers' shared pieces: the document buffer with its font and
# colour tables, text runs, pictures, the page picture, vector shapes and text
# widths.
find_package(Freetype REQUIRED)
add_library(engine_rtf STATIC
  ${CMAKE_CURRENT_LIST_DIR}/RTFDocumentBuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RTFRunWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RTFPictureWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RTFVectorShapes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RTFTextWidth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RTFPagePicture.cpp
)
target_include_directories(engine_rtf PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_rtf PUBLIC engine_reader engine_resources engine_renderer engine_layout engine_settings engine_fontload platform_imaging platform_fonts platform_files
  Freetype::Freetype)
