// Creation limitation tickets: which sections a ticket imposes, tickets
// shared by several folders, and tickets that cannot be used.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/core/config/ServerConfig.h"
#include "server/core/log/ServerLog.h"
#include "server/core/tickets/CreationLimits.h"
#include "testsupport/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Paths, loaded limits and logs are process-wide, so they are reset both before and after each
// test; otherwise a ticket read by one test would still be found by the next.
class CreationLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder must exist before ErrorLines or Logs lists it, as directory_iterator throws on a
    // missing one.
    fs::create_directories(tmp_ / "logs");
    g_pLog.Reset(std::make_shared<CServerLog>((tmp_ / "logs").string(), CServerLog::kLog));
    g_pErrorLog.Reset(std::make_shared<CServerLog>((tmp_ / "logs").string(), CServerLog::kErrorLog));
    g_creationLimitPaths.clear();
    ClearCreationLimits();
  }
  void TearDown() override {
    g_creationLimitPaths.clear();
    ClearCreationLimits();
    g_pLog.Reset();
    g_pErrorLog.Reset();
  }

  std::string Ticket(const std::string& name, const std::string& text) {
    const fs::path p = tmp_ / name;
    testsupport::WriteFile(p, text);
    return p.string();
  }
  // The lines of the error log alone.
  std::vector<std::string> ErrorLines() const {
    std::vector<std::string> lines;
    for (const auto& e : fs::directory_iterator(tmp_ / "logs")) {
      if (!e.path().filename().string().ends_with("Error.txt")) continue;
      std::istringstream in(testsupport::ReadFile(e.path()));
      // getline removes the line feed alone, so a blank line ended by CR LF arrives as a lone
      // carriage return and is dropped here; kept lines may still end in one.
      for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "\r") lines.push_back(line);
    }
    return lines;
  }
  std::string Logs() const {
    std::string all;
    for (const auto& e : fs::directory_iterator(tmp_ / "logs")) all += testsupport::ReadFile(e.path());
    return all;
  }

  testsupport::TempDir tmp_{"limits"};
};

// One ticket for several rules: sections with Mark 1 and Mark 0, a marked section that is never
// limited, and a second Tickets element whose marked FontOptions must be ignored.
constexpr char kLimit[] =
    "<?xml version=\"1.0\"?><Quorbis><Tickets><InFilePath>%FilePath%</InFilePath>"
    "<PDFCompression Mark=\"1\"><CompressText>1</CompressText><ColorImages_Resolution>72</ColorImages_Resolution>"
    "</PDFCompression>"
    "<Security Mark=\"0\"><Copy>0</Copy></Security>"
    "<PDFOtherSettings Mark=\"1\"><Stitch>1</Stitch></PDFOtherSettings>"
    "<WatermarkOptions Mark=\"1\"><WatermarkID>1</WatermarkID><Name>Internal</Name></WatermarkOptions>"
    "<PageSetup Mark=\"1\"><PaperNo>9</PaperNo></PageSetup>"
    "</Tickets><Tickets><FontOptions Mark=\"1\"/></Tickets></Quorbis>";

TEST_F(CreationLimitsTest, MarkedSectionsOfTheFirstElementAreImposed) {
  const std::string ticket = Ticket("limit.tik", kLimit);
  // Three keys lead to one ticket and the fourth names none, so four entries must load as a single
  // limit.
  g_creationLimitPaths = {{"/watch/a", ticket}, {"/watch/b", ticket}, {"0", ticket}, {"/watch/c", ""}};
  LoadCreationLimits();

  ASSERT_EQ(g_creationLimits.size(), 1u) << "a ticket named by several folders is read once";
  JobPdfSettings limits;
  ASSERT_EQ(FindCreationLimit(ticket, limits), LimitLookup::kLimited);
  EXPECT_TRUE(limits.Has(JobPdfSection::kCompression));
  EXPECT_EQ(limits.compression.CompressText, 1);
  EXPECT_EQ(limits.compression.ColorImages_Resolution, 72);
  EXPECT_FALSE(limits.Has(JobPdfSection::kSecurity)) << "Mark 0";
  EXPECT_FALSE(limits.Has(JobPdfSection::kOtherSettings)) << "merge, split and stitch are never limited";
  EXPECT_TRUE(limits.Has(JobPdfSection::kWatermark));
  EXPECT_EQ(limits.watermark.WatermarkID, 1);
  EXPECT_EQ(limits.watermarkItem.Name, "Internal");
  EXPECT_TRUE(limits.Has(JobPdfSection::kPageSetup));
  EXPECT_FALSE(limits.Has(JobPdfSection::kFontOptions)) << "only the root's first element counts";

  // An empty ticket path means no limit, although limits still holds the values of the lookup
  // before.
  EXPECT_EQ(FindCreationLimit("", limits), LimitLookup::kNotLimited);
}

