"""Writes PDFs with hand-built page trees for the page-tree tests.

usage: make_page_trees.py OUTDIR

For every file NAME.pdf it also writes NAME.contents: one line per page in
tree order holding the page's content streams joined by one space, with
newlines written as \\n.
"""
import sys
import zlib

import pikepdf
from pikepdf import Array, Dictionary, Name


def content(pdf, text, compress=True):
    data = text.encode()
    stream = pikepdf.Stream(pdf, zlib.compress(data) if compress else data)
    if compress:
        stream.Filter = Name.FlateDecode
    return pdf.make_indirect(stream)


def pages_node(pdf, kids, **extra):
    node = pdf.make_indirect(Dictionary(Type=Name.Pages, Kids=Array(kids), Count=0, **extra))
    for kid in kids:
        kid.Parent = node
    return node


def page(pdf, contents, **extra):
    return pdf.make_indirect(Dictionary(Type=Name.Page, Contents=contents, **extra))


def finish(pdf, root, path, expected):
    def count(node):
        if node.Type == Name.Page:
            return 1
        total = sum(count(kid) for kid in node.Kids)
        node.Count = total
        return total

    count(root)
    pdf.Root.Pages = root
    pdf.save(path + ".pdf", object_stream_mode=pikepdf.ObjectStreamMode.disable,
             compress_streams=False, stream_decode_level=pikepdf.StreamDecodeLevel.none)
    with open(path + ".contents", "w") as out:
        for text in expected:
            out.write(text.replace("\n", "\\n") + "\n")


def two_level(outdir):
    """Root -> two Pages nodes -> three pages each. MediaBox on the middle
    nodes, Rotate and Resources on the root only, one page with its own
    CropBox, one with its own Rotate, Contents as a stream, a direct array and
    a reference to an array."""
    pdf = pikepdf.new()
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
    expected = []
    kids_a, kids_b = [], []
    for k in range(1, 7):
        text = "BT /F1 12 Tf 72 700 Td (page %d) Tj ET" % k
        extra = {}
        if k == 2:
            second = "0 0 m 100 100 l S\n"
            contents = Array([content(pdf, text), content(pdf, second, compress=False)])
            expected.append(text + " " + second)
        elif k == 4:
            second = "q 1 0 0 1 5 5 cm Q"
            contents = pdf.make_indirect(Array([content(pdf, text), content(pdf, second)]))
            expected.append(text + " " + second)
        else:
            contents = content(pdf, text)
            expected.append(text)
        if k == 3:
            extra["CropBox"] = Array([10, 10, 600, 780])
        if k == 5:
            extra["Rotate"] = 180
        (kids_a if k <= 3 else kids_b).append(page(pdf, contents, **extra))
    node_a = pages_node(pdf, kids_a, MediaBox=Array([0, 0, 612, 792]))
    node_b = pages_node(pdf, kids_b, MediaBox=Array([0, 0, 595, 842]))
    root = pages_node(pdf, [node_a, node_b], Rotate=90,
                      Resources=Dictionary(Font=Dictionary(F1=font)))
    finish(pdf, root, outdir + "/two_level", expected)


def mixed_depth(outdir):
    """Pages at several depths, a middle node with its own Resources and
    Rotate, MediaBox only on the root, a page that overrides MediaBox."""
    pdf = pikepdf.new()
    expected = []

    def leaf(k, **extra):
        text = "%% leaf %d\n0 0 m %d 10 l S" % (k, k)
        expected.append(text)
        return page(pdf, content(pdf, text), **extra)

    p1 = leaf(1)
    p2 = leaf(2, MediaBox=Array([0, 0, 300, 400]))
    p3 = leaf(3)
    p4 = leaf(4, Rotate=270)
    p5 = leaf(5)
    deep = pages_node(pdf, [p3, p4])
    middle = pages_node(pdf, [p2, deep], Rotate=90,
                        Resources=Dictionary(ProcSet=Array([Name.PDF])))
    root = pages_node(pdf, [p1, middle, p5], MediaBox=Array([0, 0, 612, 1008]))
    finish(pdf, root, outdir + "/mixed_depth", expected)


def main():
    outdir = sys.argv[1]
    two_level(outdir)
    mixed_depth(outdir)


main()
