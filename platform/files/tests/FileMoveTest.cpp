/*
 * Moves, copies, writes and replaces real files in a temporary folder, then checks both the
 * returned error code and what is left on disk. An empty std::error_code means success, which is
 * why successful calls are wrapped in ASSERT_FALSE. Calls that choose a unique name hand the
 * chosen path back through an out parameter, and the name style gives the suffix pattern and its
 * first number. Several tests list the whole folder afterwards, so a forgotten temporary file
 * fails them too.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/UniqueFd.h"
#include "platform/files/FileMove.h"
#include "testsupport/TestSupport.h"

namespace fs = std::filesystem;
using platform::UniqueNameStyle;

namespace {

using testsupport::ReadFile;

// A temporary folder on another file system than the system's temporary one.
fs::path MakeTemp(const fs::path& under) {
  // mkdtemp replaces the X characters in place, so it needs a writable buffer that lives through
  // the call.
  std::string tmpl = (under / "filemove-XXXXXX").string();
  return ::mkdtemp(tmpl.data());
}

class FileMoveTest : public ::testing::Test {
 protected:
  std::string Make(const fs::path& p, const std::string& bytes) {
    testsupport::WriteFile(p, bytes);
    return p.string();
  }
  // Has to stay ahead of folder_, which is initialised from it.
  testsupport::TempDir tmp_{"filemove"};
  fs::path folder_ = tmp_.path();
};

TEST_F(FileMoveTest, CandidateNamesAndFreeStems) {
  // The second value is the number of the first suffix, so index 0 gives _0 with one style and
  // _copy1 with the other. Index -1 stands for the bare name.
  const UniqueNameStyle output{"_%d", 0};
  const UniqueNameStyle copies{"_copy%d", 1};
  EXPECT_EQ(platform::CandidateName("report", ".pdf", output, -1), "report.pdf");
  EXPECT_EQ(platform::CandidateName("report", ".pdf", output, 0), "report_0.pdf");
  EXPECT_EQ(platform::CandidateName("report", ".doc", copies, 0), "report_copy1.doc");

  const std::string out = folder_.string();
  EXPECT_EQ(platform::FirstFreeStem(out, "report", ".pdf", output), "report");
  Make(folder_ / "report.pdf", "1");
  Make(folder_ / "report_0.pdf", "2");
  EXPECT_EQ(platform::FirstFreeStem(out, "report", ".pdf", output), "report_1");
  // A name counts as taken while a program holds the file open, and a
  // dangling link takes its name as well.
  platform::UniqueFd held(::open((folder_ / "report_1.pdf").c_str(), O_WRONLY | O_CREAT, 0644));
  ASSERT_TRUE(held);
  fs::create_symlink(folder_ / "nowhere", folder_ / "report_2.pdf");
  // Two plain files, an open empty file and a dangling link take the bare name, _0, _1 and _2. A
  // check that followed links would wrongly find _2 free.
  EXPECT_EQ(platform::FirstFreeStem(out, "report", ".pdf", output), "report_3");
  held.Reset();
  EXPECT_EQ(platform::FirstFreeStem(out, "report", ".doc", output), "report") << "another extension is free";
}

TEST_F(FileMoveTest, MoveKeepsAnEarlierFileOfTheSameName) {
  const fs::path target = folder_ / "failed";
  fs::create_directory(target);
  Make(target / "a.doc", "earlier");
  const auto source = Make(folder_ / "a.doc", "later");

  std::string moved;
  // The earlier a.doc holds the bare name, so numbering starts at the style's first number, 1.
  // That the source is gone afterwards tells the move from a copy.
  ASSERT_FALSE(platform::MoveToUniqueFile(source, target.string(), "a", ".doc", {"_copy%d", 1}, moved));
  EXPECT_EQ(moved, (target / "a_copy1.doc").string());
  EXPECT_EQ(ReadFile(target / "a.doc"), "earlier");
  EXPECT_EQ(ReadFile(moved), "later");
  EXPECT_FALSE(fs::exists(source));
}

TEST_F(FileMoveTest, FailedMoveLeavesTheSource) {
  const auto source = Make(folder_ / "b.doc", "keep me");
  std::string moved;
  // The target folder does not exist, so no candidate name can be created there, and the source
  // has to survive with its bytes.
  const auto ec = platform::MoveToUniqueFile(source, (folder_ / "no" / "such").string(), "b", ".doc", {}, moved);
  EXPECT_TRUE(ec);
  EXPECT_EQ(ReadFile(source), "keep me");
}

// /dev/shm is another file system than the temporary folder on this kind of
// machine: the move must fall back to copy, compare and delete.
TEST_F(FileMoveTest, MoveAcrossFileSystemsCopiesThenDeletes) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  const fs::path other = MakeTemp("/dev/shm");
  struct stat a {
  }, b{};
  ::stat(folder_.c_str(), &a);
  ::stat(other.c_str(), &b);
  // A plain rename works within one file system, so with equal device numbers the copying path
  // would not be reached and the test would prove nothing.
  if (a.st_dev == b.st_dev) {
    fs::remove_all(other);
    GTEST_SKIP() << "same file system";
  }
  std::string big(300000, '\0');
  // 7 is odd, so the low byte of i * 7 runs through all 256 values before it repeats. A copy that
  // stops at a zero byte or ends early therefore differs from the source.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  // Takes the bare name on the other side, so the copying path also has to number its result
  // instead of overwriting.
  Make(other / "c.pdf", "earlier");
  const auto source = Make(folder_ / "c.pdf", big);
  std::string moved;
  ASSERT_FALSE(platform::MoveToUniqueFile(source, other.string(), "c", ".pdf", {"_copy%d", 1}, moved));
  EXPECT_EQ(moved, (other / "c_copy1.pdf").string());
  EXPECT_EQ(ReadFile(moved), big);
  EXPECT_EQ(ReadFile(other / "c.pdf"), "earlier");
  EXPECT_FALSE(fs::exists(source));
  fs::remove_all(other);
}

// Eight threads ask for one name at the same time. Looking for a free name and creating it as two
// separate steps would let two threads settle on the same file.
TEST_F(FileMoveTest, ConcurrentWritersOfOneNameEachGetTheirOwnFile) {
  constexpr int kThreads = 8;
  // Sized before the threads start, so each thread writes its own element and the vector never
  // reallocates under them.
  std::vector<std::string> paths(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      EXPECT_FALSE(platform::WriteUniqueFile(folder_.string(), "report", "_deftik.tik", {"_%d", 1},
                                             "ticket " + std::to_string(i), paths[i]));
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> distinct(paths.begin(), paths.end());
  // The set drops duplicates, so eight entries mean that no path was handed out twice.
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(ReadFile(paths[i]), "ticket " + std::to_string(i));
  // Whichever thread came first must have got the bare name; a gap there would mean that a free
  // name was skipped.
  EXPECT_TRUE(distinct.count((folder_ / "report_deftik.tik").string()));
}

// Files that hold secrets stay private through every way they are written,
// copied or replaced.
TEST_F(FileMoveTest, PrivateFilesStayPrivate) {
  // The mask keeps the nine read, write and execute bits and drops set-user-ID, set-group-ID and
  // sticky.
  const auto mode = [](const std::string& path) { return fs::status(path).permissions() & fs::perms::all; };
  const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
  std::string path;
  ASSERT_FALSE(platform::WriteUniqueFile(folder_.string(), "written", ".tik", {}, "secret", path, 0600));
  EXPECT_EQ(mode(path), owner);

  const auto open = Make(folder_ / "open.tik", "<Quorbis/>");
  // Set explicitly, so the umask of the test run does not decide how open the source is.
  fs::permissions(open, fs::perms(0644), fs::perm_options::replace);
  ASSERT_FALSE(platform::CopyToUniqueFile(open, folder_.string(), "asked", ".tik", {}, path,
                                          platform::SourceLinks::Follow, 0600));
  EXPECT_EQ(mode(path), owner) << "the mode asked for";
  ASSERT_FALSE(platform::CopyToUniqueFile(open, folder_.string(), "plain", ".tik", {}, path));
  EXPECT_EQ(mode(path), fs::perms(0644)) << "an ordinary copy as before";

  std::string secret, copyOfSecret;
  ASSERT_FALSE(platform::CopyToUniqueFile(open, folder_.string(), "copied", ".tik", {}, secret,
                                          platform::SourceLinks::Follow, 0600));
  // No mode is passed here. The same kind of call gave 0644 for the open source above and must
  // give 0600 for this private one, so the source's own mode matters.
  ASSERT_FALSE(platform::CopyToUniqueFile(secret, folder_.string(), "copy-of-private", ".tik", {}, copyOfSecret));
  EXPECT_EQ(mode(copyOfSecret), owner) << "a private file's copy stays private";

  // A replacement made with ordinary default permissions would widen the file from 0600, which the
  // mode check below would catch.
  ASSERT_FALSE(platform::ReplaceFileContents(secret, "new secret"));
  EXPECT_EQ(ReadFile(secret), "new secret");
  EXPECT_EQ(mode(secret), owner) << "a replaced file keeps its mode";
}

// A private folder is made 0700 (with what is missing above it), an open one
// of ours is narrowed, and a link in its place or another user's folder is
// refused with the folder behind left as it was.
TEST_F(FileMoveTest, PrivateFoldersAreOursAloneAndNeverReachedThroughALink) {
  // Reads the entry itself, so a link would not be reported with the mode of the folder behind it.
  const auto mode = [](const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::all; };
  const fs::path open = folder_ / "open";
  fs::create_directories(open);
  fs::permissions(open, fs::perms(0755), fs::perm_options::replace);
  const fs::path elsewhere = folder_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::permissions(elsewhere, fs::perms(0755), fs::perm_options::replace);
  fs::create_directory_symlink(elsewhere, folder_ / "link");
  const fs::path other = folder_ / "other";
  fs::create_directories(other);
  fs::permissions(other, fs::perms(0755), fs::perm_options::replace);
  // Giving a folder to another user takes root. As root the last case must be refused and stay
  // 0755; otherwise the folder is still our own and is narrowed to 0700.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
  }

  // The path asked for and the folder checked afterwards are separate fields because they differ
  // for the link: there the folder behind it must still have its old mode.
  struct Case {
    fs::path path;
    bool made;
    fs::path check;
    fs::perms after;
  };
  const Case cases[] = {
      {folder_ / "new" / "sender@example.org", true, folder_ / "new" / "sender@example.org", fs::perms(0700)},
      {open.string() + "/", true, open, fs::perms(0700)},
      {folder_ / "link", false, elsewhere, fs::perms(0755)},
      {other, !root, other, root ? fs::perms(0755) : fs::perms(0700)},
  };
  for (const Case& c : cases) {
    // Adds the path to a failure message, which would otherwise not say which case of the loop
    // failed.
    SCOPED_TRACE(c.path.string());
    const std::error_code ec = platform::MakePrivateFolder(c.path.string());
    EXPECT_EQ(!ec, c.made) << ec.message();
    EXPECT_EQ(mode(c.check), c.after);
  }
}

TEST_F(FileMoveTest, CopyToUniqueFileLeavesTheSourceAndRefusesNonFiles) {
  const auto source = Make(folder_ / "word.tik", "<Quorbis/>");
  Make(folder_ / "copy_use.tik", "other job's copy");
  std::string copy;
  // The number goes between stem and extension. The extension is "_use.tik" here, so the clash
  // with copy_use.tik gives copy_1_use.tik and not copy_use_1.tik.
  ASSERT_FALSE(platform::CopyToUniqueFile(source, folder_.string(), "copy", "_use.tik", {"_%d", 1}, copy));
  EXPECT_EQ(copy, (folder_ / "copy_1_use.tik").string());
  EXPECT_EQ(ReadFile(copy), "<Quorbis/>");
  EXPECT_EQ(ReadFile(folder_ / "copy_use.tik"), "other job's copy");
  EXPECT_EQ(ReadFile(source), "<Quorbis/>");

  // A missing source and a folder as source must both fail without leaving an empty file under the
  // target name.
  EXPECT_TRUE(platform::CopyToUniqueFile((folder_ / "missing.tik").string(), folder_.string(), "m", ".tik", {}, copy));
  EXPECT_TRUE(platform::CopyToUniqueFile(folder_.string(), folder_.string(), "d", ".tik", {}, copy));
  EXPECT_FALSE(fs::exists(folder_ / "m.tik"));
  EXPECT_FALSE(fs::exists(folder_ / "d.tik"));

  // A link named as the source is read through only when the caller allows it.
  fs::create_symlink(source, folder_ / "link.tik");
  const std::string link = (folder_ / "link.tik").string();
  // This is ELOOP, the error open gives for a link under O_NOFOLLOW.
  EXPECT_EQ(platform::CopyToUniqueFile(link, folder_.string(), "l", ".tik", {}, copy, platform::SourceLinks::Refuse),
            std::errc::too_many_symbolic_link_levels);
  EXPECT_FALSE(fs::exists(folder_ / "l.tik"));
  // Leaves out the link argument, which shows that following links is the default.
  ASSERT_FALSE(platform::CopyToUniqueFile(link, folder_.string(), "f", ".tik", {}, copy));
  EXPECT_EQ(ReadFile(folder_ / "f.tik"), "<Quorbis/>");
}

TEST_F(FileMoveTest, ReplaceAndReadRegularFile) {
  // Longer than the replacement on purpose: writing over it in place without truncating would
  // leave the old tail behind.
  const auto path = Make(folder_ / "t.tik", "old text that is longer");
  ASSERT_FALSE(platform::ReplaceFileContents(path, "new"));
  std::string bytes;
  ASSERT_FALSE(platform::ReadRegularFile(path, bytes));
  EXPECT_EQ(bytes, "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1) << "no temporary left";
  // The file has 3 bytes and the limit is 2, so the read must fail rather than return a shortened
  // text.
  EXPECT_EQ(platform::ReadRegularFile(path, bytes, 2), std::errc::file_too_large);
  EXPECT_TRUE(platform::ReadRegularFile((folder_ / "none").string(), bytes));
}

// Everything in the test's folder, sorted.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory iterator gives no particular order, so only a sorted list can be compared with a
  // fixed one.
  std::sort(names.begin(), names.end());
  return names;
}

// Takes one result name through a committed write and then an abandoned one, starting from a link
// so that writing through it would damage the victim.
TEST_F(FileMoveTest, APendingFileAppearsWholeOrNotAtAll) {
  const fs::path victim = folder_ / "victim";
  Make(victim, "keep me");
  const fs::path result = folder_ / "doc.txt";
  fs::create_symlink(victim, result);
  {
    platform::PendingFile file;
    ASSERT_FALSE(file.Open(result.string()));
    ASSERT_FALSE(file.Write("first "));
    // Until the commit the name still holds what was there.
    EXPECT_TRUE(fs::is_symlink(result));
    // The victim, the link and the temporary file make three.
    EXPECT_EQ(Names(folder_).size(), 3u) << "the temporary file lies beside the result";
    ASSERT_FALSE(file.Write("second"));
    ASSERT_FALSE(file.Commit());
  }
  // The link was replaced as a name; its target is untouched.
  EXPECT_FALSE(fs::is_symlink(result));
  EXPECT_EQ(ReadFile(result), "first second");
  EXPECT_EQ(ReadFile(victim), "keep me");
  // 0400, 0200, 0040 and 0004 add up to 0644, so a committed result is readable by others.
  EXPECT_EQ((fs::status(result).permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(Names(folder_), (std::vector<std::string>{"doc.txt", "victim"}));

  // Not committed: nothing is left, and what was there stays.
  {
    // Goes out of scope without a commit, so its destructor has to discard what was written.
    platform::PendingFile file;
    ASSERT_FALSE(file.Open(result.string()));
    ASSERT_FALSE(file.Write("dropped"));
  }
  EXPECT_EQ(ReadFile(result), "first second");
  EXPECT_EQ(Names(folder_), (std::vector<std::string>{"doc.txt", "victim"}));

  // A folder that is not there, or a final name that is a folder.
  platform::PendingFile nowhere;
  EXPECT_EQ(nowhere.Open((folder_ / "missing" / "doc.txt").string()), std::errc::no_such_file_or_directory);
  fs::create_directory(folder_ / "taken.txt");
  // A file cannot take the place of a folder. The listing after it shows that the failed attempt
  // left no temporary file either.
  EXPECT_EQ(platform::ReplaceFileContents((folder_ / "taken.txt").string(), "x"), std::errc::is_a_directory);
  EXPECT_EQ(Names(folder_), (std::vector<std::string>{"doc.txt", "taken.txt", "victim"}));
}

TEST_F(FileMoveTest, AWriteStoppedByAFileSizeLimitLeavesNothing) {
  Make(folder_ / "doc.txt", "the old result");
  const std::string big(64 * 1024, 'x');
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the limit raises SIGXFSZ, whose default action ends the process. With the signal
  // ignored the write fails with EFBIG, which compares equal to file_too_large.
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, because an unprivileged process could not raise a lowered hard
  // limit again. The 65536 bytes to write do not fit into 4096, so writing stops part way.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The results are kept and judged after the limit is restored, since it covers the whole
  // process, including any output of the test program that goes to a file.
  const std::error_code replaced = platform::ReplaceFileContents((folder_ / "doc.txt").string(), big);
  std::string unique;
  const std::error_code written =
      platform::WriteUniqueFile(folder_.string(), "note", ".txt", {}, big, unique);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(replaced, std::errc::file_too_large);
  EXPECT_EQ(written, std::errc::file_too_large);
  EXPECT_EQ(ReadFile(folder_ / "doc.txt"), "the old result");
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"doc.txt"});
}

TEST_F(FileMoveTest, AUniqueFileNeverReplacesWhatIsThere) {
  const fs::path victim = folder_ / "victim";
  Make(victim, "keep me");
  // The link takes the bare name although it points to a regular file; creating through it would
  // overwrite the victim.
  fs::create_symlink(victim, folder_ / "a_error.txt");
  Make(folder_ / "a_error_1.txt", "older note");
  std::string path;
  ASSERT_FALSE(platform::WriteUniqueFile(folder_.string(), "a_error", ".txt", {"_%d", 1}, "new note", path));
  // The link holds the bare name and the older note holds _1, so 2 is the first free number.
  EXPECT_EQ(path, (folder_ / "a_error_2.txt").string());
  EXPECT_EQ(ReadFile(path), "new note");
  EXPECT_EQ(ReadFile(victim), "keep me");
  EXPECT_EQ(ReadFile(folder_ / "a_error_1.txt"), "older note");
  EXPECT_EQ(Names(folder_), (std::vector<std::string>{"a_error.txt", "a_error_1.txt", "a_error_2.txt", "victim"}));
}

}  // namespace
