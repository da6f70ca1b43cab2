quorbis_add_test(engine_document_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PDFDocumentTest.cpp
  LIBS engine_document engine_resources)

# Page trees written by pikepdf and encrypted by qpdf, compared with pdfinfo.
quorbis_add_test(engine_document_tools_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PDFPageTreeToolsTest.cpp
  LIBS engine_document engine_resources quorbis_testsupport
  LABELS integration)
if(TARGET pexmora_pdfcheck AND TARGET engine_document_tools_tests)
  add_dependencies(engine_document_tools_tests pexmora_pdfcheck)
endif()
