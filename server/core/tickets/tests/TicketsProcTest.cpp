// The ticket thread's pass on real folders: tickets dropped into a watch
// folder or waiting at a stop become jobs with their settings files, limited
// as the administrator says, and nothing a ticket names escapes its folders.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include "server/core/intake/tests/DispatchTestSupport.h"
#include "server/core/run/WaitingList.h"
#include "server/core/tickets/CreationLimits.h"
#include "server/core/tickets/JobPdfSettings.h"
#include "server/core/tickets/TicketsProc.h"

namespace dispatchtest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::string Element(const std::string& in, const std::string& outFolder, const std::string& rest = "") {
  return "<Tickets><InFilePath>" + EscapeXmlText(in) + "</InFilePath><OutFolder>" + EscapeXmlText(outFolder) +
         "</OutFolder>" + rest + "</Tickets>";
}
std::string CreationTicket(const std::string& elements) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Quorbis>" + elements + "</Quorbis>";
}

constexpr char kGeneral[] = "<PDFGeneral Mark=\"1\"><Version>2</Version><Title>Own</Title></PDFGeneral>";
constexpr char kSecurity[] =
    "<Security Mark=\"1\"><BIT128 Mark=\"0\"/><PasswdOpen Mark=\"1\">job secret</PasswdOpen>"
    "<PasswdChange Mark=\"0\"/><Copy>1</Copy></Security>";
constexpr char kCompression[] = "<PDFCompression Mark=\"1\"><CompressText>1</CompressText></PDFCompression>";

class TicketsProcTest : public DispatchFixture {
 protected:
  void SetUp() override {
    DispatchFixture::SetUp();
    fs::create_directories(root_ / "in1/docs");
    ClearCreationLimits();
  }
  void TearDown() override {
    ClearCreationLimits();
    DispatchFixture::TearDown();
  }

  std::string Doc(const std::string& rel) {
    const fs::path p = root_ / rel;
    testsupport::WriteFileMakingFolders(p, "document");
    return p.string();
  }
  // A ticket job as the dispatcher files a ticket dropped into watch folder 1.
  _JOB_RECORD DroppedTicket(const std::string& name, const std::string& text) {
    const std::string path = In1() + "/" + name;
    WriteFile(path, text);
    return *MakeWatchFolderJob(path, 0);
  }
  // Settings files of one job, by suffix.
  std::set<std::string> SettingsFiles(const std::string& outPath, const std::string& outName) const {
    std::set<std::string> found;
    for (std::size_t i = 0; i < kJobPdfSectionCount; ++i) {
      const auto s = static_cast<JobPdfSection>(i);
      if (fs::exists(JobSettingsFilePath(outPath, outName, s))) found.insert(std::string(SectionElementName(s)));
    }
    return found;
  }
  std::vector<JobPtr> TakeIncoming() {
    std::lock_guard lock(g_csIncoming);
    std::vector<JobPtr> jobs;
    for (JobPtr& job : g_incomingJobs) jobs.push_back(std::move(job));
    g_incomingJobs.clear();
    return jobs;
  }

  // The dispatcher and the ticket thread take turns, as their threads do,
  // until neither has work left; false when they still have after `rounds`.
  bool RunUntilQuiet(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      dispatcher_.RunPass();
      if (proc_.RunPass() == 0 && IncomingInputs().empty()) return true;
    }
    return false;
  }
  // Lines of the error log holding `text` (every line there is in the log too).
  std::size_t ErrorLogLinesWith(const std::string& text) const {
    std::string errors;
    for (const auto& e : fs::directory_iterator(root_ / "logs"))
      if (e.path().filename().string().ends_with("Error.txt")) errors += ReadFile(e.path());
    std::size_t count = 0;
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

  CTicketsProc proc_{(root_ / "system").string()};
};

