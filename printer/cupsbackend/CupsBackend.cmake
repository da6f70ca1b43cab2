# vexelport: the CUPS backend of the virtual printer's queue. Prinstal ships
# it as the printer driver's program; the spooler copies it into CUPS's
# backend folder when it adds the printer.
if(NOT QUORBIS_FUZZ)
  add_executable(vexelport ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(vexelport PRIVATE platform_spooler)
endif()
