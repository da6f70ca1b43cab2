# The library's printing helpers for front-ends: the pdfmark merge into a
# print job's PostScript and the console redirection. A part of its own beside
# VexelUtil.cmake (included after it), so the list there stays as it is.
target_sources(VexelUtil PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PdfmarkMerge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConsoleRedirect.cpp
)