TEST_F(TicketsProcTest, DroppedCreationTicketBecomesOneJobPerElementWithItsOwnSettingsFiles) {
  const std::string a = Doc("in1/docs/a.doc");
  const std::string b = Doc("in1/docs/b.doc");
  Watch();
  const std::string ticket = Drop(In1(), "two.tik",
                                  CreationTicket(Element(a, "sub/", std::string(kGeneral) + kSecurity) +
                                                 Element(b, "", std::string("<OutName>Bee</OutName>") + kCompression)));
  dispatcher_.RunPass();
  ASSERT_THAT(Inputs(g_ticketJobs), ElementsAre(ticket));

  EXPECT_EQ(proc_.RunPass(), 1u);
  EXPECT_TRUE(g_ticketJobs.empty());
  EXPECT_EQ(JobsInProgressCount(), 0u) << "the ticket's hold ends with its pass";
  {
    std::lock_guard lock(g_csIncoming);
    ASSERT_EQ(g_incomingJobs.size(), 2u);
    const _JOB_RECORD& first = *g_incomingJobs[0];
    EXPECT_EQ(first.file_path, a);
    EXPECT_EQ(first.out_path, Out1() + "/sub");
    EXPECT_EQ(first.out_name, "a");
    EXPECT_EQ(first.ticket_copy, ticket);
    EXPECT_TRUE(first.jtfile.empty());
    EXPECT_TRUE(first.source_folder.empty());
    const _JOB_RECORD& second = *g_incomingJobs[1];
    EXPECT_EQ(second.file_path, b);
    EXPECT_EQ(second.out_path, Out1());
    EXPECT_EQ(second.out_name, "Bee");
  }
  EXPECT_TRUE(fs::is_directory(Out1() + "/sub"));
  EXPECT_EQ(SettingsFiles(Out1() + "/sub", "a"), (std::set<std::string>{"PDFGeneral", "Security"}));
  EXPECT_EQ(SettingsFiles(Out1(), "Bee"), (std::set<std::string>{"PDFCompression"}));
  const std::string security = JobSettingsFilePath(Out1() + "/sub", "a", JobPdfSection::kSecurity);
  EXPECT_THAT(ReadFile(security), HasSubstr("PasswdOpenString=job secret"));
  struct stat st {};
  ASSERT_EQ(::stat(security.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The dispatcher files both like new documents, into the creator queue.
  dispatcher_.RunPass();
  EXPECT_THAT(Inputs(g_creatorQueue), ElementsAre(a, b));
  std::set<std::string> names;
  for (const auto& [key, job] : g_creatorQueue) names.insert(job->out_name);
  EXPECT_EQ(names, (std::set<std::string>{"a", "Bee"})) << "the names the settings files carry";
  EXPECT_TRUE(fs::exists(ticket)) << "the ticket stays as the jobs' ticket copy";
  EXPECT_EQ(PathsHeldByJobs().count(ticket), 1u) << "so a rescan of the folder makes no second ticket job of it";
}

TEST_F(TicketsProcTest, ASecuritySectionWithoutItsMarksIsLeftOutWithALogLine) {
  const std::string a = Doc("in1/docs/a.doc");
  Watch();
  const std::string ticket =
      Drop(In1(), "nomark.tik",
           CreationTicket(Element(a, "",
                                  std::string(kGeneral) + "<Security Mark=\"1\"><BIT128 Mark=\"0\"/>"
                                                          "<PasswdOpen>job secret</PasswdOpen></Security>")));
  dispatcher_.RunPass();
  EXPECT_EQ(proc_.RunPass(), 1u);
  EXPECT_EQ(SettingsFiles(Out1(), "a"), (std::set<std::string>{"PDFGeneral"}));
  const std::string logs = Logs();
  EXPECT_THAT(logs, HasSubstr("Creation ticket \"" + ticket + "\": its section Security"));
  EXPECT_THAT(logs, HasSubstr("PasswdOpen has no Mark"));
  EXPECT_EQ(logs.find("job secret"), std::string::npos);
}

TEST_F(TicketsProcTest, OutputNamesSkipExistingResultsAndQueuedJobs) {
  const std::string letter = Doc("in1/docs/Letter.DOC");
  WriteFile(Out1() + "/Letter.pdf", "%PDF");
  WriteFile(Out1() + "/Letter_0.pdf", "%PDF");
  // A result of another job whose settings files are waiting holds its name.
  JobPdfSettings other;
  other.Mark(JobPdfSection::kDisplay, true);
  _JOB_RECORD waiting;
  waiting.out_path = Out1();
  waiting.out_name = "Letter_2";
  ASSERT_TRUE(WriteJobSettingsFiles(waiting, other));

  const _JOB_RECORD ticket =
      DroppedTicket("letters.tik", CreationTicket(Element(letter, "") + Element(letter, "") + Element(letter, "") +
                                                  Element(letter, "", "<OutName>../..</OutName>")));
  EXPECT_EQ(proc_.HandleTicketJob(ticket), 4);
  std::vector<std::string> names;
  for (const JobPtr& job : TakeIncoming()) names.push_back(job->out_name);
  // Letter_1 is queued when the second looks, Letter_2 has settings files;
  // an output name from outside is one component.
  EXPECT_THAT(names, ElementsAre("Letter_1", "Letter_3", "Letter_4", ".._.."));
}

TEST_F(TicketsProcTest, LimitationReplacesTheJobsSectionsButAddsNone) {
  const std::string doc = Doc("in1/docs/memo.odt");
  const std::string limit =
      Ticket("limit.tik", CreationTicket("<Tickets><Security Mark=\"1\"><BIT128 Mark=\"1\"><Print>1</Print></BIT128>"
                                         "<PasswdOpen Mark=\"0\"/><PasswdChange Mark=\"1\">admin</PasswdChange>"
                                         "<Copy>0</Copy></Security>" +
                                         std::string(kCompression) + "</Tickets>"));
  g_creationLimitPaths[In1()] = limit;
  LoadCreationLimits();

  const _JOB_RECORD ticket =
      DroppedTicket("memo.tik", CreationTicket(Element(doc, "", std::string(kGeneral) + kSecurity)));
  ASSERT_EQ(proc_.HandleTicketJob(ticket), 1);
  EXPECT_EQ(SettingsFiles(Out1(), "memo"), (std::set<std::string>{"PDFGeneral", "Security"}))
      << "no compression file: the job's ticket has no such section";
  const std::string security = ReadFile(JobSettingsFilePath(Out1(), "memo", JobPdfSection::kSecurity));
  EXPECT_THAT(security, HasSubstr("PasswdChangeString=admin"));
  EXPECT_THAT(security, HasSubstr("PasswdOpen=0"));
  EXPECT_THAT(security, HasSubstr("AllowCopy=0"));
  EXPECT_THAT(security, Not(HasSubstr("job secret")));
  EXPECT_THAT(ReadFile(JobSettingsFilePath(Out1(), "memo", JobPdfSection::kGeneral)), HasSubstr("Title=Own"));
  EXPECT_TRUE(fs::exists(LimitMarkerPath(Out1(), "memo")));
}

TEST_F(TicketsProcTest, BrokenLimitationTicketRefusesTheFoldersJobs) {
  const std::string doc = Doc("in1/docs/memo.odt");
  g_creationLimitPaths[In1()] = Ticket("broken.tik", "<Quorbis><Tickets>");
  LoadCreationLimits();
  const _JOB_RECORD ticket = DroppedTicket("memo.tik", CreationTicket(Element(doc, "", kGeneral)));
  EXPECT_EQ(proc_.HandleTicketJob(ticket), 0);
  EXPECT_THAT(Logs(), HasSubstr("limitation ticket"));
  EXPECT_THAT(Logs(), HasSubstr("broken.tik"));
  EXPECT_TRUE(SettingsFiles(Out1(), "memo").empty());
}

TEST_F(TicketsProcTest, PathsOutsideTheTicketsFoldersAreRefusedWithALogLine) {
  const std::string inside = Doc("in1/docs/ok.doc");
  const std::string outside = Doc("elsewhere/secret.doc");
  ::symlink(outside.c_str(), (In1() + "/docs/link.doc").c_str());
  // A folder link leads nowhere, even to a folder the ticket may read.
  ::symlink((root_ / "elsewhere").c_str(), (In1() + "/away").c_str());
  ::symlink((In1() + "/docs").c_str(), (In1() + "/alias").c_str());
  const struct {
    std::string element;
    const char* logged;
  } cases[] = {
      {Element(outside, ""), "lies outside the folders"},
      {Element(In1() + "/docs/../../elsewhere/secret.doc", ""), "lies outside the folders"},
      {Element(In1() + "/docs/link.doc", ""), "is reached through a link, which is never followed"},
      {Element(In1() + "/away/secret.doc", ""), "is reached through a link, which is never followed"},
      {Element(In1() + "/alias/ok.doc", ""), "is reached through a link, which is never followed"},
      {Element(inside, ".."), "lies outside the result folder"},
      {Element(inside, "a/../../out2"), "lies outside the result folder"},
      {Element(inside, "", ""), nullptr},  // the one that is made
  };
  std::string all;
  for (const auto& c : cases) all += c.element;
  const _JOB_RECORD ticket = DroppedTicket("escape.tik", CreationTicket(all));
  EXPECT_EQ(proc_.HandleTicketJob(ticket), 1);
  const std::vector<JobPtr> jobs = TakeIncoming();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]->file_path, inside);
  const std::string logs = Logs();
  for (const auto& c : cases) {
    if (c.logged) {
      EXPECT_THAT(logs, HasSubstr(c.logged));
    }
  }
  EXPECT_FALSE(fs::exists(root_ / "out2" / "ok.pdf"));
  EXPECT_FALSE(fs::exists(root_ / "out1" / "a"));
}

