// Whole Excel jobs: a table PDF made by Ghostscript goes through the job
// driver with an ExcelAuto or ExcelCustom ticket, and python3-xlrd reads
// the workbook back: numbers (in the document's decimal comma), texts,
// number formats, fonts, row heights. Failures end the job, not a result.
#include "engine/settings/EngineParts.h"
#include "engine/convert/JobDriver.h"
#include "engine/convert/tests/JobTestSupport.h"

#include "platform/base/UniqueFd.h"
#include "testsupport/TestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using job_test::JobFolders;

// Pages of a priced table in European notation ("1.980" alone could be
// either): a bold 12-point header, 10-point rows, a bold 12-point total row,
// and the page number far below.
std::string TablePostScript(int pages = 1) {
  std::string ps = "<< /PageSize [612 792] >> setpagedevice\n";
  // Sets one line of the table at a baseline y measured from the bottom of the page. There are
  // three x positions, so a row may hold at most three cells. The texts go into PostScript strings
  // without escaping, so a cell with a backslash or an unmatched bracket would break the page.
  const auto row = [&](const char* font, int size, int y, const std::vector<std::string>& cells) {
    ps += std::string("/") + font + " findfont " + std::to_string(size) + " scalefont setfont\n";
    const int x[] = {72, 222, 372};
    for (size_t c = 0; c < cells.size(); ++c) {
      ps += std::to_string(x[c]) + " " + std::to_string(y) + " moveto (" + cells[c] + ") show\n";
    }
  };
  for (int page = 1; page <= pages; ++page) {
    row("Helvetica-Bold", 12, 700, {"Fruit", "Amount", "Share"});
    row("Helvetica", 10, 680, {"Apples", "12,5", "15%"});
    row("Helvetica", 10, 665, {"Pears", "1.234,50", "7,5%"});
    row("Helvetica", 10, 650, {"Plums", "1.980", "77,5%"});
    row("Helvetica-Bold", 12, 630, {"Total", "3.227,00", "100%"});
    row("Helvetica", 10, 40, {"Page " + std::to_string(page)});
    ps += "showpage\n";
  }
  return ps;
}

// The PostScript source stands beside the PDF for the time of the conversion. A failed conversion
// is recorded but does not stop the test, so the path is returned even then.
std::string MakePdf(const fs::path& pdf, const std::string& postscript) {
  const fs::path ps = fs::path(pdf).replace_extension(".ps");
  testsupport::WriteFile(ps, postscript);
  // Without -dNOPAUSE Ghostscript would wait for a key after each page, and without -dBATCH it
  // would stay at its prompt instead of ending.
  EXPECT_EQ(testsupport::RunShell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" +
                                  testsupport::ShellQuote(pdf.string()) + " " + testsupport::ShellQuote(ps.string()) +
                                  " >/dev/null 2>&1"),
            0);
  fs::remove(ps);
  return pdf.string();
}

// What python3-xlrd reads, with the sheet's rows numbered by their order
// among the rows that hold something (so blank rows between row groups do
// not matter) and columns as they are.
std::string ReadBack(const fs::path& file, bool rowsByOrder = true) {
  const char* source = std::getenv("QUORBIS_SOURCE_DIR");
  const std::string script =
      std::string(source != nullptr ? source : QUORBIS_SOURCE_DIR_DEFAULT) + "/engine/excel/tests/read_xls.py";
  // Error output is merged in, so a script that fails shows its message in the compared text.
  const std::string raw = testsupport::CaptureShell("/usr/bin/python3 " + testsupport::ShellQuote(script) + " " +
                                                    testsupport::ShellQuote(file.string()) + " 2>&1");
  // Numbering needs two passes, as a row's place is known only once all cell lines are read. The
  // map sorts by row and keeps each row once: cells in rows 2, 3, 3 and 7 give 2 the number 0, 3
  // the number 1 and 7 the number 2.
  std::map<int, int> ordinal;
  std::istringstream in(raw);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) {
    lines.push_back(line);
    int row = 0;
    if (std::sscanf(line.c_str(), "cell %d", &row) == 1) {
      ordinal.try_emplace(row, 0);
    }
  }
  int next = 0;
  for (auto& [row, number] : ordinal) {
    number = next++;
  }
  std::string out;
  for (const std::string& l : lines) {
    std::istringstream words(l);
    std::string kind;
    int row = 0;
    words >> kind >> row;
    // A row line whose row holds no cell has no number and passes through unchanged, as do the
    // other lines except column widths, which are dropped. The rest of the line keeps its leading
    // blank, so none is added when the line is put together.
    if ((kind == "cell" || kind == "row") && ordinal.count(row) != 0 && rowsByOrder) {
      std::string rest;
      std::getline(words, rest);
      out += kind + " " + std::to_string(ordinal[row]) + rest + "\n";
    } else if (kind != "width") {
      out += l + "\n";
    }
  }
  return out;
}

