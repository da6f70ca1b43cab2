if(NOT QUORBIS_FUZZ)
  # Stands in for the conversion engine: records its arguments and standard
  # input, then sleeps or exits as the test's environment says.
  add_executable(quorbis_standin_engine ${CMAKE_CURRENT_LIST_DIR}/StandInEngine.cpp)
  target_link_libraries(quorbis_standin_engine PRIVATE platform_process)
endif()

quorbis_add_test(core_workers_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConverterCommandLineTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ConversionLaunchersTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/WorkerPoolTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/StandInEngineTest.cpp
  LIBS core_workers core_dispatch quorbis_testsupport)
if(TARGET core_workers_tests)
  add_dependencies(core_workers_tests quorbis_standin_engine)
  target_compile_definitions(core_workers_tests PRIVATE
    QUORBIS_STANDIN_ENGINE="$<TARGET_FILE:quorbis_standin_engine>")
endif()

quorbis_add_fuzzer(safe_path_component_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SafePathComponentFuzzer.cpp
  LIBS core_workers
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/safe-name-corpus)

quorbis_add_test(core_error_mail_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ErrorReportSmtpTest.cpp
  LIBS core_workers smtp_test_peer quorbis_testsupport
  LABELS integration)
if(TARGET core_error_mail_tests)
  target_compile_definitions(core_error_mail_tests PRIVATE
    QUORBIS_STANDIN_ENGINE="$<TARGET_FILE:quorbis_standin_engine>")
endif()