// A ticket that names a ticket: the second is read, and reaches, from the
// first one's watch folder, never from its own folder. Here the user swaps
// the folder holding it for a link after the first ticket's check, to a
// folder where a ticket of the same name names a 0600 file outside.
TEST_F(TicketsProcTest, ATicketNamedByATicketIsReachedFromTheWatchFolderOnly) {
  const std::string secret = Doc("elsewhere/secret.doc");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  const std::string mine = Doc("in1/hold/mine.doc");
  const std::string nested = In1() + "/hold/b.tik";
  WriteFile(nested, CreationTicket(Element(mine, "")));
  const _JOB_RECORD first = DroppedTicket("a.tik", CreationTicket(Element(nested, "")));
  ASSERT_EQ(proc_.HandleTicketJob(first), 1);
  std::vector<JobPtr> jobs = TakeIncoming();
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(jobs[0]->file_path, nested);

  fs::rename(In1() + "/hold", In1() + "/away");
  WriteFile(root_ / "elsewhere/b.tik",
            CreationTicket(Element(In1() + "/hold/secret.doc", "") + Element(secret, "")));
  fs::create_directory_symlink(root_ / "elsewhere", In1() + "/hold");
  EXPECT_EQ(proc_.HandleTicketJob(*jobs[0]), 0);
  EXPECT_TRUE(TakeIncoming().empty()) << "no job reads the file outside";
  EXPECT_EQ(ReadFile(secret), "document");
  EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_THAT(Logs(), HasSubstr("link, which is never followed"));
  EXPECT_THAT(ReadFile(Out1() + "/b_error.txt"), HasSubstr(nested)) << "the job's note says why";

  // The same ticket, as a restart reloads it without the first ticket, in a
  // folder of its own that is a link again: nothing is read either.
  _JOB_RECORD reloaded = *jobs[0];
  reloaded.chain_folder.clear();
  reloaded.chain_owners.clear();
  EXPECT_EQ(proc_.HandleTicketJob(reloaded), 0);
  EXPECT_TRUE(TakeIncoming().empty());
  EXPECT_EQ(ReadFile(secret), "document");
}

