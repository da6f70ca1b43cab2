// The job driver run in this process on PDFs and tickets in temporary
// folders, with recording stand-ins for the writers, drawing and page
// selection that other parts of the engine provide.
#include "engine/settings/ConversionSettings.h"
#include "engine/convert/JobDriver.h"
#include "engine/convert/JobItems.h"
#include "engine/convert/tests/JobTestSupport.h"
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/reader/PDFException.h"
#include "platform/base/MessageBox.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <set>

namespace {

namespace fs = std::filesystem;
using job_test::JobFolders;

// In the order the writers run for an empty variant, since the tests compare this list with the
// recorded run order: HTML comes first, Excel last.
const std::string kAllResults[] = {"a.html", "a.txt", "a_F.rtf", "a_S.rtf", "a_N.rtf", "a_searchable.pdf", "a.xls"};

// Writers that write a small file and record which ran, in order.
struct RecordingWriters {
  // Handed to the driver by the tests. The writers in it point back at this object, so it has to
  // outlive the job.
  S_PDF_EngineParts parts;
  std::vector<std::string> ran;
  std::vector<std::string> flags;  // excel, custom-Excel, simple-Word, standard-Word per run
  std::vector<bool> released;      // whether the run frees the pages it took

  // Each lambda captures this, so a copied RecordingWriters would go on recording into the
  // original. A test that needs another behaviour replaces single entries of parts.writers
  // afterwards.
  RecordingWriters() {
    for (auto& writer : parts.writers) {
      writer = [this](S_PDF_WriterJob& job) {
        ran.push_back(fs::path(job.outputPath).filename().string());
        released.push_back(job.releasePages);
        // Read while the writer runs, because the mode flags are globals that change from one
        // writer to the next. Excel in custom mode gives "1100", the simple Word writer "0010".
        flags.push_back(std::to_string(g_bExcelMode) + std::to_string(job.document.customExcel) +
                        std::to_string(g_bWordSimpleMode) + std::to_string(g_bWordStandMode));
        testsupport::WriteFile(job.outputPath, "result of " + job.outputPath);
      };
    }
  }
};

// Returns the driver's exit code: 1 for a job that delivered its results, 0 for one that failed.
int RunJob(const std::vector<std::string>& items, const S_PDF_EngineParts& parts) {
  return RunConversionJob(items, "", parts);
}

// An empty variant runs the seven writers; a named one runs its own writer alone. A name that
// matches none fails the job before a writer has run, so the expected list is empty and the exit
// code 0.
TEST(JobDriver, VariantsRunTheirWritersAndNameTheirResults) {
  const struct {
    const char* variant;
    std::vector<std::string> results;
    int exit;
  } cases[] = {
      {"", {std::begin(kAllResults), std::end(kAllResults)}, 1},
      {"Text", {"a.txt"}, 1},
      {"WordSimple", {"a_S.rtf"}, 1},
      {"ExcelAuto", {"a.xls"}, 1},
      {"ExcelCustom", {"a.xls"}, 1},
      // Byte-wise names: another case matches no writer and must not pass for a result.
      {"html", {}, 0},
      {"Word", {}, 0},
  };
  for (const auto& c : cases) {
    JobFolders job;
    RecordingWriters writers;
    const std::string ticket =
        job.Ticket("a.tik", std::string("<ConversionVariant>") + c.variant + "</ConversionVariant>");
    EXPECT_EQ(RunJob(job.Items(job.Pdf("a.pdf", 2), "a", ticket, "processed"), writers.parts), c.exit) << c.variant;
    // Compares order as well as content, so a writer that ran twice or out of turn is caught too.
    EXPECT_EQ(writers.ran, c.results) << c.variant;
    for (const std::string& result : c.results) {
      EXPECT_TRUE(fs::exists(job.out / result)) << c.variant << " " << result;
    }
    // A failed job has to say why in the error log and leave a note in the result folder, named
    // after the job and not after the input file.
    if (c.exit == 0) {
      EXPECT_NE(job.ErrorText().find("unknown conversion variant \"" + std::string(c.variant) + "\""),
                std::string::npos);
      EXPECT_TRUE(fs::exists(job.out / "a_error.txt")) << c.variant;
    }
  }
}

TEST(JobDriver, ModeFlagsFollowTheWriterThatRuns) {
  JobFolders job;
  RecordingWriters writers;
  ASSERT_EQ(RunJob(job.Items(job.Pdf("a.pdf", 1), "a", job.Ticket("a.tik", "<Excel_Fonts>0</Excel_Fonts>"), "out"),
                   writers.parts),
            1);
  // One entry per writer in the order of kAllResults. The fourth, a_S.rtf, sees the simple-Word
  // flag and the fifth, a_N.rtf, the standard one; the sixth sees zeros again, so a flag does not
  // leak into the following writer.
  EXPECT_EQ(writers.flags, (std::vector<std::string>{"0000", "0000", "0000", "0010", "0001", "0000", "1000"}));
  // The ticket set this to 0, yet it reads 1 once the job is over.
  EXPECT_EQ(g_conversionSettings.Excel_Fonts, 1);
  // Only the last writer of the job frees the pages: the others read them after it.
  EXPECT_EQ(writers.released, (std::vector<bool>{false, false, false, false, false, false, true}));

  JobFolders custom;
  RecordingWriters excel;
  ASSERT_EQ(RunJob(custom.Items(custom.Pdf("a.pdf", 1), "a",
                                custom.Ticket("a.tik", "<ConversionVariant>ExcelCustom</ConversionVariant>"), "out"),
                   excel.parts),
            1);
  EXPECT_EQ(excel.flags, std::vector<std::string>{"1100"});
  // A single writer is also the last one, so it frees the pages.
  EXPECT_EQ(excel.released, std::vector<bool>{true});
}

TEST(JobDriver, VariantWhoseWriterIsMissingTakesTheFailureRoad) {
  // A build without one writer: its variant ends in the failed folder with its note.
  S_PDF_EngineParts parts = BuiltEngineParts();
  // An empty std::function stands for the absent writer; calling it would throw, so the driver has
  // to notice it first.
  parts.writers[static_cast<size_t>(E_PDF_Writer::WordStand)] = nullptr;
  for (const char* variant : {"WordStand"}) {
    JobFolders job;
    // The input is called in.pdf but the job is named "a". Delivery uses the job's name, so the
    // source is filed as a.pdf and the ticket as a_in.tik.
    const std::string pdf = job.Pdf("in.pdf", 1);
    const std::string ticket =
        job.Ticket("in.tik", std::string("<ConversionVariant>") + variant + "</ConversionVariant>");
    EXPECT_EQ(RunJob(job.Items(pdf, "a", ticket, "processed"), parts), 0) << variant;
    const fs::path failed = JobFolders::Dated(job.failed / "WatchFolder");
    // The complete list of files left in the job folder, which also shows that neither the source
    // nor the ticket remains in its old place.
    EXPECT_EQ(job.Files(),
              (std::vector<std::string>{fs::relative(failed / "a.pdf", job.Root()).string(),
                                        fs::relative(failed / "a_in.tik", job.Root()).string(), "out/a_error.txt"}))
        << variant;
    // The note opens with the variant's name, which is the notePrefix handed to the failure road.
    EXPECT_EQ(testsupport::ReadFile(job.out / "a_error.txt"),
              std::string(variant) + " Conversion failed for the file " + pdf + ", please contact the administrator!");
    EXPECT_NE(job.ErrorText().find("cannot be converted yet"), std::string::npos) << variant;
    EXPECT_NE(job.LogText().find("Error: Filename=\"" + pdf + "\", please check Failed folder " + job.failed.string()),
              std::string::npos);
  }
}

TEST(JobDriver, FailedJobWhoseSourceCannotReachTheFailedFolderSaysWhereItStays) {
  S_PDF_EngineParts parts = BuiltEngineParts();
  parts.writers[static_cast<size_t>(E_PDF_Writer::WordStand)] = nullptr;
  JobFolders job;
  // Replaced by a file: nothing can go into it.
  fs::remove_all(job.failed);
  // With a plain file at this path no dated folder can be made below it, so the move of the source
  // fails whatever the account's rights are.
  testsupport::WriteFile(job.failed, "not a folder");
  const std::string pdf = job.Pdf("in.pdf", 1);
  const std::string ticket = job.Ticket("in.tik", "<ConversionVariant>WordStand</ConversionVariant>");
  EXPECT_EQ(RunJob(job.Items(pdf, "a", ticket, "processed"), parts), 0);
  EXPECT_TRUE(fs::exists(pdf));
  // The usual hint would send the reader to a folder that never received the file, so it must be
  // absent.
  EXPECT_EQ(job.LogText().find("please check Failed folder"), std::string::npos) << job.LogText();
  const std::string stays = "Error: Filename=\"" + pdf + "\", the failed folder " + job.failed.string() +
                            " cannot take it: it stays where it is";
  EXPECT_NE(job.LogText().find(stays), std::string::npos) << job.LogText();
  // The same sentence goes to both logs. Whoever opens just the error log still learns where the
  // source is.
  EXPECT_NE(job.ErrorText().find(stays), std::string::npos);
  // The note lies in the result folder and does not depend on the failed folder being usable.
  EXPECT_TRUE(fs::exists(job.out / "a_error.txt"));
}

TEST(JobDriver, AJobWhoseLaterWriterFailsTakesBackWhatTheEarlierOnesWrote) {
  // A failed job delivers nothing: the results written before the failure,
  // the HTML page's pictures and their folder among them, are removed.
  struct S_Case {
    const char* name;
    bool otherFileInPictures;  // someone else's file in the pictures folder
  };
  // In both cases the picture written by the job has to go. The folder goes too when that leaves
  // it empty; with other.jpg inside, it stays and so does that file.
  for (const S_Case& c : {S_Case{"the writer's own folder goes", false}, S_Case{"a shared folder stays", true}}) {
    SCOPED_TRACE(c.name);
    JobFolders job;
    RecordingWriters writers;
    const fs::path pictures = job.out / "a_files";
    // Replaces the recording writer for HTML, which is why a.html is missing from the recorded
    // runs below although it was written.
    writers.parts.writers[static_cast<size_t>(E_PDF_Writer::Html)] = [&](S_PDF_WriterJob& run) {
      testsupport::WriteFile(run.outputPath, "<html/>");
      fs::create_directory(pictures);
      testsupport::WriteFile(pictures / "image001.jpg", "jpeg");
      if (c.otherFileInPictures) {
        testsupport::WriteFile(pictures / "other.jpg", "not ours");
      }
      // Tells the driver what was written beside the result, the picture ahead of the folder that
      // contains it. Without this list the driver would know of outputPath alone.
      run.besideFiles = {(pictures / "image001.jpg").string(), pictures.string()};
    };
    // Sixth of the seven writers: five results exist when it throws, and the Excel writer after it
    // must not start.
    writers.parts.writers[static_cast<size_t>(E_PDF_Writer::SearchablePdf)] = [](S_PDF_WriterJob&) {
      throw C_PDF_Exception(PDF_ERR_INTERNAL);
    };
    const std::string ticket = job.Ticket("a.tik", "<ConversionVariant></ConversionVariant>");
    EXPECT_EQ(RunJob(job.Items(job.Pdf("a.pdf", 1), "a", ticket, "processed"), writers.parts), 0);
    EXPECT_EQ(writers.ran, (std::vector<std::string>{"a.txt", "a_F.rtf", "a_S.rtf", "a_N.rtf"}));
    std::set<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(job.out)) {
      left.insert(fs::relative(entry.path(), job.out).string());
    }
    if (c.otherFileInPictures) {
      // The error note is written for the failed job, so it is expected beside whatever was not
      // the job's own.
      EXPECT_EQ(left, (std::set<std::string>{"a_error.txt", "a_files", "a_files/other.jpg"}));
    } else {
      EXPECT_EQ(left, (std::set<std::string>{"a_error.txt"}));
    }
    // The log names the results that were taken back, in the order they were written, a.html from
    // the replaced writer included.
    EXPECT_NE(job.LogText().find("removed: \"a.html\", \"a.txt\", \"a_F.rtf\", \"a_S.rtf\", \"a_N.rtf\""),
              std::string::npos)
        << job.LogText();
  }
}

