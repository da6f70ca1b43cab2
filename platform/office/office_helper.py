#!/usr/bin/python3
# The Office automation layer's helper: it starts LibreOffice headless with a
# fresh profile, connects to it through UNO and answers the library's calls
# on the Word and Excel object model, line by line on standard input and
# output (see LibreOffice.cpp for the line format). Documents are opened
# hidden and read-only, with macros never run and no interaction handler, so
# a document that asks for a password fails instead of waiting. When its
# input ends (the library quit or ended), LibreOffice ends with it.
#
# "office_helper.py --convert FILTER OUTDIR DOCUMENT" instead makes the same
# fresh profile and hands over to LibreOffice's own converter, which writes
# DOCUMENT as a PDF into OUTDIR (FILTER: the import filter, or empty).
#
# Both run inside the sandbox the library puts them in (Sandbox.h); the
# profile's settings below are the first guard, the sandbox the second.
import datetime
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
import uuid

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException

E_FAIL = -2147467259
MEMBER_NOT_FOUND = -2147352573
HUNDREDTH_MM_PER_POINT = 2540.0 / 72.0


class Failure(Exception):
    def __init__(self, hr=E_FAIL, text="failed"):
        Exception.__init__(self, text)
        self.hr = hr


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def points(hundredths):
    return hundredths / HUNDREDTH_MM_PER_POINT


# ---- the line format -------------------------------------------------------

def escape(s):
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def unescape(s):
    out, i = [], 0
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s):
            n = s[i + 1]
            out.append({"t": "\t", "n": "\n", "r": "\r"}.get(n, n))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


class Missing:
    pass


class Date(float):
    """A cell's number shown as a date or time: days since 30 December 1899."""


class Currency(float):
    """A cell's number shown as money."""


class Registry:
    def __init__(self):
        self.objects = {}
        self.next = 1

    def add(self, obj):
        oid = self.next
        self.next += 1
        self.objects[oid] = obj
        return oid


REG = Registry()


def encode(v):
    if v is None:
        return "e"
    if isinstance(v, bool):
        return "b1" if v else "b0"
    if isinstance(v, int):
        return "i%d" % v
    if isinstance(v, Date):
        return "t%r" % float(v) if math.isfinite(v) else "t0"
    if isinstance(v, Currency):
        return "c%d" % round(v * 10000) if math.isfinite(v) and abs(v) < 9.2e14 else "c0"
    if isinstance(v, float):
        return "d%r" % v if math.isfinite(v) else "d0"
    if isinstance(v, str):
        return "s" + escape(v)
    oid = REG.add(v)
    return "o%d:%s" % (oid, ",".join(getattr(v, "interfaces", ())))


def decode(t):
    k, rest = t[:1], t[1:]
    if k == "m":
        return Missing()
    if k == "b":
        return rest == "1"
    if k == "i":
        return int(rest)
    if k == "d":
        return float(rest)
    if k == "t":
        return Date(float(rest))
    if k == "c":
        return Currency(int(rest) / 10000.0)
    if k == "s":
        return unescape(rest)
    if k == "o":
        return REG.objects.get(int(rest.split(":")[0]))
    return None


def arg(args, i, default=None):
    if i < len(args) and not isinstance(args[i], Missing) and args[i] is not None:
        return args[i]
    return default


# ---- LibreOffice -----------------------------------------------------------

SCRIPTING = "/org.openoffice.Office.Common/Security/Scripting"
SETTINGS = [
    # The Writer view draws comments in the margin with windows that the
    # packages without a user interface cannot build; the profile keeps them
    # hidden, which printing does not need anyway.
    ("/org.openoffice.Office.Writer/Content/Display", "Note", "false"),
    ("/org.openoffice.Office.WriterWeb/Content/Display", "Note", "false"),
    # A document reaches nothing outside itself: no macro runs, whatever it
    # asks; links and pictures it names elsewhere are neither followed nor
    # updated (Writer counts "never" as 0, Calc as 1); formulas are not
    # recalculated on loading, so none fetches a web address or another
    # file.
    (SCRIPTING, "MacroSecurityLevel", "3"),
    (SCRIPTING, "DisableMacrosExecution", "true"),
    (SCRIPTING, "BlockUntrustedRefererLinks", "true"),
    ("/org.openoffice.Office.Writer/Content/Update", "Link", "0"),
    ("/org.openoffice.Office.Calc/Content/Update", "Link", "1"),
    ("/org.openoffice.Office.Calc/Formula/Load", "OOXMLRecalcMode", "1"),
    ("/org.openoffice.Office.Calc/Formula/Load", "ODFRecalcMode", "1"),
]