class ExcelJob : public ::testing::Test {
 protected:
  // Runs one job over a fresh table PDF and returns the driver's result, which the tests expect to
  // be 1 for success and 0 for failure. The output lands in a.xls, and the reason for a failure in
  // the job's error text.
  int Run(const std::string& parameters, int pages = 1) {
    const std::string pdf = MakePdf(m_job.in / "table.pdf", TablePostScript(pages));
    const std::string ticket = m_job.Ticket("a.tik", parameters);
    return RunConversionJob(m_job.Items(pdf, "a", ticket, "processed"), "", BuiltEngineParts());
  }

  JobFolders m_job;
};

}  // namespace

// The amounts prove the vote on the notation: "1.980" alone would read as 1.98, but "12,5" and its
// like make the document a decimal-comma one, so it must arrive as 1980. In the expected lines the
// font name is followed by its height and a bold flag. Only the two 12-point rows report a row
// height.
TEST_F(ExcelJob, AutoTableReadsBackWithItsNumbersFormatsAndFonts) {
  ASSERT_EQ(Run("<ConversionVariant>ExcelAuto</ConversionVariant>"), 1) << m_job.ErrorText();
  ASSERT_TRUE(fs::exists(m_job.out / "a.xls")) << m_job.ErrorText();
  EXPECT_EQ(ReadBack(m_job.out / "a.xls"),
            "biff 21 encoding cp1252\n"
            "cell 0 0 text Fruit | Times New Roman 235 1\n"
            "cell 0 1 text Amount | Times New Roman 235 1\n"
            "cell 0 2 text Share | Times New Roman 235 1\n"
            "cell 1 0 text Apples | Times New Roman 200 0\n"
            "cell 1 1 number 12.5 0.0 | Arial 200 0\n"
            "cell 1 2 number 0.15 0% | Arial 200 0\n"
            "cell 2 0 text Pears | Times New Roman 200 0\n"
            "cell 2 1 number 1234.5 #,##0.00 | Arial 200 0\n"
            "cell 2 2 number 0.075 0.0% | Arial 200 0\n"
            "cell 3 0 text Plums | Times New Roman 200 0\n"
            "cell 3 1 number 1980.0 #,##0 | Arial 200 0\n"
            "cell 3 2 number 0.775 0.0% | Arial 200 0\n"
            "cell 4 0 text Total | Times New Roman 235 1\n"
            "cell 4 1 number 3227.0 #,##0.00 | Arial 235 1\n"
            "cell 4 2 number 1.0 0% | Arial 235 1\n"
            "cell 5 0 text Page 1 | Times New Roman 200 0\n"
            "row 0 275\n"
            "row 4 275\n");
}

// The columns start at 0, 200 and 350, so the texts at 72, 222 and 372 fall into one each. The
// type "-" removes the third. The page number stands at 792 - 40 = 752 points below the top, past
// 700, while the header at 92 lies inside.
TEST_F(ExcelJob, CustomTemplateFixesColumnsTypesAndRows) {
  // Fruit names stay texts, amounts are numbers, shares are left out, and
  // the page number below YHLine2 is not taken.
  ASSERT_EQ(Run("<ConversionVariant>ExcelCustom</ConversionVariant><YHLine1>20</YHLine1><YHLine2>700</YHLine2>"
                "<KVLines>3</KVLines><aVLines>0 200 350</aVLines><aVLineTypes>@ D -</aVLineTypes>"),
            1)
      << m_job.ErrorText();
  EXPECT_EQ(ReadBack(m_job.out / "a.xls"),
            "biff 21 encoding cp1252\n"
            "cell 0 0 text Fruit | Times New Roman 235 1\n"
            "cell 0 1 text Amount | Times New Roman 235 1\n"
            "cell 1 0 text Apples | Times New Roman 200 0\n"
            "cell 1 1 number 12.5 0.0 | Arial 200 0\n"
            "cell 2 0 text Pears | Times New Roman 200 0\n"
            "cell 2 1 number 1234.5 #,##0.00 | Arial 200 0\n"
            "cell 3 0 text Plums | Times New Roman 200 0\n"
            "cell 3 1 number 1980.0 #,##0 | Arial 200 0\n"
            "cell 4 0 text Total | Times New Roman 235 1\n"
            "cell 4 1 number 3227.0 #,##0.00 | Arial 235 1\n"
            "row 0 275\n"
            "row 4 275\n");
}

// The ticket names no columns, so they must come from the page itself. All three are expected,
// including the shares, since no type excludes them.
TEST_F(ExcelJob, CustomWithAutomaticColumnsFindsThemOnTheFirstPage) {
  ASSERT_EQ(Run("<ConversionVariant>ExcelCustom</ConversionVariant><YHLine1>20</YHLine1><YHLine2>700</YHLine2>"), 1)
      << m_job.ErrorText();
  const std::string cells = ReadBack(m_job.out / "a.xls");
  EXPECT_NE(cells.find("cell 2 0 text Pears |"), std::string::npos) << cells;
  EXPECT_NE(cells.find("cell 2 1 number 1234.5 #,##0.00 |"), std::string::npos) << cells;
  EXPECT_NE(cells.find("cell 2 2 number 0.075 0.0% |"), std::string::npos) << cells;
  EXPECT_EQ(cells.find("Page 1"), std::string::npos) << cells;
}