// A ticket names only what the user who dropped it could read, with every
// folder on the way below the watch folder searchable for that user: at
// every depth of tickets naming tickets, and for every user who dropped a
// ticket of the chain, the first one's included. The server's own tickets
// are trusted.
TEST_F(TicketsProcTest, ATicketNamesOnlyWhatItsDropperCouldRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  constexpr uid_t kUser = 65534;
  constexpr gid_t kGroup = 65534;
  if (::getpwuid(kUser) == nullptr) GTEST_SKIP() << "no user 65534";
  const auto own = [](const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
    ASSERT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  };
  const auto doc = [&](const std::string& rel, uid_t uid, gid_t gid, mode_t mode) {
    const std::string path = Doc(rel);
    own(path, uid, gid, mode);
    return path;
  };
  // Another group's folder, and documents of the account and of the user.
  const std::string grouped = doc("in1/vhold/grouped.doc", 0, 0, 0640);
  own(In1() + "/vhold", 0, 0, 0770);
  const std::string closedBelow = doc("in1/open/shut/deep.doc", 0, 0, 0644);
  own(In1() + "/open/shut", 0, 0, 0700);
  const std::string open = doc("in1/open/open.doc", 0, 0, 0644);
  const std::string ownDoc = doc("in1/mine/own.doc", kUser, kGroup, 0600);
  const std::string groupDoc = doc("in1/group.doc", 0, kGroup, 0640);
  const std::string privateDoc = doc("in1/private.doc", 0, 0, 0600);
  const std::string result = doc("out1/result.doc", 0, 0, 0600);

  const auto ticket = [&](const std::string& name, uid_t owner, const std::string& in) {
    _JOB_RECORD job = DroppedTicket(name, CreationTicket(Element(in, "")));
    own(job.file_path, owner, owner == 0 ? 0 : kGroup, 0644);
    return job;
  };
  const struct {
    const char* name;
    uid_t owner;
    std::string in;
    bool made;
  } cases[] = {
      {"grouped.tik", kUser, grouped, false},     {"deep.tik", kUser, closedBelow, false},
      {"open.tik", kUser, open, true},            {"own.tik", kUser, ownDoc, true},
      {"group.tik", kUser, groupDoc, true},       {"private.tik", kUser, privateDoc, false},
      {"result.tik", kUser, result, false},       {"account.tik", 0, privateDoc, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = ReadFile(c.in);
    EXPECT_EQ(proc_.HandleTicketJob(ticket(c.name, c.owner, c.in)), c.made ? 1 : 0);
    const std::vector<JobPtr> jobs = TakeIncoming();
    EXPECT_EQ(jobs.size(), c.made ? 1u : 0u);
    EXPECT_EQ(ReadFile(c.in), before) << "the document stays where it is";
    if (!c.made) {
      EXPECT_THAT(Logs(), HasSubstr("input \"" + c.in + "\" may not be read by the user who dropped the ticket"));
      EXPECT_THAT(ReadFile(Out1() + "/" + SplitJobPath(c.in).stem + "_error.txt"), HasSubstr(c.in));
    }
  }

  // Chains of tickets, dropped by `owners` in turn, the last one naming
  // `in`: how many jobs the last one makes (-1 when an earlier one made none).
  int chains = 0;
  const auto chain = [&](const std::vector<uid_t>& owners, const std::string& in) {
    const std::string stem = In1() + "/chain/" + std::to_string(chains++) + "-";
    std::string next = in;
    for (std::size_t i = owners.size(); i-- > 1;) {
      const std::string path = stem + std::to_string(i) + ".tik";
      testsupport::WriteFileMakingFolders(path, CreationTicket(Element(next, "")));
      own(path, owners[i], 0, 0644);
      next = path;
    }
    _JOB_RECORD job = ticket("first" + std::to_string(chains) + ".tik", owners[0], next);
    for (std::size_t i = 1; i < owners.size(); ++i) {
      if (proc_.HandleTicketJob(job) != 1) return -1;
      std::vector<JobPtr> jobs = TakeIncoming();
      job = *jobs.at(0);
    }
    const int made = proc_.HandleTicketJob(job);
    TakeIncoming();
    return made;
  };
  EXPECT_EQ(chain({kUser, 0}, privateDoc), 0) << "the first ticket's user may not read it";
  EXPECT_EQ(chain({0, kUser}, privateDoc), 0) << "the second ticket's user may not read it";
  EXPECT_EQ(chain({0, kUser, 0}, privateDoc), 0) << "a user in the middle of the chain may not read it";
  EXPECT_EQ(chain({kUser, 0, 0}, open), 1);
  EXPECT_EQ(chain({0, 0}, privateDoc), 1);
  EXPECT_EQ(ReadFile(privateDoc), "document");

  // The per-job ticket the server wrote for a document names that document,
  // whoever owns it.
  _JOB_RECORD perJob = DroppedTicket("doc.tik", "");
  perJob.file_path = g_tempTicketFolder + "private_use.tik";
  perJob.ticket_copy = perJob.file_path;
  perJob.document_path = privateDoc;
  WriteFile(perJob.file_path, CreationTicket(Element(privateDoc, "")));
  own(perJob.file_path, kUser, kGroup, 0600);
  EXPECT_EQ(proc_.HandleTicketJob(perJob), 1);
}

TEST_F(TicketsProcTest, JTFilePathIsTheResultFolderAsStored) {
  const std::string previous = Doc("out1/prev/Old.doc");
  Doc("out1report.doc");
  const _JOB_RECORD ticket = DroppedTicket(
      "jt.tik", CreationTicket(Element("%JTFilePath%/prev/Old.doc", "") + Element("%JTFilePath%report.doc", "")));
  EXPECT_EQ(proc_.HandleTicketJob(ticket), 1);
  const std::vector<JobPtr> jobs = TakeIncoming();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]->file_path, previous);
  // No separator is added: the second names a file beside the result folder.
  EXPECT_THAT(Logs(), HasSubstr(Out1() + "report.doc"));
}