def prepare_profile(profile):
    path = os.path.join(profile, "user", "registrymodifications.xcu")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        text = ('<?xml version="1.0" encoding="UTF-8"?>\n<oor:items xmlns:oor="http://openoffice.org/2001/registry" '
                'xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
                '\n</oor:items>\n')
    items = ""
    for where, name, value in SETTINGS:
        item = '<item oor:path="%s"><prop oor:name="%s" oor:op="fuse"><value>%s</value></prop></item>' % (
            where, name, value)
        if item not in text:
            items += item + "\n"
    if items:
        text = text.replace("</oor:items>", items + "</oor:items>")
        with open(path + ".new", "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(path + ".new", path)


OFFICE = ["soffice", "--headless", "--nologo", "--norestore", "--nolockcheck"]


def convert(import_filter, out_dir, document):
    """LibreOffice's own converter on a fresh profile; never returns."""
    profile = tempfile.mkdtemp(prefix="quorbis-office-")
    prepare_profile(profile)
    args = OFFICE + ["--invisible", "--nodefault", "-env:UserInstallation=" + uno.systemPathToFileUrl(profile)]
    if import_filter:
        args.append("--infilter=" + import_filter)
    args += ["--convert-to", "pdf", "--outdir", out_dir, document]
    sys.stdout.flush()
    os.execvp(args[0], args)


class Office:
    def __init__(self, profile):
        prepare_profile(profile)
        self.pipe = "quorbis-office-" + uuid.uuid4().hex
        self.process = subprocess.Popen(
            OFFICE + ["-env:UserInstallation=" + uno.systemPathToFileUrl(profile),
             "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + float(os.environ.get("QUORBIS_OFFICE_START_SECONDS", "120"))
        while True:
            try:
                self.ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe)
                break
            except NoConnectException:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    self.end()
                    raise Failure(E_FAIL, "LibreOffice did not start")
                time.sleep(0.1)
        self.desktop = self.ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", self.ctx)
        self.documents = []
        self.scratch = tempfile.mkdtemp(prefix="quorbis-office-")

    def load_model(self, path, service):
        """The document without a view, for reading it before one is made."""
        url = uno.systemPathToFileUrl(os.path.abspath(path))
        smgr = self.ctx.ServiceManager
        detection = smgr.createInstanceWithContext("com.sun.star.document.TypeDetection", self.ctx)
        kind = detection.queryTypeByURL(url)
        if not kind:
            raise Failure(E_FAIL, "the document's type is not known")
        filters = [p.Value for p in detection.getByName(kind) if p.Name == "PreferredFilter"]
        model = smgr.createInstanceWithContext(service, self.ctx)
        try:
            model.load((prop("FilterName", filters[0] if filters else ""), prop("URL", url), prop("ReadOnly", True),
                        prop("MacroExecutionMode", 0), prop("UpdateDocMode", 0)))
        except Exception as e:  # noqa: BLE001 - every load failure is one answer
            try:
                model.close(True)
            except Exception:  # noqa: BLE001
                pass
            raise Failure(E_FAIL, "the document cannot be opened: %s" % e)
        return model

    def load(self, path, service):
        url = uno.systemPathToFileUrl(os.path.abspath(path))
        try:
            doc = self.desktop.loadComponentFromURL(url, "_blank", 0, (
                prop("Hidden", True), prop("ReadOnly", True), prop("MacroExecutionMode", 0),
                prop("UpdateDocMode", 0), prop("Silent", True)))
        except Exception as e:  # noqa: BLE001 - every load failure is one answer
            raise Failure(E_FAIL, "the document cannot be opened: %s" % e)
        if doc is None:
            raise Failure(E_FAIL, "the document cannot be opened")
        if not doc.supportsService(service):
            doc.close(True)
            raise Failure(E_FAIL, "the document is of another kind")
        self.documents.append(doc)
        return doc

    def close(self, doc):
        if doc in self.documents:
            self.documents.remove(doc)
            try:
                doc.close(True)
            except Exception:  # noqa: BLE001
                pass

    def end(self):
        for doc in list(self.documents):
            self.close(doc)
        try:
            if getattr(self, "desktop", None) is not None:
                self.desktop.terminate()
        except Exception:  # noqa: BLE001 - the connection ends with it
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        if getattr(self, "scratch", None):
            shutil.rmtree(self.scratch, ignore_errors=True)


def export_pdf(doc, path, filter_name, selection=None):
    data = []
    if selection is not None:
        data.append(prop("Selection", selection))
    props = [prop("FilterName", filter_name), prop("Overwrite", True)]
    if data:
        props.append(prop("FilterData", uno.Any("[]com.sun.star.beans.PropertyValue", tuple(data))))
    doc.storeToURL(uno.systemPathToFileUrl(path), tuple(props))


class Node:
    interfaces = ()


class Bag(Node):
    """A collection answering Count and Item(i) from 1."""

    def __init__(self, items):
        self.items = list(items)

    def get_Count(self, args):
        return len(self.items)

    def get_Item(self, args):
        i = int(arg(args, 0, 0))
        return self.items[i - 1] if 1 <= i <= len(self.items) else None

    call_Item = get_Item


class Plain(Node):
    """An object of fixed properties."""

    def __init__(self, **values):
        self.values = values

    def __getattr__(self, name):
        if name.startswith("get_") and name[4:] in self.values:
            return lambda args: self.values[name[4:]]
        if name.startswith("call_") and name[5:] in self.values:
            return lambda args: self.values[name[5:]]
        if name.startswith("put_") or name.startswith("call_"):
            return lambda args: None
        raise AttributeError(name)


# ---- Word over Writer -------------------------------------------------------

def utf16_len(s):
    return len(s.encode("utf-16-le")) // 2


class Writer:
    """Positions are character offsets in the body text."""

    def __init__(self, doc):
        self.doc = doc
        self.text = doc.getText()
        self.vc = doc.getCurrentController().getViewCursor()
        self.origins = {}

    def at(self, offset):
        c = self.text.createTextCursor()
        c.gotoStart(False)
        left = max(0, int(offset))
        while left > 0:
            step = min(left, 30000)
            if not c.goRight(step, False):
                break
            left -= step
        return c

    def offset(self, rng):
        c = self.text.createTextCursor()
        c.gotoStart(False)
        c.gotoRange(rng, True)
        return utf16_len(c.getString())

    def select(self, start, end):
        self.vc.gotoRange(self.at(start).getStart(), False)
        self.vc.gotoRange(self.at(end).getStart(), True)

    def selection(self):
        return self.offset(self.vc.getStart()), self.offset(self.vc.getEnd())

    def page_origin(self, page):
        """The document coordinates of the page's top-left corner."""
        if page not in self.origins:
            keep = self.selection()
            self.vc.jumpToPage(page)
            self.vc.jumpToStartOfPage()
            p = self.vc.getPosition()
            style = self.doc.StyleFamilies.getByName("PageStyles").getByName(self.vc.PageStyleName)
            self.origins[page] = (p.X - style.LeftMargin, p.Y - style.TopMargin)
            self.select(*keep)
        return self.origins[page]

    def info_at_start(self, what):
        keep = self.selection()
        self.vc.gotoRange(self.at(keep[0]).getStart(), False)
        try:
            page = self.vc.getPage()
            if what == 9:
                return 1 if self.vc.isAtStartOfLine() else 2
            if what == 10:
                self.vc.gotoStartOfLine(False)
            p = self.vc.getPosition()
            ox, oy = self.page_origin(page)
            if what == 5:
                return points(p.X - ox)
            # Lines are told apart by where they start on the page.
            return points(p.Y - oy) if what == 6 else int(round(points(p.Y - oy) * 10)) + page * 100000
        finally:
            self.select(*keep)


class WordSelection(Node):
    def __init__(self, w):
        self.w = w

    def get_Start(self, args):
        return self.w.selection()[0]

    def get_End(self, args):
        return self.w.selection()[1]

    def put_Start(self, args):
        s, e = self.w.selection()
        self.w.select(int(args[-1]), max(e, int(args[-1])))

    def put_End(self, args):
        s, e = self.w.selection()
        self.w.select(min(s, int(args[-1])), int(args[-1]))

    def get_Information(self, args):
        what = int(arg(args, 0, 0))
        if what == 3:
            return self.w.vc.getPage()
        if what in (5, 6, 9, 10):
            return self.w.info_at_start(what)
        raise Failure(E_FAIL, "Information %d" % what)

    def call_Collapse(self, args):
        if int(arg(args, 0, 1)) == 1:
            self.w.vc.collapseToStart()
        else:
            self.w.vc.collapseToEnd()

    def call_HomeKey(self, args):
        self.w.vc.collapseToStart()
        self.w.vc.gotoStartOfLine(False)

    def call_EndKey(self, args):
        self.w.vc.collapseToStart()
        self.w.vc.gotoEndOfLine(False)

    def call_MoveDown(self, args):
        self.w.vc.collapseToStart()
        self.w.vc.goDown(int(arg(args, 1, 1)), False)

    def call_Move(self, args):
        n = int(arg(args, 1, 1))
        self.w.vc.collapseToStart()
        if n < 0:
            self.w.vc.goLeft(-n, False)
        else:
            self.w.vc.goRight(n, False)


AMBIGUOUS = uno.Enum("com.sun.star.beans.PropertyState", "AMBIGUOUS_VALUE")


class WordRange(Node):
    def __init__(self, w, start, end, text=None):
        self.w, self.start, self.end, self.fixed_text = w, start, end, text

    def cursor(self):
        c = self.w.at(self.start)
        end = self.w.at(self.end)
        c.gotoRange(end.getStart(), True)
        return c

    def get_Start(self, args):
        return self.start

    def get_End(self, args):
        return self.end

    def put_Start(self, args):
        self.start = int(args[-1])
        self.end = max(self.end, self.start)

    def put_End(self, args):
        self.end = int(args[-1])
        self.start = min(self.start, self.end)

    def call_Select(self, args):
        self.w.select(self.start, self.end)

    def get_Text(self, args):
        return self.fixed_text if self.fixed_text is not None else self.cursor().getString()

    def get_Font(self, args):
        c = self.cursor()
        mixed = self.end > self.start and c.getPropertyState("CharHeight") == AMBIGUOUS
        return Plain(Size=9999999.0 if mixed else float(c.CharHeight))

    def get_Characters(self, args):
        return Bag([WordRange(self.w, self.start, min(self.start + 1, self.end))])

    def call_MoveStart(self, args):
        self.start = min(self.end, self.start + int(arg(args, 1, 1)))

    def get_ParagraphFormat(self, args):
        spacing = self.w.at(self.start).ParaLineSpacing
        if spacing.Mode == 1:  # at least
            return Plain(LineSpacing=points(spacing.Height), LineSpacingRule=4)
        if spacing.Mode == 0:  # proportional
            return Plain(LineSpacing=12.0 * spacing.Height / 100.0, LineSpacingRule=5)
        return Plain(LineSpacing=points(spacing.Height), LineSpacingRule=0)

    def get_InlineShapes(self, args):
        return None


class WordHyperlink(Node):
    def __init__(self, w, url, start, end):
        self.w, self.url, self.start, self.end = w, url, start, end

    def get_Address(self, args):
        return None if self.url.startswith("#") else self.url

    def get_SubAddress(self, args):
        return self.url[1:].split("|")[0] if self.url.startswith("#") else ""

    def get_Type(self, args):
        return 0

    def get_Range(self, args):
        return WordRange(self.w, self.start, self.end)

    def get_Shape(self, args):
        return None


class WordWindow(Node):
    def __init__(self, w):
        self.w = w

    def get_Selection(self, args):
        return WordSelection(self.w)

    def get_View(self, args):
        return Plain()


class WordDocument(Node):
    interfaces = ("Word.Document",)

    def __init__(self, office, doc):
        self.office, self.doc, self.w = office, doc, Writer(doc)
        self.comments = []

    def get_Hyperlinks(self, args):
        links = []
        offset = 0
        paragraphs = self.w.text.createEnumeration()
        while paragraphs.hasMoreElements():
            para = paragraphs.nextElement()
            if not para.supportsService("com.sun.star.text.Paragraph"):
                continue
            portions = para.createEnumeration()
            while portions.hasMoreElements():
                portion = portions.nextElement()
                length = utf16_len(portion.getString())
                url = portion.HyperLinkURL if portion.TextPortionType == "Text" else ""
                if url:
                    last = links[-1] if links else None
                    if last and last.url == url and last.end == offset:
                        last.end = offset + length
                    else:
                        links.append(WordHyperlink(self.w, url, offset, offset + length))
                offset += length
            offset += 1  # the paragraph's end
        return Bag(links)

    def get_Bookmarks(self, args):
        marks = []
        names = self.doc.getBookmarks()
        for name in names.getElementNames():
            if name.startswith(COMMENT_MARK):
                continue
            anchor = names.getByName(name).getAnchor()
            start = self.w.offset(anchor.getStart())
            marks.append(Plain(Name=name, Range=WordRange(self.w, start, start)))
        return Bag(marks)

    def get_Comments(self, args):
        comments = []
        names = self.doc.getBookmarks()
        for mark, author, content in self.comments:
            if not names.hasByName(mark):
                continue
            start = self.w.offset(names.getByName(mark).getAnchor().getStart())
            comments.append(Plain(Author=author, Range=WordRange(self.w, start, start, content),
                                  Scope=WordRange(self.w, start, start)))
        comments.sort(key=lambda c: c.values["Scope"].start)
        return Bag(comments)

    def get_ActiveWindow(self, args):
        return WordWindow(self.w)

    def get_PageSetup(self, args):
        style = self.doc.StyleFamilies.getByName("PageStyles").getByName(self.w.vc.PageStyleName)
        return Plain(PageHeight=points(style.Height))

    def call_ExportPdf(self, args):
        export_pdf(self.doc, args[0], "writer_pdf_Export")

    def call_Close(self, args):
        self.office.close(self.doc)


COMMENT_MARK = "__quorbis_comment_"


def set_comments_aside(office, path, scratch):
    """Reads the comments of the document and stores a copy in which each
    comment is a bookmark at its place: the view that measures positions
    cannot be built over comments in the packages without a user interface.
    The copy, in the scratch folder, is what is opened and printed."""
    model = office.load_model(path, "com.sun.star.text.TextDocument")
    comments = []
    try:
        fields = model.getTextFields().createEnumeration()
        found = []
        while fields.hasMoreElements():
            field = fields.nextElement()
            if field.supportsService("com.sun.star.text.TextField.Annotation"):
                found.append(field)
        for n, field in enumerate(found):
            anchor = field.getAnchor()
            mark = model.createInstance("com.sun.star.text.Bookmark")
            mark.setName(COMMENT_MARK + str(n))
            text = anchor.getText()
            start = anchor.getStart()
            comments.append((mark.getName(), field.Author, field.Content))
            text.removeTextContent(field)
            text.insertTextContent(start, mark, False)
        copy = os.path.join(scratch, "document.odt")
        model.storeToURL(uno.systemPathToFileUrl(copy), (prop("FilterName", "writer8"), prop("Overwrite", True)))
    finally:
        model.close(True)
    return copy, comments


class WordDocuments(Node):
    def __init__(self, office):
        self.office = office

    def call_Open(self, args):
        copy, comments = set_comments_aside(self.office, arg(args, 0, ""), self.office.scratch)
        doc = WordDocument(self.office, self.office.load(copy, "com.sun.star.text.TextDocument"))
        doc.comments = comments
        return doc

    def call_Close(self, args):
        for doc in list(self.office.documents):
            self.office.close(doc)


class WordApplication(Node):
    def __init__(self, office):
        self.office = office

    def get_Documents(self, args):
        return WordDocuments(self.office)

    def call_Quit(self, args):
        self.office.end()
        raise SystemExit(0)


# ---- Excel over Calc ---------------------------------------------------------

# The kinds of number format LibreOffice reports (com.sun.star.util.NumberFormat),
# a set of bits.
FORMAT_DATE, FORMAT_TIME, FORMAT_CURRENCY = 2, 4, 8
EXCEL_DAY_ZERO = datetime.date(1899, 12, 30)

H_ALIGN = {"STANDARD": 1, "LEFT": -4131, "CENTER": -4108, "RIGHT": -4152, "BLOCK": -4130}
V_ALIGN = {"STANDARD": -4107, "TOP": -4160, "CENTER": -4108, "BOTTOM": -4107}


def column_letters(col):
    letters = ""
    col += 1
    while col > 0:
        col, rest = divmod(col - 1, 26)
        letters = chr(65 + rest) + letters
    return letters


class Calc:
    def __init__(self, doc):
        self.doc = doc
        self.copied = None


class CellRange(Node):
    def __init__(self, calc, sheet, r0, c0, r1, c1):
        self.calc, self.sheet, self.r0, self.c0, self.r1, self.c1 = calc, sheet, r0, c0, r1, c1

    def uno(self):
        return self.sheet.getCellRangeByPosition(self.c0, self.r0, self.c1, self.r1)

    def first(self):
        return self.sheet.getCellByPosition(self.c0, self.r0)

    def get_Left(self, args):
        return points(self.uno().Position.X)

    def get_Top(self, args):
        return points(self.uno().Position.Y)

    def get_Width(self, args):
        return points(self.uno().Size.Width)

    def get_Height(self, args):
        return points(self.uno().Size.Height)

    def get_Count(self, args):
        return (self.r1 - self.r0 + 1) * (self.c1 - self.c0 + 1)

    def get_Rows(self, args):
        return Lines(self, True)

    def get_Columns(self, args):
        return Lines(self, False)

    def get_Item(self, args):
        if len(args) >= 2 and not isinstance(args[1], Missing):
            r, c = self.r0 + int(args[0]) - 1, self.c0 + int(args[1]) - 1
        else:
            i = int(args[0]) - 1
            width = self.c1 - self.c0 + 1
            r, c = self.r0 + i // width, self.c0 + i % width
        if r < 0 or c < 0 or r > 1048575 or c > 16383:
            return None
        return CellRange(self.calc, self.sheet, r, c, r, c)

    call_Item = get_Item

    def get_Text(self, args):
        return self.first().getString()

    def get_Value(self, args):
        cell = self.first()
        kind = cell.getType().value
        if kind == "EMPTY":
            return None
        if kind == "TEXT" or (kind == "FORMULA" and cell.getError() == 0 and cell.FormulaResultType2 == 2):
            return cell.getString()
        # A number comes back as the kind its format shows, as Excel's does:
        # a date or time, money, or a plain number.
        number = float(cell.getValue())
        try:
            shown = self.calc.doc.getNumberFormats().getByKey(cell.NumberFormat).Type
        except Exception:  # noqa: BLE001 - a format LibreOffice cannot name is a plain number
            shown = 0
        if shown & (FORMAT_DATE | FORMAT_TIME):
            # Counted from 30 December 1899 whatever day the workbook counts from.
            null = self.calc.doc.NullDate
            return Date(number + (datetime.date(null.Year, null.Month, null.Day) - EXCEL_DAY_ZERO).days)
        if shown & FORMAT_CURRENCY:
            return Currency(number)
        return number

    def call_Copy(self, args):
        self.calc.copied = self.first()

    def call_PasteSpecial(self, args):
        source = self.calc.copied
        if source is None:
            return False
        target = self.first()
        target.setString(source.getString())
        for name in ("CharHeight", "CharWeight", "CharFontName", "HoriJustify", "VertJustify", "ParaIndent",
                     "IsTextWrapped"):
            try:
                target.setPropertyValue(name, source.getPropertyValue(name))
            except Exception:  # noqa: BLE001 - a property this cell does not take
                pass
        return True

    def get_IndentLevel(self, args):
        return int(round(self.first().ParaIndent / 353.0))  # one level: 10 points

    def get_HorizontalAlignment(self, args):
        value = self.first().HoriJustify
        return H_ALIGN.get(getattr(value, "value", ""), 1)

    def get_VerticalAlignment(self, args):
        value = self.first().VertJustify
        name = getattr(value, "value", None)
        if name is None:
            name = ["STANDARD", "TOP", "CENTER", "BOTTOM"][int(value)] if 0 <= int(value) < 4 else "STANDARD"
        return V_ALIGN.get(name, -4107)

    def call_Clear(self, args):
        self.uno().clearContents(1023)

    def call_Select(self, args):
        pass


class Lines(Node):
    def __init__(self, rng, rows):
        self.rng, self.rows = rng, rows

    def get_Count(self, args):
        return (self.rng.r1 - self.rng.r0 + 1) if self.rows else (self.rng.c1 - self.rng.c0 + 1)

    def call_AutoFit(self, args):
        u = self.rng.uno()
        if self.rows:
            u.getRows().OptimalHeight = True
        else:
            u.getColumns().OptimalWidth = True

    def get_Height(self, args):
        return points(self.rng.uno().Size.Height)

    def get_Width(self, args):
        return points(self.rng.uno().Size.Width)


def to_excel_reference(content):
    """"$Sheet1.$D$8" as Excel writes it: "Sheet1!$D$8"."""
    content = content.lstrip("$")
    if "." in content:
        sheet, cell = content.rsplit(".", 1)
        return sheet.replace("$", "") + "!" + cell
    return content


class Worksheet(Node):
    interfaces = ("Excel.Worksheet",)

    def __init__(self, book, sheet):
        self.book, self.sheet = book, sheet

    def used(self):
        c = self.sheet.createCursor()
        c.gotoEndOfUsedArea(False)
        a = c.getRangeAddress()
        return CellRange(self.book.calc, self.sheet, 0, 0, a.EndRow, a.EndColumn)

    def get_UsedRange(self, args):
        return self.used()

    def get_Name(self, args):
        return self.sheet.getName()

    def get_Application(self, args):
        return self.book.app

    def call_Activate(self, args):
        self.book.doc.getCurrentController().setActiveSheet(self.sheet)

    def get_PageSetup(self, args):
        style = self.book.doc.StyleFamilies.getByName("PageStyles").getByName(self.sheet.PageStyle)
        return Plain(LeftMargin=points(style.LeftMargin), TopMargin=points(style.TopMargin),
                     Order=1 if style.PrintDownFirst else 2, CenterFooter="")

    def breaks(self, rows):
        used = self.used()
        limit = used.r1 if rows else used.c1
        data = self.sheet.getRowPageBreaks() if rows else self.sheet.getColumnPageBreaks()
        found = []
        for b in data:
            if 0 < b.Position <= limit:
                r, c = (b.Position, 0) if rows else (0, b.Position)
                found.append(Plain(Location=CellRange(self.book.calc, self.sheet, r, c, r, c)))
        return found

    def get_HPageBreaks(self, args):
        return Bag(self.breaks(True))

    def get_VPageBreaks(self, args):
        return Bag(self.breaks(False))

    def pages(self):
        return (len(self.breaks(True)) + 1) * (len(self.breaks(False)) + 1)

    def get_Comments(self, args):
        notes = []
        annotations = self.sheet.getAnnotations()
        for i in range(annotations.getCount()):
            a = annotations.getByIndex(i)
            p = a.getPosition()
            notes.append(Plain(Parent=CellRange(self.book.calc, self.sheet, p.Row, p.Column, p.Row, p.Column),
                               Author=a.getAuthor(), Text=a.getString()))
        return Bag(notes)

    def get_Hyperlinks(self, args):
        links = []
        used = self.used()
        cells = self.sheet.getCellRangeByPosition(0, 0, used.c1, used.r1).queryContentCells(4)  # text
        for rng in cells.getRangeAddresses():
            for r in range(rng.StartRow, rng.EndRow + 1):
                for c in range(rng.StartColumn, rng.EndColumn + 1):
                    fields = self.sheet.getCellByPosition(c, r).getTextFields().createEnumeration()
                    while fields.hasMoreElements():
                        f = fields.nextElement()
                        if f.getPropertySetInfo().hasPropertyByName("URL"):
                            url = f.URL
                            internal = url.startswith("#")
                            links.append(Plain(Address="" if internal else url,
                                               SubAddress=to_excel_reference(url[1:]) if internal else "",
                                               Type=0, Range=CellRange(self.book.calc, self.sheet, r, c, r, c),
                                               Shape=None))
                            break
        return Bag(links)

    def get_Range(self, args):
        ref = str(arg(args, 0, ""))
        try:
            a = self.sheet.getCellRangeByName(ref).getRangeAddress()
        except Exception:  # noqa: BLE001 - not a reference
            return None
        return CellRange(self.book.calc, self.sheet, a.StartRow, a.StartColumn, a.EndRow, a.EndColumn)

    def call_ExportPdf(self, args):
        export_pdf(self.book.doc, args[0], "calc_pdf_Export", self.sheet)


class Workbook(Node):
    interfaces = ("Excel.Workbook",)

    def __init__(self, app, doc):
        self.app, self.doc, self.calc = app, doc, Calc(doc)

    def sheets(self):
        s = self.doc.getSheets()
        return [Worksheet(self, s.getByIndex(i)) for i in range(s.getCount())]

    def get_Sheets(self, args):
        return Bag(self.sheets())

    def get_Application(self, args):
        return self.app

    def get_Names(self, args):
        ranges = self.doc.NamedRanges
        return Bag([Plain(Name=n, Value="=" + to_excel_reference(ranges.getByName(n).getContent()))
                    for n in ranges.getElementNames()])

    def call_ExportPdf(self, args):
        export_pdf(self.doc, args[0], "calc_pdf_Export")

    def call_Close(self, args):
        self.app.office.close(self.doc)


class Workbooks(Node):
    def __init__(self, app):
        self.app = app

    def call_Open(self, args):
        doc = self.app.office.load(arg(args, 0, ""), "com.sun.star.sheet.SpreadsheetDocument")
        self.app.book = Workbook(self.app, doc)
        return self.app.book

    def call_Close(self, args):
        for doc in list(self.app.office.documents):
            self.app.office.close(doc)


class WorksheetFunction(Node):
    def call_CountBlank(self, args):
        rng = args[0]
        total = rng.get_Count([])
        filled = rng.uno().queryContentCells(1 | 2 | 4 | 8 | 16)
        used = 0
        for a in filled.getRangeAddresses():
            used += (a.EndRow - a.StartRow + 1) * (a.EndColumn - a.StartColumn + 1)
        return float(total - used)


class ExcelApplication(Node):
    interfaces = ("Excel.Application",)

    def __init__(self, office):
        self.office, self.book = office, None

    def get_Workbooks(self, args):
        return Workbooks(self)

    def get_ActiveSheet(self, args):
        if self.book is None:
            return None
        active = self.book.doc.getCurrentController().getActiveSheet()
        return Worksheet(self.book, active)

    def get_ActiveWorkbook(self, args):
        return self.book

    def get_WorksheetFunction(self, args):
        return WorksheetFunction()

    def call_ExecuteExcel4Macro(self, args):
        if self.book is None:
            return 0
        return self.get_ActiveSheet([]).pages()

    def call_Quit(self, args):
        self.office.end()
        raise SystemExit(0)


# ---- the loop ---------------------------------------------------------------

def answer(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--convert":
        convert(*sys.argv[2:])
    profile = tempfile.mkdtemp(prefix="quorbis-office-")
    office = None
    try:
        for raw in sys.stdin:
            parts = raw.rstrip("\n").split("\t")
            try:
                if parts[0] == "start":
                    office = Office(profile)
                    app = WordApplication(office) if parts[1] == "Word.Application" else ExcelApplication(office)
                    answer("ok\t" + encode(app))
                    continue
                target = REG.objects.get(int(parts[0]))
                kind, member = int(parts[1]), parts[2]
                args = [decode(a) for a in parts[3:]]
                prefix = {1: "call_", 2: "get_", 4: "put_"}[kind]
                handler = getattr(target, prefix + member, None) if target is not None else None
                if handler is None and kind == 2:
                    handler = getattr(target, "call_" + member, None)
                if handler is None:
                    answer("err\t%d\tno member %s" % (MEMBER_NOT_FOUND, member))
                    continue
                answer("ok\t" + encode(handler(args)))
            except SystemExit:
                answer("ok\te")
                return
            except Failure as f:
                answer("err\t%d\t%s" % (f.hr, escape(str(f))))
            except Exception as e:  # noqa: BLE001 - every other error is one failed call
                answer("err\t%d\t%s" % (E_FAIL, escape("%s: %s" % (type(e).__name__, e))))
    finally:
        if office is not None:
            office.end()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
