# The print job processor: one print job's PostScript on standard input
# becomes the PDF announced in win.ini [Quorbis], answered in CreatorStatus.
add_library(printer_jobproc STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PrintJob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JobConfinement.cpp
)
target_include_directories(printer_jobproc PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(printer_jobproc PUBLIC VexelUtil
  PRIVATE platform_quickpdf platform_registry platform_profile platform_process platform_base)

if(NOT QUORBIS_FUZZ)
  add_executable(vexelPrn ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(vexelPrn PRIVATE printer_jobproc platform_base)
endif()