TEST_F(TicketsProcTest, ConversionTicketMakesOnePdfJobThatKeepsTheTicket) {
  const std::string pdf = Doc("in1/docs/Report.PDF");
  g_convLimitPaths[In1()] = "/limits/conv.tik";
  const _JOB_RECORD ticket = DroppedTicket(
      "conv.tik", "<Quorbis><Parameters><InFilePath>" + pdf +
                      "</InFilePath><OutFolder>text</OutFolder><UseOCR>1</UseOCR></Parameters></Quorbis>");
  EXPECT_EQ(proc_.HandleTicketJob(ticket), 1);
  const std::vector<JobPtr> jobs = TakeIncoming();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]->file_path, pdf);
  EXPECT_EQ(jobs[0]->out_name, "report");
  EXPECT_EQ(jobs[0]->out_path, Out1() + "/text");
  EXPECT_EQ(jobs[0]->jtfile, ticket.file_path);
  EXPECT_EQ(jobs[0]->ticket_copy, ticket.file_path);
  EXPECT_EQ(jobs[0]->lmtfile, "/limits/conv.tik");
  EXPECT_TRUE(SettingsFiles(Out1() + "/text", "report").empty());
}

TEST_F(TicketsProcTest, TicketsThatMakeNoJobAreLoggedAndOnlyTheServersCopiesGo) {
  const std::string hidden = Doc("in1/docs/.hidden.doc");
  const struct {
    const char* name;
    std::string text;
    const char* logged;
  } cases[] = {{"notxml.tik", "<Quorbis><Tickets>", "is not XML"},
               {"empty.tik", "<Quorbis/>", "holds no job"},
               {"nopath.tik", "<Quorbis><Tickets><OutFolder/></Tickets></Quorbis>", "names no InFilePath"},
               {"missing.tik",
                "<Quorbis><Tickets><InFilePath>/nowhere/x.doc</InFilePath><OutFolder/></Tickets>"
                "</Quorbis>",
                "lies outside"},
               // The dispatcher would pass over these without a word.
               {"hidden.tik", CreationTicket(Element(hidden, "")), "is hidden or has no extension"}};
  for (const auto& c : cases) {
    const _JOB_RECORD dropped = DroppedTicket(c.name, c.text);
    EXPECT_EQ(proc_.HandleTicketJob(dropped), 0) << c.name;
    EXPECT_THAT(Logs(), HasSubstr(c.logged)) << c.name;
  }
  const _JOB_RECORD gone = DroppedTicket("gone.tik", "");
  fs::remove(gone.file_path);
  EXPECT_EQ(proc_.HandleTicketJob(gone), 0);
  EXPECT_THAT(Logs(), HasSubstr("cannot be read"));

  // Through the pass: a dropped ticket stays, the server's own per-job ticket goes.
  auto dropped = std::make_unique<_JOB_RECORD>(DroppedTicket("stays.tik", "<Quorbis/>"));
  auto perJob = std::make_unique<_JOB_RECORD>(*dropped);
  perJob->file_path = g_tempTicketFolder + "doc_use.tik";
  perJob->ticket_copy = perJob->file_path;
  perJob->document_path = Doc("in1/docs/doc.doc");
  WriteFile(perJob->file_path, "<Quorbis/>");
  {
    std::lock_guard lock(g_csIncoming);
    g_ticketJobs.push_back(std::move(dropped));
    g_ticketJobs.push_back(std::move(perJob));
  }
  EXPECT_EQ(proc_.RunPass(), 2u);
  EXPECT_TRUE(fs::exists(In1() + "/stays.tik"));
  EXPECT_FALSE(fs::exists(g_tempTicketFolder + "doc_use.tik"));
}

