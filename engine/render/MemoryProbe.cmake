add_library(engine_memoryprobe STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PDFMemoryProbe.cpp
)
target_include_directories(engine_memoryprobe PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_memoryprobe PUBLIC platform_base)