TEST(JobDriver, SourceAndTicketGoWhereSourceFolderSays) {
  // The mode decides about the source; its case does not matter. With "out" the source lands
  // beside the result while the ticket still goes to the processed folder. With "delete" both
  // disappear.
  const struct {
    const char* mode;
    const char* source;  // relative to the job folder; empty: deleted
    const char* ticket;
    bool noProcessedFolder = false;  // deleting needs none
  } cases[] = {
      {"processed", "processed/D/a.pdf", "processed/D/a_j.tik"},
      {"Processed", "processed/D/a.pdf", "processed/D/a_j.tik"},
      {"out", "out/a.pdf", "processed/D/a_j.tik"},
      {"OUT", "out/a.pdf", "processed/D/a_j.tik"},
      {"delete", "", ""},
      {"Delete", "", ""},
      {"delete", "", "", true},
  };
  for (const auto& c : cases) {
    JobFolders job;
    RecordingWriters writers;
    const std::string pdf = job.Pdf("in.pdf", 1);
    const std::string ticket = job.Ticket("j.tik", "<ConversionVariant>Text</ConversionVariant>");
    std::vector<std::string> items = job.Items(pdf, "a", ticket, c.mode);
    // Item 11 is the processed folder. A job that deletes its source has to succeed without one.
    if (c.noProcessedFolder) items[11].clear();
    ASSERT_EQ(RunJob(items, writers.parts), 1) << c.mode;
    std::vector<std::string> expected{"out/a.txt"};
    const std::string dated = fs::relative(JobFolders::Dated(job.processed), job.Root()).string();
    for (std::string path : {std::string(c.source), std::string(c.ticket)}) {
      if (const size_t at = path.find("processed/D"); at != std::string::npos) {
        // "processed/D" is 11 characters long; it is swapped for the dated folder of today,
        // relative to the job root.
        path.replace(at, 11, dated);
      }
      if (!path.empty()) {
        expected.push_back(path);
      }
    }
    // The table gives source before ticket, whereas the folder listing is compared in sorted
    // order.
    std::sort(expected.begin(), expected.end());
    // An exact comparison: in "delete" mode out/a.txt is the sole file left, so a leftover source
    // or ticket would show.
    EXPECT_EQ(job.Files(), expected) << c.mode;
    EXPECT_NE(job.LogText().find("File \"" + pdf + "\" conversion is done. "), std::string::npos);
  }
}