TEST_F(TicketsProcTest, ACreationJobDroppedBeforeItIsFiledTakesItsSettingsFiles) {
  const std::string doc = Doc("in1/docs/gone.doc");
  const _JOB_RECORD ticket = DroppedTicket("gone.tik", CreationTicket(Element(doc, "", kSecurity)));
  ASSERT_EQ(proc_.HandleTicketJob(ticket), 1);
  ASSERT_EQ(SettingsFiles(Out1(), "gone"), (std::set<std::string>{"Security"}));
  fs::remove(doc);
  dispatcher_.RunPass();
  EXPECT_TRUE(IncomingInputs().empty());
  EXPECT_THAT(Inputs(g_creatorQueue), IsEmpty());
  EXPECT_TRUE(SettingsFiles(Out1(), "gone").empty()) << "no password file outlives its job";
}

TEST_F(TicketsProcTest, ACreationJobKeepsTheNameItsSettingsFilesCarry) {
  const std::string doc = Doc("in1/docs/late.doc");
  const _JOB_RECORD ticket = DroppedTicket("late.tik", CreationTicket(Element(doc, "", kSecurity)));
  ASSERT_EQ(proc_.HandleTicketJob(ticket), 1);
  // A result of that name turns up before the dispatcher files the job.
  WriteFile(Out1() + "/late.pdf", "%PDF");
  dispatcher_.RunPass();
  ASSERT_EQ(g_creatorQueue.Count(), 1u);
  EXPECT_EQ(g_creatorQueue.PeekFirst()->out_name, "late");
  EXPECT_EQ(SettingsFiles(Out1(), "late"), (std::set<std::string>{"Security"}));
}

