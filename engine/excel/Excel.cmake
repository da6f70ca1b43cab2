# The Excel writer: the BIFF2 workbook, the per-cell decisions (number
# reading, number formats, trailing minus signs, Windows-1252 text cells),
# the automatic template columns and the walk over the pages' cells.
add_library(engine_excel STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ExcelCells.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExcelColumnLines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExcelSheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExcelWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XlsWorkbook.cpp
)
target_include_directories(engine_excel PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_excel PUBLIC engine_settings engine_reader engine_layout engine_renderer engine_document
                      platform_files platform_base)
# The job driver's writer table names the Excel writer.
target_link_libraries(engine_convert PUBLIC engine_excel)

quorbis_add_fuzzer(excel_cells_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/ExcelCellsFuzz.cpp
  LIBS engine_excel
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/cells-corpus)
quorbis_add_fuzzer(excel_sheet_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/ExcelSheetFuzz.cpp
  LIBS engine_excel
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/sheet-corpus)
