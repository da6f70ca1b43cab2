"""Prints the text of conversion results, each after a line '== STEM':
an OpenDocument text (what LibreOffice made of an HTML or RTF result) by its
paragraphs, frames included; an .xls workbook by the cells python3-xlrd
reads; a searchable PDF by what pdftotext reads of the text the writer
added (the page's own drawing is left out, so each word counts once)."""
import html
import os
import re
import subprocess
import sys
import tempfile
import zipfile


def odt_text(path):
    xml = zipfile.ZipFile(path).read('content.xml').decode('utf-8')
    xml = xml.split('<office:body>', 1)[-1]
    xml = re.sub(r'<text:(s|tab|line-break)\b[^>]*/>|</text:(p|h)>', ' ', xml)
    return html.unescape(re.sub(r'<[^>]+>', '', xml))


def xls_text(path):
    import xlrd
    book = xlrd.open_workbook(path)
    cells = []
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            for c in range(sheet.row_len(r)):
                value = sheet.cell(r, c).value
                cells.append('%.15g' % value if isinstance(value, float) else str(value))
    return ' '.join(cells)


def added_pdf_text(path):
    import pikepdf
    # The writer closes the page's drawing between a first content stream
    # ("q") and its own last one.
    with tempfile.TemporaryDirectory() as folder:
        layer = os.path.join(folder, 'layer.pdf')
        with pikepdf.open(path) as pdf:
            for page in pdf.pages:
                contents = page.obj.get('/Contents')
                if getattr(contents, '_type_name', '') == 'array' and len(contents) > 1:
                    page.obj.Contents = pikepdf.Array([contents[0], contents[len(contents) - 1]])
                else:
                    page.obj.Contents = pdf.make_stream(b'')
            pdf.save(layer)
        return subprocess.run(['pdftotext', layer, '-'], capture_output=True, text=True).stdout


for path in sys.argv[1:]:
    stem, extension = os.path.splitext(os.path.basename(path))
    try:
        text = {'.odt': odt_text, '.xls': xls_text, '.pdf': added_pdf_text}[extension](path)
    except Exception as error:  # a result that cannot be read shows as such
        text = 'UNREADABLE %s' % error
    print('== ' + stem)
    print(text)
