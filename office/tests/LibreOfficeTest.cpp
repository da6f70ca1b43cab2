// The Office library with LibreOffice playing Word and Excel: a .doc with a
// hyperlink, a comment and a bookmark on its second page, and an .xls with a
// link and a comment in its cells (both made here by LibreOffice from the
// flat documents beside this test). The printed PostScript, merged with the
// pdfmark file and made a PDF by Ghostscript, carries the link, the note and
// the outline entry on the right pages; pikepdf reads them back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "office/tests/OfficeTestSupport.h"
#include "pdfsettings/PdfmarkMerge.h"
#include "platform/office/LibreOffice.h"
#include "platform/process/Process.h"

namespace platform::office {
// Values in test failures as the call logs show them.
void PrintTo(const Value& value, std::ostream* out) { *out << value.Describe(); }
}  // namespace platform::office

namespace vexeloa::testing {
namespace {

namespace fs = std::filesystem;
using testsupport::ShellQuote;

class LibreOfficeTest : public OfficeTest {
 protected:
  void SetUp() override {
    platform::office::LibreOfficeOptions options;
    options.helper = std::string(QUORBIS_BINARY_DIR_DEFAULT) + "/lib/office_helper.py";
    options.workFolder = (temp_ / "work").string();
    fs::create_directories(temp_ / "work");
    options.print = [this](const std::string& postScript, const std::string&) {
      fs::copy_file(postScript, job_, fs::copy_options::overwrite_existing);
      return platform::office::kSOk;
    };
    SetOfficeAutomation(std::make_shared<platform::office::LibreOfficeAutomation>(options));
  }

  static fs::path Fixture(const std::string& name) {
    return fs::path(QUORBIS_SOURCE_DIR_DEFAULT) / "office" / "tests" / "fixtures" / name;
  }

  // The flat document beside this test made a `format` file by LibreOffice.
  fs::path Make(const char* flat, const std::string& format) { return MakeFrom(Fixture(flat), format); }
  fs::path MakeFrom(const fs::path& source, const std::string& format) {
    const std::string command = "cd " + ShellQuote(temp_.path().string()) +
                                " && soffice -env:UserInstallation=file://" + ShellQuote((temp_ / "convert").string()) +
                                " --headless --convert-to " + format + " " + ShellQuote(source.string()) +
                                " >/dev/null 2>&1";
    EXPECT_EQ(testsupport::RunShell(command), 0);
    return temp_ / (source.stem().string() + "." + format);
  }

  // Prints the document, merges its pdfmark file into the job and reads the
  // PDF Ghostscript makes of it.
  std::string PrintAndReadBack(const fs::path& document, HBC_OPTIONS options) {
    bool handled = false;
    EXPECT_EQ(PrintOfficeFile(document.c_str(), &options, &handled), 0);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(fs::exists(job_));
    const std::string marks = Announced();
    EXPECT_FALSE(marks.empty()) << "no pdfmark file was announced";
    EXPECT_EQ(pdfsettings::MergeHyperlinkBookmarkIntoPSFile(job_.string(), marks), 1);
    const fs::path pdf = temp_ / "job.pdf";
    EXPECT_EQ(testsupport::RunShell("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -o " + ShellQuote(pdf.string()) +
                                    " " + ShellQuote(job_.string()) + " >/dev/null 2>&1"),
              0);
    return testsupport::CaptureShell("/usr/bin/python3 " + ShellQuote(Fixture("read_marks.py").string()) + " " +
                                     ShellQuote(pdf.string()) + " 2>&1");
  }

  // Whether a sandbox of ours, with LibreOffice in it, still runs.
  bool OfficeRuns() const {
    const std::string mark = (temp_ / "work").string();
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string cmdline = testsupport::ReadFile(entry.path() / "cmdline");
      if (cmdline.find(mark) != std::string::npos) return true;
    }
    return false;
  }

