# Small helpers the tests of every folder share: private temporary folders,
# whole-file reads and writes, shell commands with quoted arguments.
if(NOT QUORBIS_FUZZ)
  add_library(quorbis_testsupport STATIC
    ${CMAKE_CURRENT_LIST_DIR}/TestSupport.cpp)
  target_include_directories(quorbis_testsupport PUBLIC ${CMAKE_SOURCE_DIR})
endif()
