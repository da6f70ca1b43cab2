# The page renderer and image bitmaps, drawing through the cairo layer.
add_library(engine_renderer STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PDFImageBitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFRenderer.cpp
)
target_include_directories(engine_renderer PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_renderer PUBLIC engine_resources platform_gdiplus)
