# The BIFF2 workbook and the Excel writer's per-cell decisions: number
# reading, number formats, trailing minus signs, Windows-1252 text cells.
add_library(engine_excel STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ExcelCells.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XlsWorkbook.cpp
)
target_include_directories(engine_excel PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_excel PUBLIC engine_settings engine_reader)

quorbis_add_fuzzer(excel_cells_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/ExcelCellsFuzz.cpp
  LIBS engine_excel
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/cells-corpus)