// The input lies below a folder users can write into (a ticket named it
// there). A folder on its path that is a link when the job starts, or is
// swapped for one while the writers run, fails the job with its reason: a
// private file behind the link is neither read nor moved, and no result is
// left.
TEST(JobDriver, AFolderOnTheInputsPathSwappedForALinkFailsTheJob) {
  const std::string reason = "the file cannot be reached: a folder on its path or the file itself is a link, which "
                             "is never followed";
  for (const bool whileRunning : {false, true}) {
    // The three modes end in different file operations on the source: a move to the processed
    // folder, a move to the result folder and a deletion. Each has to refuse the link.
    for (const char* mode : {"processed", "out", "delete"}) {
      SCOPED_TRACE(std::string(whileRunning ? "while the writers run, " : "before the start, ") + mode);
      JobFolders job;
      const fs::path secret = job.Root() / "private" / "a.pdf";
      fs::create_directories(job.in / "hold1");
      const std::string pdf = job.Pdf("hold1/a.pdf", 1);
      fs::create_directories(secret.parent_path());
      fs::copy_file(pdf, secret);
      // Lines starting with % are comments in a PDF, so the private copy stays a readable document
      // but differs in its bytes. If the link were followed, the job would succeed instead of
      // failing for an unrelated reason.
      testsupport::WriteFile(secret, testsupport::ReadFile(secret) + "% the account's own\n");
      fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
      const std::string secretBytes = testsupport::ReadFile(secret);
      // After this the unchanged path in/hold1/a.pdf leads through the link to the private file,
      // while the user's own document sits in in/away.
      const auto swap = [&] {
        fs::rename(job.in / "hold1", job.in / "away");
        fs::create_directory_symlink(secret.parent_path(), job.in / "hold1");
      };
      RecordingWriters writers;
      auto& textWriter = writers.parts.writers[static_cast<size_t>(E_PDF_Writer::Text)];
      // The capture copies the old recording writer before the assignment replaces it. It runs
      // first, so a.txt already exists when the folder is swapped and the driver has a result to
      // take back.
      textWriter = [swap, record = textWriter](S_PDF_WriterJob& run) {
        record(run);
        swap();
      };
      // With the swap made this early, the input is refused on opening and no writer runs, hence
      // the expected count of 0 further down.
      if (!whileRunning) swap();
      const std::string ticket = job.Ticket("j.tik", "<ConversionVariant>Text</ConversionVariant>");
      EXPECT_EQ(RunJob(job.Items(pdf, "a", ticket, mode), writers.parts), 0);

      EXPECT_EQ(writers.ran.size(), whileRunning ? 1u : 0u);
      EXPECT_NE(job.ErrorText().find(reason), std::string::npos) << job.ErrorText();
      // The user sees the note and not the error log, so the reason has to be in both.
      EXPECT_NE(testsupport::ReadFile(job.out / "a_error.txt").find(reason), std::string::npos);
      EXPECT_FALSE(fs::exists(job.out / "a.txt")) << "the job failed";
      // Content, permissions and the number of entries are checked separately: the private file
      // must not be changed, must not get other rights, and must not gain a neighbour or vanish.
      EXPECT_EQ(testsupport::ReadFile(secret), secretBytes);
      EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_EQ(std::distance(fs::directory_iterator(secret.parent_path()), fs::directory_iterator()), 1);
      // Delivery to the failed folder takes the same path to the source, so it has to stop at the
      // link as well. The job fails with its source left in place.
      EXPECT_FALSE(fs::exists(JobFolders::Dated(job.failed / "WatchFolder") / "a.pdf")) << "nothing was moved";
      EXPECT_TRUE(fs::exists(job.in / "away" / "a.pdf")) << "the user's document stays where it was";
    }
  }
}

