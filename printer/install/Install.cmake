# Prinstal and Unprinstal, built into the printer's set-up folder together
# with everything they install (the set-up program takes its files from its
# own folder): the port monitor, the job processor, the CUPS backend and the
# driver's PPD.
if(NOT QUORBIS_FUZZ)
  set(PRINTER_SETUP_DIR ${CMAKE_BINARY_DIR}/printer-setup)
  add_library(printer_install STATIC ${CMAKE_CURRENT_LIST_DIR}/PrinterSetup.cpp)
  target_include_directories(printer_install PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(printer_install PUBLIC platform_spooler
    PRIVATE platform_instance platform_registry platform_base)

  foreach(program Prinstal Unprinstal)
    add_executable(${program} ${CMAKE_CURRENT_LIST_DIR}/${program}.cpp)
    target_link_libraries(${program} PRIVATE printer_install)
    set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PRINTER_SETUP_DIR})
  endforeach()

  add_custom_target(printer_setup ALL
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:VEXELMONxp> $<TARGET_FILE:vexelPrn>
            $<TARGET_FILE:vexelport> ${CMAKE_CURRENT_LIST_DIR}/VEXELPDF.ppd ${PRINTER_SETUP_DIR}/
    DEPENDS VEXELMONxp vexelPrn vexelport Prinstal Unprinstal ${CMAKE_CURRENT_LIST_DIR}/VEXELPDF.ppd
    COMMENT "Printer set-up folder")
endif()