TEST_F(TicketsProcTest, TicketJobsWaitingAtAStopRunAfterTheStart) {
  // A scheduled ticket outside every watch folder, and a document of watch
  // folder 1 whose per-job ticket was written.
  const std::string scheduledDoc = Doc("sched/s.doc");
  const std::string scheduled = Ticket("../sched/s.tik", CreationTicket(Element(scheduledDoc, "", kGeneral)));
  const std::string document = Doc("in1/d.doc");
  const std::string perJobTicket = g_tempTicketFolder + "d_use.tik";
  WriteFile(perJobTicket, CreationTicket(Element(document, "", kCompression)));
  {
    std::lock_guard lock(g_csIncoming);
    auto s = std::make_unique<_JOB_RECORD>();
    s->file_path = scheduled;
    s->out_path = Out2();
    g_ticketJobs.push_back(std::move(s));
    auto d = std::make_unique<_JOB_RECORD>();
    d->file_path = perJobTicket;
    d->ticket_copy = perJobTicket;
    d->document_path = document;
    d->source_folder = In1();
    d->out_path = Out1();
    g_ticketJobs.push_back(std::move(d));
  }
  EXPECT_EQ(SaveWaitingList(db_), 0);
  EXPECT_TRUE(g_ticketJobs.empty());

  EXPECT_EQ(LoadWaitingList({0, 0}, db_), 2) << "the document is held, so the rescan makes no second job";
  EXPECT_THAT(IncomingInputs(), ElementsAre(scheduled, document));
  dispatcher_.RunPass();
  ASSERT_THAT(Inputs(g_ticketJobs), ElementsAre(scheduled, perJobTicket)) << "the per-job ticket is reused";
  EXPECT_EQ(proc_.RunPass(), 2u);
  EXPECT_THAT(IncomingInputs(), ElementsAre(scheduledDoc, document));
  EXPECT_EQ(SettingsFiles(Out2(), "s"), (std::set<std::string>{"PDFGeneral"}));
  EXPECT_EQ(SettingsFiles(Out1(), "d"), (std::set<std::string>{"PDFCompression"}));
}

// The ticket thread and the dispatcher name creation jobs of one result
// folder at the same time, each from the same document name: every job gets
// a name of its own, so no PDF replaces another.
TEST_F(TicketsProcTest, TicketThreadAndDispatcherNeverGiveOneNameTwice) {
  constexpr int kJobs = 60;
  std::string elements;
  for (int i = 0; i < kJobs; ++i) elements += Element(Doc("in1/docs/t" + std::to_string(i) + "/memo.txt"), "");
  const _JOB_RECORD ticket = DroppedTicket("many.tik", CreationTicket(elements));
  // Documents of the same name for the dispatcher, results in the same folder.
  for (int i = 0; i < kJobs; ++i) {
    JobPtr job = MakeWatchFolderJob(Doc("in1/docs/d" + std::to_string(i) + "/memo.txt"), 0);
    job->out_path = Out1();
    ASSERT_TRUE(AppendIncomingJob(std::move(job)));
  }

  std::atomic<bool> ticketDone{false};
  std::thread ticketThread([&] {
    EXPECT_EQ(proc_.HandleTicketJob(ticket), kJobs);
    ticketDone = true;
  });
  for (;;) {
    const bool done = ticketDone.load();
    dispatcher_.RunPass();
    std::lock_guard lock(g_csIncoming);
    if (done && g_incomingJobs.empty()) break;
  }
  ticketThread.join();

  std::multiset<std::string> names;
  for (const auto& [key, job] : g_creatorQueue) names.insert(job->out_name);
  EXPECT_EQ(names.size(), 2u * kJobs);
  for (const std::string& name : names) EXPECT_EQ(names.count(name), 1u) << name << " was given twice";
}

