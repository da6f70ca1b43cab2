# The outside creator program: started by the server's creation thread with
# the path of a document, it prints the document to the virtual printer's
# CUPS queue and waits for the print job to end.
if(NOT QUORBIS_FUZZ)
  find_package(Cups REQUIRED)
  add_executable(makrell ${CMAKE_CURRENT_LIST_DIR}/Makrell.cpp)
  target_link_libraries(makrell PRIVATE VexelOA VexelUtil platform_office platform_profile platform_process platform_base Cups::Cups Threads::Threads)
endif()