  const fs::path job_ = temp_ / "job.ps";
};

TEST_F(LibreOfficeTest, AWordDocumentKeepsItsLinkNoteAndBookmark) {
  const fs::path doc = Make("harbour.fodt", "doc");
  const std::string found = PrintAndReadBack(doc, {1, 1, 1, 0, 0});
  EXPECT_NE(found.find("1 Link http://example.org/harbour\n"), std::string::npos) << found;
  EXPECT_NE(found.find("1 Text Check the moorings\n"), std::string::npos) << found;
  EXPECT_NE(found.find("outline Harbour 2\n"), std::string::npos) << found;
  EXPECT_EQ(CreatorStatus(), "-1");
  EXPECT_FALSE(OfficeRuns()) << "LibreOffice ended with the print";
}

TEST_F(LibreOfficeTest, AnExcelWorkbookKeepsItsLinkAndNote) {
  const fs::path xls = Make("tides.fods", "xls");
  const std::string found = PrintAndReadBack(xls, {1, 0, 1, 0, 0});
  EXPECT_NE(found.find("1 Link http://example.org/tides\n"), std::string::npos) << found;
  EXPECT_NE(found.find("1 Text High water\n"), std::string::npos) << found;
}

// A link target or a comment whose text holds the pdfmark file's record
// headers stays the document's text: the PDF made of the print carries the
// link and the note whole, and nothing of them is drawn on any page. The
// text sits on the second page so that, were it taken for a header, its
// PostScript would land on the first page outside any string.
TEST_F(LibreOfficeTest, DocumentTextHoldingRecordHeadersIsNeverRunAsPostScript) {
  const std::string payload = "@Page 1@ /Helvetica findfont 30 scalefont setfont 100 100 moveto "
                              "<494E4A4543544544> show @Page 7@X";
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
  const Case cases[] = {
      {"link.html",
       "<html><body><p>First page</p><p style=\"page-break-before: always\">Second page "
       "<a href=\"http://example.org/" + payload + "\">harbour</a></p></body></html>",
       // LibreOffice hands the target over as a URI, with its spaces and
       // brackets escaped.
       "2 Link http://example.org/@Page%201@%20/Helvetica%20findfont%2030%20scalefont%20setfont%20100%20100%20"
       "moveto%20%3C494E4A4543544544%3E%20show%20@Page%207@X"},
      {"note.rtf",
       "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\f0 First page\\par\\page Second page "
       "{\\*\\atnid A}{\\*\\atnauthor Ann}\\chatn{\\*\\annotation{\\*\\atndate 0}\\pard " + payload +
           "}\\par}",
       "2 Text " + payload},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(job_);
    testsupport::WriteFile(temp_ / c.name, c.content);
    const std::string found = PrintAndReadBack(temp_ / c.name, {1, 1, 1, 0, 0});
    EXPECT_NE(found.find(c.expected + "\n"), std::string::npos) << found;
    const std::string text =
        testsupport::CaptureShell("pdftotext " + ShellQuote((temp_ / "job.pdf").string()) + " - 2>&1");
    EXPECT_NE(text.find("Second page"), std::string::npos) << text;
    EXPECT_EQ(text.find("INJECTED"), std::string::npos) << text;
  }
}

TEST_F(LibreOfficeTest, ADocumentThatCannotBeOpenedFailsAndEndsLibreOffice) {
  testsupport::WriteFile(temp_ / "broken.doc", "not a document at all");
  bool handled = false;
  HBC_OPTIONS options{1, 1, 1, 0, 0};
  EXPECT_LT(PrintOfficeFile((temp_ / "broken.doc").c_str(), &options, &handled), 0);
  EXPECT_EQ(CreatorStatus(), "0-" + Pdf());
  EXPECT_FALSE(fs::exists(job_));
  EXPECT_FALSE(OfficeRuns());
}

// LibreOffice is trusted with nothing outside its job folder: what it
// leaves there in place of the pages (here links to files of ours, one to
// read the pages from and one to write them through) is never followed, and
// the job fails instead of printing or overwriting either.
TEST_F(OfficeTest, PagesLeftAsLinksInTheJobFolderAreNeverFollowed) {
  const fs::path secret = temp_ / "secret.pdf";
  ASSERT_EQ(testsupport::RunShell("gs -q -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o " + ShellQuote(secret.string()) +
                                  " -c showpage >/dev/null 2>&1"),
            0);
  const fs::path victim = temp_ / "victim.txt";
  testsupport::WriteFile(victim, "untouched");
  // A helper that answers every export with links where the pages belong.
  const fs::path helper = temp_ / "planting_helper.py";
  testsupport::WriteFile(helper,
                         "import os, sys\n"
                         "for line in sys.stdin:\n"
                         "    parts = line.rstrip('\\n').split('\\t')\n"
                         "    if parts[0] == 'start':\n"
                         "        print('ok\\to1:Word.Document', flush=True)\n"
                         "    elif len(parts) > 3 and parts[2] == 'ExportPdf':\n"
                         "        pdf = parts[3][1:]\n"
                         "        os.symlink(" +
                             ShellQuote(secret.string()) +
                             ", pdf)\n"
                             "        for name in ('pages.ps', 'document.ps', 'document.pdf.ps'):\n"
                             "            os.symlink(" +
                             ShellQuote(victim.string()) +
                             ", os.path.join(os.path.dirname(pdf), name))\n"
                             "        print('ok\\te', flush=True)\n"
                             "    else:\n"
                             "        print('err\\t-2147467259', flush=True)\n");
  platform::office::LibreOfficeOptions options;
  options.helper = helper.string();
  options.workFolder = (temp_ / "work").string();
  fs::create_directories(temp_ / "work");
  bool printed = false;
  options.print = [&printed](const std::string&, const std::string&) {
    printed = true;
    return platform::office::kSOk;
  };
  platform::office::LibreOfficeAutomation office(options);
  const CallResult app = office.CreateApplication("Word.Application");
  ASSERT_EQ(app.hr, kSOk);
  ASSERT_TRUE(app.value.AsObject());
  EXPECT_NE(app.value.AsObject()->Invoke(CallKind::kMethod, "PrintOut", {}).hr, kSOk);
  EXPECT_FALSE(printed);
  EXPECT_EQ(testsupport::ReadFile(victim), "untouched");
}

// Cell values come back in the kind their format shows, as Excel's do: a date
// and a time as dates (days since 30 December 1899), money as an amount, a
// plain number as a number, text as text.
TEST_F(LibreOfficeTest, CellValuesCarryTheKindTheirFormatShows) {
  const fs::path flat = temp_ / "ledger.fods";
  testsupport::WriteFile(flat, R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" office:version="1.2"
 office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <number:date-style style:name="N1"><number:day/><number:text>.</number:text><number:month/><number:text>.</number:text><number:year number:style="long"/></number:date-style>
 <number:currency-style style:name="N2"><number:currency-symbol number:language="en" number:country="GB">£</number:currency-symbol><number:number number:decimal-places="2" number:min-integer-digits="1"/></number:currency-style>
 <number:time-style style:name="N3"><number:hours/><number:text>:</number:text><number:minutes number:style="long"/></number:time-style>
 <style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
 <style:style style:name="ce2" style:family="table-cell" style:data-style-name="N2"/>
 <style:style style:name="ce3" style:family="table-cell" style:data-style-name="N3"/>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Ledger">
 <table:table-row><table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="2026-03-14"><text:p>14.3.2026</text:p></table:table-cell></table:table-row>
 <table:table-row><table:table-cell table:style-name="ce2" office:value-type="currency" office:currency="GBP" office:value="12.5"><text:p>£12.50</text:p></table:table-cell></table:table-row>
 <table:table-row><table:table-cell table:style-name="ce3" office:value-type="time" office:time-value="PT06H00M00S"><text:p>6:00</text:p></table:table-cell></table:table-row>
 <table:table-row><table:table-cell office:value-type="float" office:value="7"><text:p>7</text:p></table:table-cell></table:table-row>
 <table:table-row><table:table-cell office:value-type="string"><text:p>High water</text:p></table:table-cell></table:table-row>
</table:table></office:spreadsheet></office:body></office:document>
)");
  const fs::path xls = MakeFrom(flat, "xls");
  platform::office::LibreOfficeOptions options;
  options.helper = std::string(QUORBIS_BINARY_DIR_DEFAULT) + "/lib/office_helper.py";
  options.workFolder = (temp_ / "work").string();
  platform::office::LibreOfficeAutomation office(options);
  const auto call = [](const Value& on, CallKind kind, const char* member, std::vector<Value> args = {}) {
    const ObjectPtr object = on.AsObject();
    EXPECT_TRUE(object) << member;
    if (!object) return Value();
    const CallResult r = object->Invoke(kind, member, args);
    EXPECT_EQ(r.hr, kSOk) << member;
    return r.value;
  };
  const CallResult app = office.CreateApplication("Excel.Application");
  ASSERT_EQ(app.hr, kSOk);
  const Value book = call(call(app.value, CallKind::kGet, "Workbooks"), CallKind::kMethod, "Open", {xls.string()});
  const Value sheet = call(call(book, CallKind::kGet, "Sheets"), CallKind::kGet, "Item", {1});
  const auto value = [&](const char* ref) { return call(call(sheet, CallKind::kGet, "Range", {ref}), CallKind::kGet, "Value"); };
  EXPECT_EQ(value("A1"), Value(platform::office::Date{46095.0}));
  EXPECT_EQ(value("A2"), Value(platform::office::Currency{125000}));
  EXPECT_EQ(value("A3"), Value(platform::office::Date{0.25}));
  EXPECT_EQ(value("A4"), Value(7.0));
  EXPECT_EQ(value("A5"), Value("High water"));
  call(app.value, CallKind::kMethod, "Quit");
}

// A web server on 127.0.0.1 that writes down each request before it answers
// it with the picture (or, for a stylesheet, a rule naming a picture of it).
constexpr const char* kRecordingServer = R"(
import http.server, os, sys
log, port_file, picture = sys.argv[1], sys.argv[2], open(sys.argv[3], "rb").read()
class Recorder(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(log, "a") as f:
            f.write(self.path + "\n")
        css = self.path.endswith(".css")
        body = b"body { background-image: url(/back.png) }" if css else picture
        self.send_response(200)
        self.send_header("Content-Type", "text/css" if css else "image/png")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    do_HEAD = do_GET
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
with open(port_file + ".new", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".new", port_file)
server.serve_forever()
)";

// A 24x24 picture that only the account may read.
void MakePrivatePicture(const fs::path& file) {
  fs::create_directories(file.parent_path());
  const std::string make =
      "import struct, sys, zlib\n"
      "def chunk(kind, data):\n"
      "    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))\n"
      "rows = b''.join(b'\\x00' + bytes((x * 10, 200 - x * 5, 90)) * 24 for x in range(24))\n"
      "open(sys.argv[1], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 24, 24, 8, 2, 0, 0, 0))"
      " + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))\n";
  ASSERT_EQ(testsupport::RunShell("/usr/bin/python3 -c " + ShellQuote(make) + " " + ShellQuote(file.string())), 0);
  ::chmod(file.c_str(), 0600);
}

// How many pictures the PDF holds.
int PicturesIn(const fs::path& pdf) {
  const std::string list = testsupport::CaptureShell("pdfimages -list " + ShellQuote(pdf.string()) + " 2>&1");
  int lines = 0;
  for (const char c : list) lines += c == '\n' ? 1 : 0;
  // A heading and a rule come before one line per picture.
  return lines - 2;
}

// Documents that name a picture outside themselves: a local file the
// account can read, and pictures and stylesheets of a web server. Whatever
// route LibreOffice prints them by, nothing outside the document is read or
// asked for: the PDF holds no picture and the server hears nothing.
class OutsideContentTest : public LibreOfficeTest {
 protected:
  void SetUp() override {
    LibreOfficeTest::SetUp();
    MakePrivatePicture(picture_);
    platform::ProcessStart start("/usr/bin/python3", {"-c", kRecordingServer, requests_.string(),
                                                      (temp_ / "port").string(), picture_.string()});
    std::error_code ec;
    server_ = platform::Process::Start(start, ec);
    ASSERT_TRUE(server_) << ec.message();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return fs::exists(temp_ / "port"); }, std::chrono::minutes(1)));
    web_ = "http://127.0.0.1:" + testsupport::ReadFile(temp_ / "port");
  }
  void TearDown() override {
    if (server_) {
      (void)server_.Kill();
      server_.Wait();
    }
  }

  struct Case {
    const char* name;
    std::string text;
  };
  // Each way a document can name what lies outside it.
  std::vector<Case> Cases() const {
    const std::string path = picture_.string();
    const auto html = [](const std::string& body) {
      return "<html><head><title>Harbour</title></head><body><p>Harbour report</p>" + body + "</body></html>\n";
    };
    return {
        {"page-file-url.html", html("<img src=\"file://" + path + "\" width=\"96\" height=\"96\">")},
        {"page-bare-path.html", html("<img src=\"" + path + "\" width=\"96\" height=\"96\">")},
        // Beside the document, by a name relative to it.
        {"page-relative.html", html("<img src=\"../private/secret.png\" width=\"96\" height=\"96\">")},
        {"page-web.html",
         "<html><head><link rel=\"stylesheet\" href=\"" + web_ + "/style.css\"></head><body><p>Harbour report</p>"
         "<img src=\"" + web_ + "/picture.png\" width=\"96\" height=\"96\"></body></html>\n"},
        {"letter-include.rtf",
         "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Harbour report\\par {\\field{\\*\\fldinst INCLUDEPICTURE \"" + path +
             "\" \\\\d}{\\fldrslt }}\\par}\n"},
        {"letter-web.rtf",
         "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Harbour report\\par {\\field{\\*\\fldinst INCLUDEPICTURE \"" + web_ +
             "/letter.png\" \\\\d}{\\fldrslt }}\\par}\n"},
    };
  }
  std::string Requests() const { return fs::exists(requests_) ? testsupport::ReadFile(requests_) : ""; }

  const fs::path picture_ = temp_ / "private" / "secret.png";
  const fs::path requests_ = temp_ / "requests.log";
  std::string web_;
  platform::Process server_;
};

