find_package(ZLIB REQUIRED)
add_library(engine_filters STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DecodeBuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LzwDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Ascii85Decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunLengthDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AsciiHexDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FlateDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Predictor.cpp
)
target_include_directories(engine_filters PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_filters PUBLIC ZLIB::ZLIB)