TEST_F(CreationLimitsTest, ATicketWithoutMarkedSectionsStillLimits) {
  // Neither section is imposed: the first has Mark 0, the second is marked but its BIT128 element
  // has no Mark. The lookup must still say kLimited with no section present, which callers can
  // tell from kNotLimited.
  const std::string ticket =
      Ticket("empty.tik",
             "<Quorbis><Tickets><PDFGeneral Mark=\"0\"/><Security Mark=\"1\"><BIT128/></Security>"
             "</Tickets></Quorbis>");
  g_creationLimitPaths = {{"/watch/a", ticket}};
  LoadCreationLimits();
  JobPdfSettings limits;
  ASSERT_EQ(FindCreationLimit(ticket, limits), LimitLookup::kLimited);
  for (std::size_t i = 0; i < kJobPdfSectionCount; ++i) EXPECT_FALSE(limits.present[i]) << i;
}

// The rule stands (a Security section one of whose three elements has no
// Mark is not imposed), but the administrator who wrote it learns of it:
// one error-log line, naming the ticket and the section, at every load.
TEST_F(CreationLimitsTest, ASecuritySectionDroppedForAMissingMarkIsLogged) {
  // Each case leaves out one Mark: on BIT128, then on PasswdOpen beside a marked BIT128, then on
  // PasswdChange beside a marked PasswdOpen. The last two carry a password for the log check
  // below.
  const struct {
    const char* name;
    const char* element;
  } cases[] = {{"bit128.tik", "<BIT128><Print>1</Print></BIT128>"},
               {"open.tik", "<BIT128 Mark=\"1\"/><PasswdOpen>secret</PasswdOpen>"},
               {"change.tik", "<PasswdOpen Mark=\"1\">secret</PasswdOpen><PasswdChange>owner</PasswdChange>"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The error log grows through the loop, so lines are counted from here. With two loads a case,
    // each adding one line, the second case starts two lines further on and the third four.
    const std::size_t before = ErrorLines().size();
    const std::string ticket = Ticket(c.name, std::string("<Quorbis><Tickets><Security Mark=\"1\">") + c.element +
                                                  "</Security><PDFCompression Mark=\"1\"><CompressText>1"
                                                  "</CompressText></PDFCompression></Tickets></Quorbis>");
    g_creationLimitPaths = {{"/watch/a", ticket}, {"/watch/b", ticket}};
    LoadCreationLimits();
    JobPdfSettings limits;
    ASSERT_EQ(FindCreationLimit(ticket, limits), LimitLookup::kLimited);
    EXPECT_FALSE(limits.Has(JobPdfSection::kSecurity));
    EXPECT_TRUE(limits.Has(JobPdfSection::kCompression)) << "the other sections stand";
    // Taken after the lookup, so the count also shows that FindCreationLimit adds no line of its
    // own.
    std::vector<std::string> lines = ErrorLines();
    ASSERT_EQ(lines.size(), before + 1) << "once per load, however many folders name the ticket";
    EXPECT_NE(lines.back().find(ticket), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("its section Security"), std::string::npos) << lines.back();
    EXPECT_EQ(lines.back().find("secret"), std::string::npos) << "no password in the log";
    LoadCreationLimits();
    EXPECT_EQ(ErrorLines().size(), before + 2) << "and again at the next load";
  }
}

TEST_F(CreationLimitsTest, TicketsThatCannotBeUsedAreLoggedAndRefuseTheirJobs) {
  const struct {
    const char* name;
    const char* text;  // nullptr: no file at all
  } cases[] = {{"missing.tik", nullptr},
               {"broken.tik", "<Quorbis><Tickets>"},
               {"noroot.tik", "<?xml version=\"1.0\"?>"},
               {"nochild.tik", "<Quorbis/>"}};
  // The four bad tickets go through one load, under their own paths as keys; the missing one gets
  // a path but no file.
  for (const auto& c : cases) {
    const std::string path = c.text ? Ticket(c.name, c.text) : (tmp_ / c.name).string();
    g_creationLimitPaths[path] = path;
  }
  LoadCreationLimits();
  for (const auto& c : cases) {
    const std::string path = (tmp_ / c.name).string();
    JobPdfSettings limits;
    // A ticket that cannot be used must not look like no limit: kBroken is what lets a job be
    // refused rather than run unlimited.
    EXPECT_EQ(FindCreationLimit(path, limits), LimitLookup::kBroken) << c.name;
    EXPECT_NE(Logs().find(path), std::string::npos) << c.name;
  }
}

TEST_F(CreationLimitsTest, ATicketTheLoadDidNotSeeIsReadOnFirstUse) {
  const std::string ticket = Ticket("scheduled.tik", kLimit);
  JobPdfSettings limits;
  // No folder names this ticket, so the lookup reads it itself and keeps it in g_creationLimits
  // under its path.
  ASSERT_EQ(FindCreationLimit(ticket, limits), LimitLookup::kLimited);
  EXPECT_TRUE(limits.Has(JobPdfSection::kCompression));
  EXPECT_EQ(g_creationLimits.count(ticket), 1u);
  // The next configuration load starts from its own tickets.
  LoadCreationLimits();
  // No paths are configured here, so the load leaves nothing, dropping the ticket the lookup had
  // kept.
  EXPECT_TRUE(g_creationLimits.empty());
}

}  // namespace
