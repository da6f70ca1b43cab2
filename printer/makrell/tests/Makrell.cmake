# The creator program against the print tests' private CUPS scheduler, with
# LibreOffice for the Office document.
quorbis_add_test(makrell_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MakrellTest.cpp
  LIBS pdfsettings_print_testsupport platform_process platform_profile Cups::Cups
  LABELS integration
  PROPERTIES FIXTURES_REQUIRED print_cupsd RESOURCE_LOCK print_cupsd TIMEOUT 900)
if(TARGET makrell_tests)
  add_dependencies(makrell_tests makrell)
  target_compile_definitions(makrell_tests PRIVATE QUORBIS_MAKRELL="$<TARGET_FILE:makrell>")
endif()
