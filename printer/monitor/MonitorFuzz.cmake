quorbis_add_fuzzer(printer_monitor_xcv_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/XcvInputFuzzer.cpp
  LIBS printer_monitor_input
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus)