TEST_F(OutsideContentTest, WordDocumentsPrintWithoutWhatTheyNameOutsideThemselves) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const fs::path doc = temp_ / "in" / c.name;
    testsupport::WriteFileMakingFolders(doc, c.text);
    fs::remove(job_);
    bool handled = false;
    HBC_OPTIONS options{0, 0, 0, 0, 0};
    ASSERT_EQ(PrintOfficeFile(doc.c_str(), &options, &handled), 0);
    const fs::path pdf = temp_ / "job.pdf";
    ASSERT_EQ(testsupport::RunShell("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -o " + ShellQuote(pdf.string()) +
                                    " " + ShellQuote(job_.string()) + " >/dev/null 2>&1"),
              0);
    EXPECT_NE(testsupport::CaptureShell("pdftotext " + ShellQuote(pdf.string()) + " -").find("Harbour report"),
              std::string::npos);
    EXPECT_EQ(PicturesIn(pdf), 0);
    EXPECT_EQ(Requests(), "");
    fs::remove(requests_);
  }
  EXPECT_TRUE(fs::is_empty(temp_ / "work")) << "each job folder went with its LibreOffice";
}

// The other road: LibreOffice's own converter, for the types the Office
// library does not print (an OpenDocument text with linked pictures here, and
// the letters above).
TEST_F(OutsideContentTest, ConvertedDocumentsHoldNothingFromOutsideThemselves) {
  // The converter draws no web page (a blank page, whatever it names), so
  // the pages would prove nothing here.
  std::vector<Case> cases = Cases();
  std::erase_if(cases, [](const Case& c) { return std::string_view(c.name).ends_with(".html"); });
  const auto linked = [](const std::string& href) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.2\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>"
           "<text:p>Harbour report<draw:frame draw:name=\"p\" text:anchor-type=\"as-char\" svg:width=\"2cm\" "
           "svg:height=\"2cm\"><draw:image xlink:href=\"" + href + "\" xlink:type=\"simple\" xlink:show=\"embed\" "
           "xlink:actuate=\"onLoad\"/></draw:frame></text:p></office:text></office:body></office:document>\n";
  };
  cases.push_back({"linked-file.fodt", linked("file://" + picture_.string())});
  cases.push_back({"linked-web.fodt", linked(web_ + "/linked.png")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path doc = temp_ / "in" / c.name;
    testsupport::WriteFileMakingFolders(doc, c.text);
    const fs::path job = temp_ / "work" / (std::string("convert-") + c.name);
    fs::create_directories(job);
    std::string error;
    const std::string pdf =
        platform::office::ConvertToPdf(doc.string(), "", job.string(), std::chrono::minutes(5), error);
    ASSERT_FALSE(pdf.empty()) << error;
    EXPECT_NE(testsupport::CaptureShell("pdftotext " + ShellQuote(pdf) + " -").find("Harbour report"),
              std::string::npos);
    EXPECT_EQ(PicturesIn(pdf), 0);
    EXPECT_EQ(Requests(), "");
    fs::remove(requests_);
  }
}

}  // namespace
}  // namespace vexeloa::testing
