quorbis_add_fuzzer(server_config_xml_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServerConfigXmlFuzzer.cpp
  LIBS core_config
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus)
