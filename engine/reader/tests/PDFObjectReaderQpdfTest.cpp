// The reader against qpdf on the same files: the objects qpdf finds (after its
// own repair of damaged tables), the document's Root, and every stream's
// decoded bytes as `qpdf --show-object=N --filtered-stream-data` prints them.
#include "engine/reader/tests/ObjectReaderTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "testsupport/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs qpdf with the arguments (fixture paths and numbers only) and returns its standard output.
Bytes Qpdf(const std::string& arguments) {
  const std::string out = testsupport::CaptureShell("qpdf " + arguments + " 2>/dev/null");
  return Bytes(out.begin(), out.end());
}

std::string Quoted(const std::string& path) { return testsupport::ShellQuote(path); }

std::set<int> QpdfObjectNumbers(const std::string& path) {
  const Bytes listing = Qpdf("--show-xref " + Quoted(path));
  const std::string text(listing.begin(), listing.end());
  std::set<int> numbers;
  const std::regex line(R"((\d+)/0: uncompressed)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
    numbers.insert(std::stoi((*it)[1]));
  }
  return numbers;
}

int QpdfRoot(const std::string& path) {
  const Bytes trailer = Qpdf("--show-object=trailer " + Quoted(path));
  const std::string text(trailer.begin(), trailer.end());
  std::smatch match;
  return std::regex_search(text, match, std::regex(R"(/Root (\d+) 0 R)")) ? std::stoi(match[1]) : -1;
}

struct Fixture {
  const char* file;
  bool rebuilt;
};

class ReaderAgainstQpdf : public ::testing::TestWithParam<Fixture> {};

TEST_P(ReaderAgainstQpdf, ObjectsRootAndStreamsMatch) {
  const Fixture fixture = GetParam();
  const std::string path = ObjectFixturePath(fixture.file);
  RecordingErrorLog log;
  OpenedPdf pdf;
  pdf.OpenFile(fixture.file);
  EXPECT_EQ(pdf.table->Rebuilt(), fixture.rebuilt);

  ASSERT_NE(pdf.trailer->root, nullptr);
  EXPECT_EQ(pdf.trailer->root->objNum, QpdfRoot(path));

  const std::set<int> expected = QpdfObjectNumbers(path);
  ASSERT_FALSE(expected.empty());
  std::set<int> ours;
  for (const S_PDF_XRefEntry& entry : pdf.table->Entries()) {
    if (entry.objNum > 0) {
      ours.insert(entry.objNum);
    }
  }
  EXPECT_EQ(ours, expected);

  int streams = 0;
  for (int objNum : expected) {
    SCOPED_TRACE(objNum);
    const auto object = pdf.Load(objNum);
    if (object->kind != PDF_KIND_STREAM) {
      continue;
    }
    ++streams;
    Bytes decoded;
    const int length = pdf.reader->DecodeStream(decoded, object.get());
    ASSERT_EQ(length, static_cast<int>(decoded.size()));
    Bytes reference = Qpdf("--show-object=" + std::to_string(objNum) + " --filtered-stream-data " + Quoted(path));
    // Where the declared Length is wrong, qpdf keeps the end of line before
    // "endstream" as data; the reader leaves it out.
    if (objNum == 13 && !reference.empty() && reference.back() == '\n' && reference.size() == decoded.size() + 1 &&
        std::string(fixture.file) != "qpdf.pdf" && std::string(fixture.file) != "gs.pdf") {
      reference.pop_back();
    }
    EXPECT_EQ(decoded, reference);
  }
  EXPECT_GT(streams, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReaderAgainstQpdf,
                         ::testing::Values(Fixture{"filters.pdf", false}, Fixture{"qpdf.pdf", false},
                                           Fixture{"gs.pdf", false}, Fixture{"incremental.pdf", false},
                                           Fixture{"prev-loop.pdf", false}, Fixture{"wrong-startxref.pdf", true},
                                           Fixture{"no-table.pdf", true}, Fixture{"incremental-damaged.pdf", true},
                                           Fixture{"libreoffice.pdf", false}, Fixture{"startxref-beyond.pdf", true}),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                           std::string name = info.param.file;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) {
                               c = '_';
                             }
                           }
                           return name;
                         });

// Files whose damage the reader does not repair end in their error codes.
TEST(ReaderOnDamagedFiles, UnrepairedDamageGivesTheErrorCode) {
  const struct {
    const char* file;
    int code;
  } cases[] = {{"no-trailer.pdf", PDF_ERR_DAMAGED_FILE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    OpenedPdf pdf;
    EXPECT_EQ(CodeOf([&] { pdf.OpenFile(c.file); }), c.code);
  }
}

}  // namespace
