# What a job may touch: the checks of every announced value.
add_library(printer_jobproc_confinement STATIC ${CMAKE_CURRENT_LIST_DIR}/JobConfinement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Delivery.cpp)
target_include_directories(printer_jobproc_confinement PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(printer_jobproc_confinement PUBLIC platform_files PRIVATE platform_registry platform_profile platform_base)

# The print job processor: one print job's PostScript on standard input
# becomes the PDF announced in win.ini [Quorbis], answered in CreatorStatus.
add_library(printer_jobproc STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PrintJob.cpp
)
target_include_directories(printer_jobproc PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(printer_jobproc PUBLIC VexelUtil printer_jobproc_confinement
  PRIVATE platform_quickpdf platform_registry platform_profile platform_process platform_base)

if(NOT QUORBIS_FUZZ)
  add_executable(vexelPrn ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(vexelPrn PRIVATE printer_jobproc platform_base)
endif()

quorbis_add_fuzzer(printer_jobproc_announcement_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/AnnouncementFuzzer.cpp
  LIBS printer_jobproc_confinement
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus)
