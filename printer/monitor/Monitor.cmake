# The port monitor, one source built twice: VEXELMONxp (UTF-16, MONITOR2 with
# Xcv and the port UI, the job processor started as the printing user) and
# VEXELMON9x (8-bit text, the 13-entry table). Only the initialisation
# exports are visible.
set(VEXELMON_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MonitorPorts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortJob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortRegistry.cpp
)
foreach(flavour xp 9x)
  add_library(VEXELMON${flavour} SHARED ${VEXELMON_SOURCES})
  target_include_directories(VEXELMON${flavour} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(VEXELMON${flavour} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # The static layers inside stay private to the library.
  target_link_options(VEXELMON${flavour} PRIVATE -Wl,--exclude-libs,ALL)
  target_link_libraries(VEXELMON${flavour} PRIVATE platform_spooler_api platform_spooler_text platform_process
    platform_registry platform_base ${CMAKE_DL_LIBS} Threads::Threads)
endforeach()
target_compile_definitions(VEXELMON9x PRIVATE VEXELMON_9X)

# The checks of outside input (port names, Xcv records) as a library of their own for the fuzzer.
add_library(printer_monitor_input STATIC ${CMAKE_CURRENT_LIST_DIR}/PortConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortRegistry.cpp)
target_include_directories(printer_monitor_input PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(printer_monitor_input PUBLIC platform_spooler_text platform_registry)
