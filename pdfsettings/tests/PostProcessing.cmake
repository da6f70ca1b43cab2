# The Ghostscript command builder and the computations of the
# post-processing steps, without running any program.
quorbis_add_test(pdfsettings_creation_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GhostscriptCommandTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QuickPdfGeometryTest.cpp
  LIBS VexelUtil platform_registry quorbis_testsupport)

# Debian's Ghostscript makes the PDFs; qpdf and poppler read the results.
quorbis_add_test(pdfsettings_creation_integration_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CreationRoadTest.cpp
  LIBS VexelUtil quorbis_testsupport
  LABELS integration)

quorbis_add_fuzzer(merge_list_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MergeListFuzzer.cpp
  LIBS VexelUtil
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/merge-list-corpus)