TEST_F(ExcelJob, CustomThatTakesNothingFailsTheJob) {
  // The document's lines stand at 5 points: nothing lies above them.
  EXPECT_EQ(Run("<ConversionVariant>ExcelCustom</ConversionVariant>"), 0);
  // A failed job must not leave a workbook behind, not even an empty one.
  EXPECT_FALSE(fs::exists(m_job.out / "a.xls"));
  EXPECT_NE(m_job.ErrorText().find("the Excel template takes no text from the document"), std::string::npos)
      << m_job.ErrorText();
}

TEST_F(ExcelJob, OutputHeldOpenByAnotherProgramFailsTheJob) {
  const fs::path output = m_job.out / "a.xls";
  testsupport::WriteFile(output, "kept");
  {
    // A write lease is granted only while no other descriptor has the file open, so this probe
    // shows whether the file system offers leases at all; if not, the case cannot be shown. The
    // lease is given back and the probe closed before the holder opens the file, which would
    // otherwise run into the test's own lease.
    platform::UniqueFd probe(::open(output.c_str(), O_RDONLY));
    if (::fcntl(probe.get(), F_SETLEASE, F_WRLCK) != 0) {
      GTEST_SKIP() << "no write leases on " << output;
    }
    ::fcntl(probe.get(), F_SETLEASE, F_UNLCK);
  }
  platform::UniqueFd holder(::open(output.c_str(), O_WRONLY));
  ASSERT_TRUE(holder);
  EXPECT_EQ(Run("<ConversionVariant>ExcelAuto</ConversionVariant>"), 0);
  EXPECT_NE(
      m_job.ErrorText().find("Error: Cannot save file " + output.string() + " because another appolication uses it."),
      std::string::npos)
      << m_job.ErrorText();
  // The earlier content must survive, so the job may not empty the file before it knows that it
  // can write.
  EXPECT_EQ(testsupport::ReadFile(output), "kept");
}

// Real row numbers are needed here, because numbering by order would hide the gap between the
// pages. Each page gives 16 cells: five rows of three and the page number, so cell k and cell k +
// 16 are twins.
TEST_F(ExcelJob, PagesFollowOneAnotherDownTheSheet) {
  ASSERT_EQ(Run("<ConversionVariant>ExcelAuto</ConversionVariant>", 2), 1) << m_job.ErrorText();
  // Two equal pages: every cell of page 2 stands as far below its twin on
  // page 1 as the page's rows and five more.
  std::istringstream in(ReadBack(m_job.out / "a.xls", false));
  std::vector<std::pair<int, std::string>> cells;
  std::string line;
  while (std::getline(in, line)) {
    int row = 0;
    int column = 0;
    char rest[200] = {};
    // The width of 199 leaves room for the closing zero in rest.
    if (std::sscanf(line.c_str(), "cell %d %d %199[^\n]", &row, &column, rest) == 3) {
      cells.emplace_back(row, std::to_string(column) + " " + rest);
    }
  }
  ASSERT_EQ(cells.size(), 32u);
  const int shift = cells[16].first - cells[0].first;
  const int span = cells[15].first - cells[0].first;
  // The span is the distance from the first to the last used row of page 1. With rows 2 to 10 it
  // is 8, and a second page starting at row 16 gives a shift of 14, which is at least 13.
  EXPECT_GE(shift, span + 5);
  for (size_t k = 0; k < 16; ++k) {
    const std::string twin = cells[k].second == "0 text Page 1 | Times New Roman 200 0"
                                 ? "0 text Page 2 | Times New Roman 200 0"
                                 : cells[k].second;
    EXPECT_EQ(cells[k + 16], std::make_pair(cells[k].first + shift, twin)) << k;
  }
}

// Page 1 keeps what lies above YHLine1 and later pages drop it, so the header appears once and the
// other rows twice. Page 1 fills places 0 to 4, which puts the first row of page 2, Apples, at
// place 5.
TEST_F(ExcelJob, CustomTemplateTakesTheHeaderOnce) {
  // The header's baseline lies 92 points below the page top, above YHLine1.
  ASSERT_EQ(Run("<ConversionVariant>ExcelCustom</ConversionVariant><YHLine1>100</YHLine1><YHLine2>700</YHLine2>"
                "<KVLines>3</KVLines><aVLines>0 200 350</aVLines><aVLineTypes>@ D -</aVLineTypes>",
                2),
            1)
      << m_job.ErrorText();
  const std::string cells = ReadBack(m_job.out / "a.xls");
  // Counts each place where the text occurs. The searched texts carry the blank before and, but
  // for the page number, the bar behind, so that a cell matches whole and not as part of a longer
  // one.
  const auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = cells.find(text); at != std::string::npos; at = cells.find(text, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count(" text Fruit |"), 1u) << cells;
  EXPECT_EQ(count(" text Apples |"), 2u) << cells;
  EXPECT_EQ(count(" number 3227.0 #,##0.00 |"), 2u) << cells;
  EXPECT_EQ(count("Page "), 0u) << cells;
  EXPECT_NE(cells.find("cell 5 0 text Apples |"), std::string::npos) << cells;
}