// A ticket's result sub-folder lies in an output folder users write into:
// swapped for a link to the account's private folder before the engine
// reaches it, or while its writers run, nothing lands there and the job
// fails with the reason.
TEST(JobDriver, AResultSubFolderSwappedForALinkFailsTheJobAndNothingLandsOutside) {
  for (const bool whileRunning : {false, true}) {
    SCOPED_TRACE(whileRunning ? "while the writers run" : "before the start");
    JobFolders job;
    const fs::path secret = job.Root() / "private";
    fs::create_directories(secret);
    testsupport::WriteFile(secret / "a.txt", "the account's own");
    fs::permissions(secret / "a.txt", fs::perms::owner_read | fs::perms::owner_write);
    const fs::path sub = job.out / "sub";
    fs::create_directories(sub);
    // Renames the real folder instead of deleting it, so the test can look into it afterwards as
    // out/away.
    const auto swap = [&] {
      fs::rename(sub, job.out / "away");
      fs::create_directory_symlink(secret, sub);
    };
    RecordingWriters writers;
    auto& first = writers.parts.writers[static_cast<size_t>(E_PDF_Writer::Html)];
    // The HTML writer runs first, so the swap happens after one result and before the other six.
    // Those six are written after the path has already begun to lead elsewhere.
    first = [swap, record = first](S_PDF_WriterJob& run) {
      record(run);
      swap();
    };
    if (!whileRunning) swap();
    const std::string ticket = job.Ticket("j.tik", "<ConversionVariant></ConversionVariant>");
    std::vector<std::string> items = job.Items(job.Pdf("a.pdf", 1), "a", ticket, "processed");
    // Item 1 is the result folder; it replaces the one JobFolders filled in.
    items[1] = sub.string();
    EXPECT_EQ(RunJob(items, writers.parts), 0);

    // A swap during the run does not stop the writers: they write through the held folder, and the
    // change is noticed when the job ends. A link that is there from the start fails the job
    // before the first writer.
    EXPECT_EQ(writers.ran.size(), whileRunning ? std::size(kAllResults) : 0u);
    // Two different checks speak here. Opening the result folder refuses a link on the way; the
    // later comparison finds that the path no longer leads to the folder that is held.
    const std::string reason = whileRunning ? "was moved or replaced during the conversion"
                                            : "cannot be reached: a folder on its path or the file itself is a link";
    EXPECT_NE(job.ErrorText().find(reason), std::string::npos) << job.ErrorText();
    // Counts the entries of the private folder: still just its own a.txt, whose content is
    // compared next because a result of the same name could have overwritten it.
    EXPECT_EQ(std::distance(fs::directory_iterator(secret), fs::directory_iterator()), 1) << "nothing landed outside";
    EXPECT_EQ(testsupport::ReadFile(secret / "a.txt"), "the account's own");
    if (whileRunning) {
      // The results went into the folder as it was reached, and were taken
      // back there beside the note.
      EXPECT_NE(testsupport::ReadFile(job.out / "away" / "a_error.txt").find(reason), std::string::npos);
      // The cleanup also works on the held folder, so it finds the results under their new
      // location even though the original path now leads to the private folder.
      for (const std::string& result : kAllResults) EXPECT_FALSE(fs::exists(job.out / "away" / result)) << result;
    }
    // Nothing was done to the input's path in this test, so the source can be filed as for any
    // failed job.
    EXPECT_TRUE(fs::exists(JobFolders::Dated(job.failed / "WatchFolder") / "a.pdf")) << "the job failed";
  }
}

