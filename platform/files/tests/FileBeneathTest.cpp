#include <fcntl.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/FileBeneath.h"
#include "testsupport/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFile;
using testsupport::WriteFileMakingFolders;

// A shared folder `in` that users write into, and beside it a private folder
// of the account holding a 0600 file no walk from `in` may reach.
class FileBeneathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileMakingFolders(in_ / "hold1" / "doc.txt", "the user's document");
    WriteFileMakingFolders(private_ / "doc.txt", "secret");
    fs::permissions(private_ / "doc.txt", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(private_, fs::perms::owner_all);
  }
  // The private file is still there, unchanged and unmoved.
  void ExpectSecretInPlace() {
    EXPECT_EQ(ReadFile(private_ / "doc.txt"), "secret");
    EXPECT_EQ(fs::status(private_ / "doc.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(private_), fs::directory_iterator()), 1);
  }
  // hold1 renamed away and a link to the private folder put in its place.
  void SwapHoldForLink() {
    fs::rename(in_ / "hold1", in_ / "away");
    fs::create_directory_symlink(private_, in_ / "hold1");
  }
  static std::string ReadHeld(const platform::FileBeneath& held) {
    std::string bytes(64, '\0');
    const ssize_t n = ::pread(held.file.get(), bytes.data(), bytes.size(), 0);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
  }

  testsupport::TempDir tmp_{"filebeneath"};
  fs::path in_ = tmp_ / "in";
  fs::path private_ = tmp_ / "private";
  fs::path out_ = tmp_ / "out";
};

TEST_F(FileBeneathTest, WalkReachesOnlyFilesBelowTheRootWithoutLinks) {
  fs::create_directory_symlink(private_, in_ / "linked");
  fs::create_symlink(private_ / "doc.txt", in_ / "hold1" / "file-link.txt");
  fs::create_directories(in_ / "hold1" / "folder.txt");
  ASSERT_EQ(::mkfifo((in_ / "hold1" / "pipe.txt").c_str(), 0600), 0);
  fs::create_directories(tmp_ / "in2");
  WriteFileMakingFolders(tmp_ / "in2" / "doc.txt", "beside");
  const std::string in = in_.string();
  const struct {
    std::string path;
    std::errc expected;  // std::errc() for success
  } cases[] = {
      {in + "/hold1/doc.txt", std::errc()},
      {in + "//hold1/./doc.txt", std::errc()},
      {in + "/linked/doc.txt", std::errc::too_many_symbolic_link_levels},
      {in + "/hold1/file-link.txt", std::errc::too_many_symbolic_link_levels},
      {in + "/hold1/../../private/doc.txt", std::errc::permission_denied},
      {in + "2/doc.txt", std::errc::permission_denied},
      {"hold1/doc.txt", std::errc::permission_denied},
      {in, std::errc::permission_denied},
      {in + "/", std::errc::invalid_argument},
      {in + "/hold1/folder.txt", std::errc::invalid_argument},
      {in + "/hold1/pipe.txt", std::errc::invalid_argument},
      {in + "/hold1/missing.txt", std::errc::no_such_file_or_directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    platform::FileBeneath held;
    const std::error_code ec = platform::OpenBeneath(in, c.path, held);
    if (c.expected == std::errc()) {
      ASSERT_FALSE(ec) << ec.message();
      EXPECT_EQ(ReadHeld(held), "the user's document");
      EXPECT_EQ(held.name, "doc.txt");
      EXPECT_EQ(held.path, c.path);
    } else {
      EXPECT_EQ(ec, std::make_error_code(c.expected)) << ec.message();
      EXPECT_FALSE(held.file);
    }
  }
  ExpectSecretInPlace();
}

TEST_F(FileBeneathTest, TheRootItselfIsTrustedAsConfigured) {
  fs::create_directory_symlink(in_, tmp_ / "configured");
  platform::FileBeneath held;
  ASSERT_FALSE(platform::OpenBeneath((tmp_ / "configured").string() + "/", (tmp_ / "configured/hold1/doc.txt").string(),
                                     held));
  EXPECT_EQ(ReadHeld(held), "the user's document");
  ASSERT_FALSE(platform::OpenBeneath("/", (in_ / "hold1/doc.txt").string(), held));
  EXPECT_EQ(ReadHeld(held), "the user's document");
}

// A folder on the way opened as a folder without following a link fails
// with "not a directory" when it is a link. The walk looks again to say why;
// a user swapping the folder for a link and back may have put the folder
// back by then, and the walk must still not call the failure anything but
// the link it was. Only a file standing where a folder should is "not a
// directory". The test swaps between the failed open and the look.
TEST_F(FileBeneathTest, AFolderStepThatMetALinkIsALinkWhateverStandsThereNext) {
  const struct {
    const char* name;
    std::function<void()> then;  // what the user does between the open and the look
    std::errc expected;
  } cases[] = {
      {"link stays", [] {}, std::errc::too_many_symbolic_link_levels},
      {"folder back",
       [&] {
         fs::remove(in_ / "hold1");
         fs::rename(in_ / "away", in_ / "hold1");
       },
       std::errc::too_many_symbolic_link_levels},
      {"gone", [&] { fs::remove(in_ / "hold1"); }, std::errc::no_such_file_or_directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SwapHoldForLink();
    const platform::UniqueFd in(::open(in_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(in);
    ASSERT_LT(::openat(in.get(), "hold1", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), 0);
    const int openError = errno;
    ASSERT_EQ(openError, ENOTDIR);
    c.then();
    EXPECT_EQ(platform::FolderStepProblem(in.get(), "hold1", openError), std::make_error_code(c.expected));
    std::error_code ec;
    fs::remove(in_ / "hold1", ec);
    if (fs::exists(in_ / "away")) fs::rename(in_ / "away", in_ / "hold1");
    WriteFileMakingFolders(in_ / "hold1" / "doc.txt", "the user's document");
  }

  // A file where a folder should be.
  WriteFileMakingFolders(in_ / "plain", "a file");
  const platform::UniqueFd in(::open(in_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  platform::FileBeneath held;
  EXPECT_EQ(platform::OpenBeneath(in_.string(), (in_ / "plain/doc.txt").string(), held), std::errc::not_a_directory);
  EXPECT_EQ(platform::FolderStepProblem(in.get(), "plain", ENOTDIR), std::errc::not_a_directory);
  ExpectSecretInPlace();
}

// A walk made for users refuses what one of them could not reach by the
// modes of what it holds: every folder below the root searchable for them,
// the file readable, the owner's bits for its owner alone, else the group's
// for its groups, else the others'. Root reads everything, as for the kernel.
TEST_F(FileBeneathTest, AWalkForUsersRefusesWhatOneOfThemCouldNotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  constexpr uid_t kUser = 65534;
  constexpr gid_t kGroup = 65534;
  if (::getpwuid(kUser) == nullptr) GTEST_SKIP() << "no user 65534";
  const platform::FileReader user = platform::ReaderOfUser(kUser);
  ASSERT_EQ(user.uid, kUser);
  EXPECT_NE(std::find(user.groups.begin(), user.groups.end(), kGroup), user.groups.end());
  EXPECT_TRUE(platform::ReaderOfUser(4000000000u).groups.empty()) << "a user the system does not know has no group";
  const platform::FileReader root = platform::ReaderOfUser(0);

  struct Node {
    uid_t uid;
    gid_t gid;
    mode_t mode;
  };
  const struct {
    const char* name;
    std::vector<Node> folders;  // from the top down, below the root
    Node file;
    bool userMay;
  } cases[] = {
      {"own file", {{0, 0, 0755}}, {kUser, 0, 0600}, true},
      {"another's private file", {{0, 0, 0755}}, {0, 0, 0600}, false},
      {"group may read", {{0, 0, 0755}}, {0, kGroup, 0640}, true},
      {"others may read", {{0, 0, 0755}}, {0, 0, 0604}, true},
      {"owner's bits alone for the owner", {{0, 0, 0755}}, {kUser, kGroup, 0066}, false},
      {"folder of another group", {{0, 0, 0770}}, {0, 0, 0644}, false},
      {"folder the group may search", {{0, kGroup, 0710}}, {0, 0, 0644}, true},
      {"folder listed but not searchable", {{0, 0, 0744}}, {0, 0, 0644}, false},
      {"closed folder deeper down", {{0, 0, 0755}, {0, 0, 0700}}, {0, 0, 0644}, false},
      {"open folders all the way", {{kUser, kGroup, 0700}, {0, 0, 0711}}, {0, 0, 0644}, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path folder = in_ / ("case" + std::to_string(n++));
    std::vector<fs::path> folders;
    for (std::size_t i = 0; i < c.folders.size(); ++i) {
      folder /= "f" + std::to_string(i);
      folders.push_back(folder);
    }
    WriteFileMakingFolders(folder / "doc.txt", "the user's document");
    // Narrowed from the bottom up, so each is still reachable while it is set.
    ASSERT_EQ(::chown((folder / "doc.txt").c_str(), c.file.uid, c.file.gid), 0);
    ASSERT_EQ(::chmod((folder / "doc.txt").c_str(), c.file.mode), 0);
    for (std::size_t i = folders.size(); i-- > 0;) {
      ASSERT_EQ(::chown(folders[i].c_str(), c.folders[i].uid, c.folders[i].gid), 0);
      ASSERT_EQ(::chmod(folders[i].c_str(), c.folders[i].mode), 0);
    }
    const std::string path = (folder / "doc.txt").string();
    const struct {
      std::vector<platform::FileReader> readers;
      bool may;
    } asks[] = {{{user}, c.userMay}, {{root}, true}, {{root, user}, c.userMay}, {{}, true}};
    for (const auto& ask : asks) {
      platform::FileBeneath held;
      const std::error_code ec = platform::OpenBeneath(in_.string(), path, held, ask.readers);
      if (ask.may) {
        ASSERT_FALSE(ec) << ec.message() << " for " << ask.readers.size() << " readers";
        EXPECT_EQ(ReadHeld(held), "the user's document");
      } else {
        EXPECT_EQ(ec, std::errc::operation_not_permitted) << ec.message();
        EXPECT_FALSE(held.file);
      }
    }
  }
}

// What was held is what is moved, copied or removed, whatever is done to the
// path after the walk; a name that stands for another file by then is left.
TEST_F(FileBeneathTest, StepsAfterTheWalkActOnTheHeldFileOnly) {
  fs::create_directories(out_);
  enum class Step { kMove, kCopy, kRemove };
  for (const Step step : {Step::kMove, Step::kCopy, Step::kRemove}) {
    SCOPED_TRACE(static_cast<int>(step));
    platform::FileBeneath held;
    ASSERT_FALSE(platform::OpenBeneath(in_.string(), (in_ / "hold1/doc.txt").string(), held));
    SwapHoldForLink();
    std::string done;
    std::error_code ec;
    if (step == Step::kMove) ec = platform::MoveBeneathToUniqueFile(held, out_.string(), "doc", ".txt", {}, done);
    if (step == Step::kCopy) ec = platform::CopyBeneathToUniqueFile(held, out_.string(), "doc", ".txt", {}, done);
    if (step == Step::kRemove) ec = platform::RemoveBeneath(held);
    ASSERT_FALSE(ec) << ec.message();
    if (step != Step::kRemove) {
      EXPECT_EQ(ReadFile(done), "the user's document");
    }
    EXPECT_EQ(fs::exists(in_ / "away/doc.txt"), step == Step::kCopy);
    ExpectSecretInPlace();
    fs::remove(in_ / "hold1");
    fs::remove_all(in_ / "away");
    fs::remove_all(out_);
    fs::create_directories(out_);
    WriteFileMakingFolders(in_ / "hold1" / "doc.txt", "the user's document");
  }

  // The name now stands for another file: neither is moved nor removed.
  platform::FileBeneath held;
  ASSERT_FALSE(platform::OpenBeneath(in_.string(), (in_ / "hold1/doc.txt").string(), held));
  fs::rename(in_ / "hold1/doc.txt", in_ / "hold1/kept.txt");
  fs::create_symlink(private_ / "doc.txt", in_ / "hold1/doc.txt");
  std::string done;
  EXPECT_EQ(platform::MoveBeneathToUniqueFile(held, out_.string(), "doc", ".txt", {}, done),
            std::errc::no_such_file_or_directory);
  EXPECT_EQ(platform::RemoveBeneath(held), std::errc::no_such_file_or_directory);
  EXPECT_TRUE(fs::is_symlink(in_ / "hold1/doc.txt"));
  EXPECT_TRUE(fs::is_empty(out_));
  ExpectSecretInPlace();
}

// On another file system the move is a copy of the held descriptor; the name
// then goes from the held folder, not through the path.
TEST_F(FileBeneathTest, MoveToAnotherFileSystemCopiesTheHeldFile) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  std::string pattern = "/dev/shm/filebeneath-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  struct Gone {
    fs::path path;
    ~Gone() { fs::remove_all(path); }
  } other{pattern};
  struct stat a {}, b {};
  if (::stat(other.path.c_str(), &a) != 0 || ::stat(in_.c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "same file system";
  platform::FileBeneath held;
  ASSERT_FALSE(platform::OpenBeneath(in_.string(), (in_ / "hold1/doc.txt").string(), held));
  SwapHoldForLink();
  std::string done;
  ASSERT_FALSE(platform::MoveBeneathToUniqueFile(held, other.path.string(), "doc", ".txt", {}, done));
  EXPECT_EQ(ReadFile(done), "the user's document");
  EXPECT_FALSE(fs::exists(in_ / "away/doc.txt"));
  ExpectSecretInPlace();
}

// A result folder below a shared one is walked to, made where missing, and
// written in through what the walk holds: a part that is or becomes a link
// leads nowhere, and the private folder never gets a file.
TEST_F(FileBeneathTest, FolderWalkMakesMissingPartsAndNeverFollowsALink) {
  fs::create_directory_symlink(private_, in_ / "linked");
  WriteFileMakingFolders(in_ / "plain.txt", "a file");
  const std::string in = in_.string();
  const struct {
    std::string path;
    platform::MissingFolders missing;
    std::errc expected;
  } cases[] = {
      {in, platform::MissingFolders::kRefuse, std::errc()},
      {in + "/hold1", platform::MissingFolders::kRefuse, std::errc()},
      {in + "/new/deeper/", platform::MissingFolders::kMake, std::errc()},
      {in + "/other/deeper", platform::MissingFolders::kRefuse, std::errc::no_such_file_or_directory},
      {in + "/linked", platform::MissingFolders::kMake, std::errc::too_many_symbolic_link_levels},
      {in + "/linked/made", platform::MissingFolders::kMake, std::errc::too_many_symbolic_link_levels},
      {in + "/plain.txt/made", platform::MissingFolders::kMake, std::errc::not_a_directory},
      {in + "/../private", platform::MissingFolders::kMake, std::errc::permission_denied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    platform::UniqueFd folder;
    const std::error_code ec = platform::OpenFolderBeneath(in, c.path, c.missing, folder);
    if (c.expected == std::errc()) {
      ASSERT_FALSE(ec) << ec.message();
      EXPECT_FALSE(platform::ReplaceFileContentsIn(folder.get(), "result.txt", "made"));
      EXPECT_EQ(ReadFile(fs::path(c.path) / "result.txt"), "made");
    } else {
      EXPECT_EQ(ec, std::make_error_code(c.expected)) << ec.message();
      EXPECT_FALSE(folder);
    }
  }
  EXPECT_FALSE(fs::exists(in_ / "other"));
  EXPECT_FALSE(fs::exists(in_ / "plain.txt"/ "made"));
  ExpectSecretInPlace();
}

TEST_F(FileBeneathTest, FilesGoIntoTheHeldFolderWhateverBecomesOfItsPath) {
  const std::string hold = (in_ / "hold1").string();
  platform::UniqueFd folder;
  ASSERT_FALSE(platform::OpenFolderBeneath(in_.string(), hold, platform::MissingFolders::kRefuse, folder));
  ASSERT_FALSE(platform::FolderStillBeneath(in_.string(), hold, folder));
  platform::PendingFile pending;
  ASSERT_FALSE(pending.OpenIn(folder.get(), "doc.txt", 0600));
  ASSERT_FALSE(pending.Write("replaced"));
  SwapHoldForLink();
  EXPECT_EQ(platform::FolderStillBeneath(in_.string(), hold, folder), std::errc::too_many_symbolic_link_levels);
  ASSERT_FALSE(pending.Commit());
  std::string unique;
  ASSERT_FALSE(platform::WriteUniqueFileIn(folder.get(), "doc", ".txt", {}, "second", unique));
  EXPECT_EQ(unique, "doc_0.txt");
  EXPECT_EQ(ReadFile(in_ / "away/doc.txt"), "replaced");
  EXPECT_EQ(fs::status(in_ / "away/doc.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadFile(in_ / "away/doc_0.txt"), "second");
  // A link at the note's name is left as it is, not written through.
  fs::create_symlink(private_ / "doc.txt", in_ / "away/note.txt");
  EXPECT_EQ(platform::ReplaceFileContentsIn(folder.get(), "note.txt", "note"), std::errc::file_exists);
  ExpectSecretInPlace();
  fs::remove(in_ / "hold1");
  fs::rename(in_ / "away", tmp_ / "elsewhere");
  EXPECT_EQ(platform::FolderStillBeneath(in_.string(), hold, folder), std::errc::no_such_file_or_directory);
}

}  // namespace