// A ticket may name tickets, which may name tickets in turn. One read before
// for the same dropped ticket (itself, a ticket that led to it, one named
// twice), by any path, is refused; and however the tickets fan out, one
// dropped ticket yields a number of jobs bounded by its own size.
TEST_F(TicketsProcTest, TicketsNamingTicketsAreRefusedOnTheirChainAndBoundedByTheDroppedTicket) {
  // All in one folder below the watch folder, which every ticket of them may read.
  const std::string doc = Doc("in1/hold/d.doc");
  const std::string self = In1() + "/hold/self.tik";
  const std::string a = In1() + "/hold/a.tik";
  const std::string b = In1() + "/hold/b.tik";
  const auto elements = [](const std::string& in, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += Element(in, "");
    return all;
  };
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> tickets;  // path, text; the first is dropped
    std::size_t documents;                                     // document jobs that reach the creator queue
    std::size_t chainRefusals;
    bool budgetSpent;
  } cases[] = {
      // Both jobs name the ticket itself, the second by another spelling of its path.
      {"self", {{self, CreationTicket(Element(self, "") + Element(In1() + "/hold//./self.tik", ""))}}, 0, 2, false},
      {"ring",
       {{a, CreationTicket(Element(b, ""))}, {b, CreationTicket(Element(a, "") + Element(doc, ""))}},
       1,
       1,
       false},
      // One ticket named twice is read once.
      {"twice",
       {{a, CreationTicket(Element(b, "") + Element(b, ""))}, {b, CreationTicket(Element(doc, ""))}},
       1,
       1,
       false},
      // Two tickets of 40 jobs each, named by a ticket of two: 2 + 62 jobs, no more.
      {"fan",
       {{a, CreationTicket(Element(b, "") + Element(In1() + "/hold/c.tik", ""))},
        {b, CreationTicket(elements(doc, 40))},
        {In1() + "/hold/c.tik", CreationTicket(elements(doc, 40))}},
       62,
       0,
       true},
      // A large dropped ticket has room for all its own jobs.
      {"large", {{a, CreationTicket(elements(doc, 100))}}, 100, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearJobs();
    fs::remove_all(Out1());
    fs::create_directories(Out1());
    const std::size_t refusedBefore = ErrorLogLinesWith("is already on the chain of tickets");
    const std::size_t spentBefore = ErrorLogLinesWith("no more jobs are made for it");
    for (const auto& [path, text] : c.tickets) testsupport::WriteFileMakingFolders(path, text);
    ASSERT_TRUE(AppendIncomingJob(MakeWatchFolderJob(c.tickets.front().first, 0)));

    ASSERT_TRUE(RunUntilQuiet(8)) << "the tickets keep making jobs";
    EXPECT_EQ(g_creatorQueue.Count(), c.documents);
    EXPECT_EQ(ErrorLogLinesWith("is already on the chain of tickets") - refusedBefore, c.chainRefusals) << Logs();
    EXPECT_EQ(ErrorLogLinesWith("no more jobs are made for it") > spentBefore, c.budgetSpent) << Logs();
    for (const auto& [path, text] : c.tickets) EXPECT_TRUE(fs::exists(path)) << path;
  }
}

// A job's document is checked when its ticket is read; what is in its place
// when the dispatcher comes to it may be gone, a link or no file at all. The
// job then fails with the reason in the logs and an error note, and nothing
// behind a link is read or moved.
TEST_F(TicketsProcTest, ADocumentGoneOrSwappedAfterTheCheckFailsItsJobWithTheReason) {
  const std::string secret = Doc("private/secret.doc");
  const struct {
    const char* name;
    std::function<void(const std::string&)> swap;
    const char* reason;
  } cases[] = {
      {"removed", [](const std::string& doc) { fs::remove(doc); }, "it was removed or replaced meanwhile"},
      {"linked",
       [&](const std::string& doc) {
         fs::rename(doc, doc + ".away");
         fs::create_symlink(secret, doc);
       },
       "a folder on its path or the file itself is a link, which is never followed"},
      {"piped",
       [](const std::string& doc) {
         fs::remove(doc);
         ASSERT_EQ(::mkfifo(doc.c_str(), 0600), 0);
       },
       "it is no regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string doc = Doc("in1/docs/" + std::string(c.name) + ".doc");
    const _JOB_RECORD ticket = DroppedTicket(std::string(c.name) + ".tik", CreationTicket(Element(doc, "", kSecurity)));
    ASSERT_EQ(proc_.HandleTicketJob(ticket), 1);
    c.swap(doc);
    dispatcher_.RunPass();
    EXPECT_TRUE(IncomingInputs().empty());
    EXPECT_TRUE(g_creatorQueue.IsEmpty());
    const std::string reason = std::string("The original file cannot be reached: ") + c.reason;
    EXPECT_THAT(Logs(), HasSubstr("Error: Filename=\"" + doc + "\", " + reason));
    EXPECT_THAT(ReadFile(Out1() + "/" + c.name + "_error.txt"), HasSubstr(reason));
    EXPECT_TRUE(SettingsFiles(Out1(), c.name).empty()) << "no password file outlives its job";
  }
  EXPECT_EQ(ReadFile(secret), "document");
}

// "%JTFilePath%" is put in everywhere in one pass over the ticket: a ticket
// full of it is handled like any other.
TEST_F(TicketsProcTest, ATicketFullOfJTFilePathIsHandledWhole) {
  constexpr std::size_t kTokens = 200000;
  const std::string doc = Doc("out1/prev/old.doc");
  std::string filler;
  for (std::size_t i = 0; i < kTokens; ++i) filler += "%JTFilePath%";
  const _JOB_RECORD ticket = DroppedTicket(
      "full.tik", CreationTicket(Element("%JTFilePath%/prev/old.doc", "", "<Note>" + filler + "</Note>")));
  ASSERT_EQ(proc_.HandleTicketJob(ticket), 1);
  const std::vector<JobPtr> jobs = TakeIncoming();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]->file_path, doc);
}

}  // namespace
}  // namespace dispatchtest
