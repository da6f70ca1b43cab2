add_library(engine_reader STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EngineErrorLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFWorkBudget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFException.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFLexObject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFInputSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFLexer.cpp
)
target_include_directories(engine_reader PUBLIC ${CMAKE_SOURCE_DIR})