TEST(JobDriver, SharedDefaultTicketIsMadeFromTheTemplateAndNeverMoved) {
  for (const char* mode : {"processed", "delete"}) {
    JobFolders job;
    RecordingWriters writers;
    // An empty ticket item makes the driver fall back on this template, from which default_.tik is
    // made. Jobs then share that file, so it may be copied but not moved or deleted.
    testsupport::WriteFile(job.programs / "default.tik",
                           "<Quorbis><Parameters><ConversionVariant>Text</ConversionVariant></Parameters></Quorbis>");
    ASSERT_EQ(RunJob(job.Items(job.Pdf("in.pdf", 1), "a", "", mode), writers.parts), 1) << mode;
    EXPECT_EQ(writers.ran, std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(fs::exists(job.programs / "default_.tik")) << mode;
    // A copy of the shared ticket is filed with the source in "processed" mode; "delete" leaves
    // none.
    EXPECT_EQ(fs::exists(JobFolders::Dated(job.processed) / "a_default_.tik"), std::string(mode) == "processed");

    // A failing job copies the shared ticket into the failed folder and leaves it in place.
    testsupport::WriteFile(job.programs / "default_.tik",
                           "<Quorbis><Parameters><ConversionVariant>html</ConversionVariant></Parameters></Quorbis>");
    // The template still says Text, yet the job fails on the variant "html": an existing
    // default_.tik is used as it stands and is not made anew from the template.
    EXPECT_EQ(RunJob(job.Items(job.Pdf("in2.pdf", 1), "b", "", mode), writers.parts), 0);
    EXPECT_TRUE(fs::exists(job.programs / "default_.tik"));
    EXPECT_TRUE(fs::exists(JobFolders::Dated(job.failed / "WatchFolder") / "b_default_.tik"));
  }
}

TEST(JobDriver, TakenNamesGetCopyNumbers) {
  JobFolders job;
  RecordingWriters writers;
  // Three inputs with different names run under the same job name "a", so their sources compete
  // for a.pdf in the processed folder.
  for (const char* input : {"x.pdf", "y.pdf", "z.pdf"}) {
    const std::string ticket = job.Ticket(std::string(input) + ".tik", "<ConversionVariant>Text</ConversionVariant>");
    ASSERT_EQ(RunJob(job.Items(job.Pdf(input, 1), "a", ticket, "processed"), writers.parts), 1);
  }
  const fs::path dated = JobFolders::Dated(job.processed);
  // The sources become a.pdf, a_copy1.pdf and a_copy2.pdf. The tickets need no number, since the
  // job name is put before their own differing names, as in a_x.pdf.tik.
  for (const char* name : {"a.pdf", "a_copy1.pdf", "a_copy2.pdf", "a_x.pdf.tik", "a_z.pdf.tik"}) {
    EXPECT_TRUE(fs::exists(dated / name)) << name;
  }
  // Error notes of failed jobs of one name are kept side by side.
  for (const char* input : {"f.pdf", "g.pdf"}) {
    // Written again for each round, because the failed job before it has moved the ticket away.
    const std::string ticket = job.Ticket("bad.tik", "<ConversionVariant>none</ConversionVariant>");
    ASSERT_EQ(RunJob(job.Items(job.Pdf(input, 1), "report", ticket, "processed"), writers.parts), 0);
  }
  EXPECT_TRUE(fs::exists(job.out / "report_error.txt"));
  // Notes count with a plain _1, while moved files use _copy1.
  EXPECT_TRUE(fs::exists(job.out / "report_error_1.txt"));
  EXPECT_TRUE(fs::exists(JobFolders::Dated(job.failed / "WatchFolder") / "report_copy1.pdf"));
}

TEST(JobDriver, PageLimitAndMissingTicketsFailTheJob) {
  const char kLimit[] = "Amount of pages to be processed exceeds MAX set by the Administrator.";
  {
    JobFolders job;
    RecordingWriters writers;
    const std::string pdf = job.Pdf("in.pdf", 3);
    // Three pages against a maximum of 3: the limit itself is still allowed.
    EXPECT_EQ(RunJob(job.Items(pdf, "a",
                               job.Ticket("ok.tik",
                                          "<PagesAmountMax>3</PagesAmountMax>"
                                          "<ConversionVariant>Text</ConversionVariant>"),
                               "out"),
                     writers.parts),
              1);
    const std::string pdf2 = job.Pdf("in2.pdf", 3);
    // The job ticket sets no limit here. The maximum of 2 comes from the limitation ticket alone,
    // and three pages exceed it.
    const std::string limit = job.Ticket("l.tikl", "<PagesAmountMax>2</PagesAmountMax>");
    EXPECT_EQ(RunJob(job.Items(pdf2, "b", job.Ticket("j.tik", "<ConversionVariant>Text</ConversionVariant>"), "out", "",
                               25, limit),
                     writers.parts),
              0);
    // One recorder serves both jobs, so the missing b.txt shows that the second was stopped before
    // its writer ran.
    EXPECT_EQ(writers.ran, std::vector<std::string>{"a.txt"});
    // This reason is given in the note itself, in place of the general advice to contact the
    // administrator.
    EXPECT_EQ(testsupport::ReadFile(job.out / "b_error.txt"),
              "Text Conversion failed for the file " + pdf2 + ", " + kLimit);
    EXPECT_NE(job.ErrorText().find(kLimit), std::string::npos);
    EXPECT_TRUE(fs::exists(JobFolders::Dated(job.failed / "WatchFolder") / "b_j.tik"));
  }
  {
    // A missing limitation ticket leaves the job ticket where it was.
    JobFolders job;
    RecordingWriters writers;
    const std::string ticket = job.Ticket("j.tik", "<ConversionVariant>Text</ConversionVariant>");
    const std::string missing = (job.in / "gone.tikl").string();
    EXPECT_EQ(RunJob(job.Items(job.Pdf("in.pdf", 1), "a", ticket, "out", "", 25, missing), writers.parts), 0);
    // Unlike the job above, which failed after its tickets were read and had its ticket filed with
    // the source.
    EXPECT_TRUE(fs::exists(ticket));
    EXPECT_NE(job.ErrorText().find("Cannot find Job Ticket file " + missing), std::string::npos);
    EXPECT_TRUE(fs::exists(JobFolders::Dated(job.failed / "WatchFolder") / "a.pdf"));
    EXPECT_TRUE(writers.ran.empty());
  }
  {
    // A job ticket the server named but that is gone is no licence to run with defaults.
    JobFolders job;
    RecordingWriters writers;
    // The template is there on purpose: falling back on it would be possible, and the test shows
    // that it is not done.
    testsupport::WriteFile(job.programs / "default.tik", "<Quorbis><Parameters/></Quorbis>");
    const std::string missing = (job.in / "gone.tik").string();
    EXPECT_EQ(RunJob(job.Items(job.Pdf("in.pdf", 1), "a", missing, "out"), writers.parts), 0);
    // The named ticket must not be created as a side effect of looking for it.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_NE(job.ErrorText().find("Cannot find Job Ticket file " + missing), std::string::npos);
    EXPECT_TRUE(writers.ran.empty());
  }
}

TEST(JobDriver, UnreadableInputsFailWithTheirStageText) {
  // Empty fields select a default: without bytes the valid one-page PDF stays, and without a
  // ticket text the ticket is replaced by unclosed XML. That way each case breaks one input at a
  // time.
  const struct {
    const char* name;
    std::string bytes;
    std::string ticket;
    std::string errorLine;
  } cases[] = {
      {"damaged", "%PDF-1.4\nnothing here at all\n", "<ConversionVariant>Text</ConversionVariant>",
       "Document and Creator initialization Error: PDF_EXCEPTION_DAMAGED"},
      {"bad ticket", "", "<ConversionVariant>Text</ConversionVariant><Bogus>1</Bogus>",
       "Errors in the XML template nodes: Unknown node \tBogus"},
      {"ticket no XML", "", "", "Failed to load DOM for JT file"},
  };
  for (const auto& c : cases) {
    JobFolders job;
    RecordingWriters writers;
    std::string pdf = job.Pdf("in.pdf", 1);
    if (!c.bytes.empty()) {
      testsupport::WriteFile(pdf, c.bytes);
    }
    std::string ticket = job.Ticket("j.tik", c.ticket);
    if (c.ticket.empty()) {
      testsupport::WriteFile(ticket, "<Quorbis><Parameters>");
    }
    EXPECT_EQ(RunJob(job.Items(pdf, "a", ticket, "out"), writers.parts), 0) << c.name;
    // The reason has to stand directly before the FileName suffix, so the line names the input it
    // belongs to.
    EXPECT_NE(job.ErrorText().find(c.errorLine + "    FileName=" + pdf), std::string::npos) << c.name << "\n"
                                                                                            << job.ErrorText();
    EXPECT_TRUE(fs::exists(JobFolders::Dated(job.failed / "WatchFolder") / "a.pdf")) << c.name;
    EXPECT_TRUE(writers.ran.empty());
  }
}

// Drawing and page selection stand-ins that record what the driver asks of them.
struct RecordingPages : RecordingWriters {
  // Page numbers in drawing order, with -1 for a page whose number is not positive.
  std::vector<int> drawn;
  std::vector<std::string> events;
  // Chosen by the test. The range text from the ticket is recorded but not parsed, so both have to
  // be set to match.
  std::set<int> selected;

  // Holds a reference to the recorder, as Selection does, because the driver owns these objects
  // and they are gone when the job ends; what they saw has to be kept outside.
  struct Drawing : IPageDrawing {
    RecordingPages& owner;
    explicit Drawing(RecordingPages& o) : owner(o) {}
    void DrawPage(C_PDF_PageSource& page, int widthPx, int heightPx) override {
      owner.drawn.push_back(page.pageNumber > 0 ? page.pageNumber : -1);
      owner.events.push_back("draw " + std::to_string(widthPx) + "x" + std::to_string(heightPx));
    }
    void AfterFullTree() override { owner.events.push_back("full tree"); }
    void SetPicturesWanted(bool wanted) override { owner.events.push_back(wanted ? "pictures" : "no pictures"); }
  };
  struct Selection : IPageSelection {
    RecordingPages& owner;
    explicit Selection(RecordingPages& o) : owner(o) {}
    bool IsSelected(int page) const override { return owner.selected.count(page) != 0; }
    // Counts the chosen pages that lie within the document: {2, 4} gives 2 for five pages and 1
    // for three.
    int SelectedCount(int pageCount) const override {
      return static_cast<int>(
          std::count_if(owner.selected.begin(), owner.selected.end(), [&](int p) { return p <= pageCount; }));
    }
    void ClearPageMarks(int page) override { owner.events.push_back("clear " + std::to_string(page)); }
    void MarkSelection() override { owner.events.push_back("mark"); }
  };

  RecordingPages() {
    parts.makeDrawing = [this](C_PDF_Document&) { return std::make_unique<Drawing>(*this); };
    // Records the range at creation, so the event list also shows at which point of the job the
    // selection was made.
    parts.makeSelection = [this](C_PDF_Document&, IPageDrawing*, const std::string& range) {
      events.push_back("range " + range);
      return std::make_unique<Selection>(*this);
    };
  }
};

TEST(JobDriver, DrawsPageOneAndTheSelectedPagesThenMarksTheSelection) {
  JobFolders job;
  RecordingPages pages;
  pages.selected = {3};
  const std::string ticket = job.Ticket("j.tik", "<PageRange>3</PageRange><ConversionVariant>Text</ConversionVariant>");
  ASSERT_EQ(RunJob(job.Items(job.Pdf("in.pdf", 5), "a", ticket, "out"), pages.parts), 1);
  // Page 1 is drawn although the range names page 3 alone; pages 2, 4 and 5 are skipped.
  EXPECT_EQ(pages.drawn, (std::vector<int>{1, 3}));
  // 612 x 792 points at 64 pixels per inch.
  // A range is read against the full page tree.
  // Text draws no pictures of the pages.
  EXPECT_EQ(pages.events, (std::vector<std::string>{"full tree", "range 3", "no pictures", "draw 544x704", "clear 1",
                                                    "draw 544x704", "clear 3", "mark"}));

  // The limit counts selected pages only.
  JobFolders limited;
  RecordingPages two;
  // Two selected pages meet the maximum of 2, even though the document has five.
  two.selected = {2, 4};
  const std::string limit = limited.Ticket("j.tik",
                                           "<PageRange>2,4</PageRange><PagesAmountMax>2</PagesAmountMax>"
                                           "<ConversionVariant>Text</ConversionVariant>");
  EXPECT_EQ(RunJob(limited.Items(limited.Pdf("in.pdf", 5), "a", limit, "out"), two.parts), 1);
  two.selected = {1, 2, 4};
  EXPECT_EQ(RunJob(limited.Items(limited.Pdf("in2.pdf", 5), "b", limit, "out"), two.parts), 0);

  // HTML draws pictures of its pages.
  JobFolders html;
  RecordingPages htmlPages;
  ASSERT_EQ(RunJob(html.Items(html.Pdf("in.pdf", 1), "a",
                              html.Ticket("j.tik", "<ConversionVariant>HTML</ConversionVariant>"), "out"),
                   htmlPages.parts),
            1);
  // Without a page range no selection is made, so the "full tree", "clear" and "mark" events are
  // absent.
  EXPECT_EQ(htmlPages.events, (std::vector<std::string>{"pictures", "draw 544x704"}));

  // Without page selection built, a range cannot be honoured: the job fails.
  JobFolders none;
  // The base recorder fills in the writers but no makeSelection. Converting the whole document
  // instead would give the user pages that were not asked for.
  RecordingWriters writers;
  EXPECT_EQ(RunJob(none.Items(none.Pdf("in.pdf", 2), "a", none.Ticket("j.tik", "<PageRange>2</PageRange>"), "out"),
                   writers.parts),
            0);
  EXPECT_NE(none.ErrorText().find("PageRange \"2\""), std::string::npos);
}

TEST(JobDriver, PagesTheTreeDoesNotHoldAreNotConverted) {
  // Count a little and far above the two pages the tree holds, and above a
  // tree that holds none.
  const struct {
    int pages;
    long long count;
    // What the tree really holds decides. A tree without pages still ends as a delivered job with
    // nothing drawn.
    std::vector<int> drawn;
  } cases[] = {{2, 6, {1, 2}}, {2, 2147483647, {1, 2}}, {0, 3, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    JobFolders job;
    RecordingPages pages;
    const std::string pdf = job.Pdf("in.pdf", c.pages, c.count);
    ASSERT_EQ(RunJob(job.Items(pdf, "a", job.Ticket("j.tik", "<ConversionVariant>Text</ConversionVariant>"), "out"),
                     pages.parts),
              1);
    EXPECT_EQ(pages.drawn, c.drawn);
    const std::string held = std::to_string(c.pages);
    const std::string line = "The page tree holds " + held + " pages but its Count is " + std::to_string(c.count) +
                             "; " + held + " pages are converted";
    const std::string log = job.LogText();
    ASSERT_NE(log.find(line), std::string::npos) << log;
    // The search resumes one character after the first hit, so a second copy of the line would be
    // found.
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos);  // once
  }
}

TEST(JobDriver, PageTreeCountFarAboveItsPagesIsBounded) {
  JobFolders job;

  // Before the tree is walked in full, the file's objects bound the count.
  C_PDF_Document document{MakeResourceManager};
  ASSERT_TRUE(document.Open(job.Pdf("bomb2.pdf", 2, 2147483647)));
  // The declared number is reported as the file gives it, here the largest 32-bit signed integer.
  // PageCount() is the one to use for loops and sizes, as it is capped by the number of objects
  // plus a fixed margin.
  EXPECT_EQ(document.PageTree()->DeclaredPageCount(), 2147483647);
  EXPECT_LE(document.PageCount(), static_cast<int>(document.Table()->Entries().size()) + C_PDF_PageTree::kCountMargin);

  // A page limit is judged by the pages that are there.
  JobFolders limited;
  RecordingPages more;
  const std::string ticket =
      limited.Ticket("j.tik", "<PagesAmountMax>10</PagesAmountMax><ConversionVariant>Text</ConversionVariant>");
  // Judged by the declared count, this job would break its limit of 10; with the two real pages it
  // passes.
  EXPECT_EQ(RunJob(limited.Items(limited.Pdf("bomb.pdf", 2, 2147483647), "a", ticket, "out"), more.parts), 1);
}

TEST(JobDriver, TooFewItemsShowTheBoxAndFail) {
  std::vector<std::string> texts;
  // Answers the box in place of a user. The lambda refers to the local texts, so the responder is
  // removed again before the test ends.
  platform::SetMessageBoxResponder([&](const platform::MessageBoxRequest& box) {
    texts.push_back(box.text);
    return platform::DefaultButtonResult(box.type);
  });
  JobFolders job;
  RecordingWriters writers;
  std::vector<std::string> items = job.Items(job.Pdf("in.pdf", 1), "a", "", "out");
  // One short of the 17 required items.
  items.resize(16);
  EXPECT_EQ(RunJob(items, writers.parts), 0);
  // An empty list fails without a box: three calls in this test, but two recorded texts.
  EXPECT_EQ(RunJob({}, writers.parts), 0);
  // The box asks for a report to the address the installation names.
  std::error_code ec;
  auto installation =
      platform::RegistryKey::Create(platform::RegRoot::kLocalMachine, "Software\\Corvanti Inc.\\Quorbis\\Quorbis", ec);
  ASSERT_TRUE(installation.has_value()) << ec.message();
  // The address is looked up when the box is shown, so the next call with the same items ends its
  // text differently.
  ASSERT_FALSE(installation->SetString("SupportAddress", "help@example.test"));
  EXPECT_EQ(RunJob(items, writers.parts), 0);
  platform::SetMessageBoxResponder(nullptr);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Amount of parameters is less than 17 (16)\nPlease report this problem.");
  EXPECT_EQ(texts[1], "Amount of parameters is less than 17 (16)\nPlease report this problem to help@example.test.");
  EXPECT_TRUE(writers.ran.empty());
  // With too few items the job has not begun, and the input is left alone instead of being filed
  // as failed.
  EXPECT_TRUE(fs::exists(job.in / "in.pdf"));

  // The port item may be missing; items past the 18th are ignored.
  S_PDF_JobItems parsed;
  int count = 0;
  items = job.Items("/in/a.pdf", "a", "", "out", "", 2525);
  // Cuts off the 18th item, the port. The 2525 passed above is lost and the parser falls back to
  // 25.
  items.resize(17);
  ASSERT_TRUE(ParseJobItems(items, parsed, count));
  EXPECT_EQ(parsed.smtpPort, 25);
  items = job.Items("/in/a b/c.pdf ", "a", "", "out", "x@example.test", 2525);
  items.push_back("extra");
  ASSERT_TRUE(ParseJobItems(items, parsed, count));
  // Counts the items as given, the ignored 19th included.
  EXPECT_EQ(count, 19);
  EXPECT_EQ(parsed.smtpPort, 2525);
  // The blank inside the path and the one at its end are both kept: trimming would name a
  // different file.
  EXPECT_EQ(parsed.inputPath, "/in/a b/c.pdf ");
  EXPECT_TRUE(parsed.IsMailJob());
}

}  // namespace
