"""Prints what python3-xlrd reads from a BIFF .xls file, one line per fact:
cells as 'cell ROW COL number VALUE FORMAT | FONT HEIGHT BOLD' or
'cell ROW COL text TEXT | FONT HEIGHT BOLD', then 'row ROW HEIGHT' for rows
with their own height and 'width COL WIDTH' for columns."""
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1], formatting_info=True, logfile=sys.stderr)
sheet = book.sheet_by_index(0)
print("biff", book.biff_version, "encoding", book.encoding)
for r in range(sheet.nrows):
    for c in range(sheet.row_len(r)):
        cell = sheet.cell(r, c)
        if cell.ctype == xlrd.XL_CELL_EMPTY or cell.ctype == xlrd.XL_CELL_BLANK:
            continue
        xf = book.xf_list[cell.xf_index]
        font = book.font_list[xf.font_index]
        style = "| %s %d %d" % (font.name, font.height, font.bold)
        if cell.ctype == xlrd.XL_CELL_NUMBER:
            fmt = book.format_map[xf.format_key].format_str
            print("cell %d %d number %r %s %s" % (r, c, cell.value, fmt, style))
        else:
            print("cell %d %d text %s %s" % (r, c, cell.value, style))
for r in sorted(sheet.rowinfo_map):
    print("row %d %d" % (r, sheet.rowinfo_map[r].height))
for c in sorted(sheet.colinfo_map):
    print("width %d %d" % (c, sheet.colinfo_map[c].width))
