/*
 * Checks how a probe tells a finished file from one that is still open or changing, and how it
 * reports missing and non-regular paths. The parameterised tests run in both modes, once where the
 * probe may take a lease and once where it must compare two looks, so their expectations hold
 * either way. The tests outside the fixture cover what one of the two ways alone can see. Both
 * looks must go through the same probe object, because the second is compared with what the first
 * one remembered.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/UniqueFd.h"
#include "platform/files/FileInUse.h"
#include "testsupport/TestSupport.h"

namespace fs = std::filesystem;
using platform::FileInUseProbe;
using platform::FileReadiness;

namespace {

class FileInUseTest : public ::testing::TestWithParam<FileInUseProbe::Mode> {
 protected:
  std::string Make(const std::string& name, const std::string& bytes) {
    const std::string path = (folder_ / name).string();
    testsupport::WriteFile(path, bytes);
    return path;
  }
  // Looks until the answer settles: the fallback (chosen, or forced by a
  // file system without leases) needs a second look.
  platform::FileProbeResult Settled(FileInUseProbe& probe, const std::string& path) {
    auto result = probe.Probe(path);
    // Only an InUse answer leads to a second look, so a probe that says Ready at once is asked
    // just once.
    if (result.state == FileReadiness::InUse) result = probe.Probe(path);
    return result;
  }

  // Must stay above folder_, whose initialiser reads its path; members are constructed in the
  // order they are declared.
  testsupport::TempDir tmp_{"inuse"};
  fs::path folder_ = tmp_.path();
};

TEST_P(FileInUseTest, ClosedFileIsReadyWithItsSize) {
  FileInUseProbe probe(GetParam());
  const auto path = Make("a.pdf", std::string(1234, 'x'));
  const auto result = Settled(probe, path);
  EXPECT_EQ(result.state, FileReadiness::Ready);
  EXPECT_EQ(result.size, 1234u);
  EXPECT_EQ(probe.WatchedCount(), 0u) << "a ready file is not remembered";
}

// Steps a child process through three writes and looks after each one, while the child still holds
// its descriptor.
TEST_P(FileInUseTest, FileBeingWrittenWaitsUntilTheWriterCloses) {
  FileInUseProbe probe(GetParam());
  const auto path = Make("b.pdf", "");
  // Another process writes the file in steps, as a slow copy does, and says
  // when each step is written.
  int toChild[2], fromChild[2];
  // One pipe carries the orders and the other the acknowledgements, so a look never races with a
  // write.
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t child = ::fork();
  // The child closes its copy of the order pipe's write end; otherwise its read would never see
  // the end of input when the parent closes its own. It leaves through _exit so that the test
  // program's cleanup does not run a second time.
  if (child == 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    char step = 0;
    while (::read(toChild[0], &step, 1) == 1 && step == 'w') {
      (void)!::write(fd, "data", 4);
      (void)!::write(fromChild[1], "k", 1);
    }
    ::close(fd);
    ::_exit(0);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  char ack = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(::write(toChild[1], "w", 1), 1);
    // Blocks until this step is written, so the file holds 4, 8 and then 12 bytes at the three
    // looks.
    ASSERT_EQ(::read(fromChild[0], &ack, 1), 1);
    ::usleep(5000);  // the fallback compares times, which move in coarse steps
    EXPECT_EQ(probe.Probe(path).state, FileReadiness::InUse) << "look " << i;
  }
  ::close(toChild[1]);
  ::close(fromChild[0]);
  int status = 0;
  // Once the child has been waited for, the kernel has closed its descriptors and nothing holds
  // the file.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const auto result = Settled(probe, path);
  EXPECT_EQ(result.state, FileReadiness::Ready);
  EXPECT_EQ(result.size, 12u);
}

TEST_P(FileInUseTest, MissingAndNonRegularEntries) {
  FileInUseProbe probe(GetParam());
  EXPECT_EQ(probe.Probe((folder_ / "gone.pdf").string()).state, FileReadiness::Missing);
  EXPECT_EQ(probe.Probe((folder_ / "no-folder" / "x.pdf").string()).state, FileReadiness::Missing);
  const auto fifo = (folder_ / "pipe.pdf").string();
  // Opening a FIFO for reading without O_NONBLOCK waits for a writer, so a probe that did this
  // would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(probe.Probe(fifo).state, FileReadiness::NotRegular) << "a pipe must not block the probe";
  fs::create_directory(folder_ / "sub.pdf");
  EXPECT_EQ(probe.Probe((folder_ / "sub.pdf").string()).state, FileReadiness::NotRegular);
  // A link to a readable file elsewhere must not smuggle that file into a job.
  fs::create_directory(folder_ / "elsewhere");
  { std::ofstream(folder_ / "elsewhere" / "secret.pdf") << "%PDF-1.4"; }
  fs::create_symlink(folder_ / "elsewhere" / "secret.pdf", folder_ / "link.pdf");
  // The target is a regular file, so only a check of the link itself can give this answer.
  EXPECT_EQ(probe.Probe((folder_ / "link.pdf").string()).state, FileReadiness::NotRegular);
}

INSTANTIATE_TEST_SUITE_P(Modes, FileInUseTest,
                         ::testing::Values(FileInUseProbe::Mode::Auto, FileInUseProbe::Mode::StableOnly),
                         [](const auto& info) {
                           // The text becomes part of the test name, where gtest accepts only
                           // letters, digits and underscores.
                           return info.param == FileInUseProbe::Mode::Auto ? std::string("Lease")
                                                                           : std::string("StableLook");
                         });

// The lease sees any other open descriptor, a reader's too; the fallback sees
// only changes, so it is told apart here.
TEST(FileInUseLeaseTest, ReaderHoldingTheFileCountsAsInUse) {
  const testsupport::TempDir tmp("inuse");
  const fs::path& folder = tmp.path();
  const auto path = (folder / "r.pdf").string();
  std::ofstream(path) << "x";
  FileInUseProbe probe;
  {
    // Tries a lease directly to learn whether this file system grants one. The block ends before
    // the probe looks, because this descriptor would itself count as another opener.
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY));
    if (::fcntl(fd.get(), F_SETLEASE, F_WRLCK) != 0) GTEST_SKIP() << "no write leases here";
  }
  platform::UniqueFd reader(::open(path.c_str(), O_RDONLY));
  EXPECT_EQ(probe.Probe(path).state, FileReadiness::InUse);
  reader.Reset();
  EXPECT_EQ(probe.Probe(path).state, FileReadiness::Ready);
}

// A file that changes between two looks of the fallback is looked at again.
TEST(FileInUseStableTest, ChangeBetweenLooksKeepsTheFileWaiting) {
  const testsupport::TempDir tmp("inuse");
  const fs::path& folder = tmp.path();
  const auto path = (folder / "s.pdf").string();
  std::ofstream(path) << "x";
  FileInUseProbe probe(FileInUseProbe::Mode::StableOnly);
  // The first look has nothing to compare with, so it answers InUse although nobody holds the
  // file.
  EXPECT_EQ(probe.Probe(path).state, FileReadiness::InUse);
  // Grows the file from 1 to 5 bytes, so the change shows in the size however coarse the file
  // times are.
  std::ofstream(path, std::ios::app) << "more";
  EXPECT_EQ(probe.Probe(path).state, FileReadiness::InUse);
  const auto result = probe.Probe(path);
  EXPECT_EQ(result.state, FileReadiness::Ready);
  EXPECT_EQ(result.size, 5u);
}

TEST(FileInUseStableTest, FileThatVanishesIsForgotten) {
  const testsupport::TempDir tmp("inuse");
  const fs::path& folder = tmp.path();
  const auto path = (folder / "c.doc").string();
  std::ofstream(path) << "abc";
  FileInUseProbe probe(FileInUseProbe::Mode::StableOnly);
  EXPECT_EQ(probe.Probe(path).state, FileReadiness::InUse);
  EXPECT_EQ(probe.WatchedCount(), 1u);
  fs::remove(path);
  // The remembered look goes with the file: when the same name is created again below, it starts
  // with InUse.
  EXPECT_EQ(probe.Probe(path).state, FileReadiness::Missing);
  EXPECT_EQ(probe.WatchedCount(), 0u);
  // Files the caller stopped asking about are dropped on request.
  std::ofstream(path) << "abc";
  const auto other = (folder / "d.doc").string();
  std::ofstream(other) << "d";
  EXPECT_EQ(probe.Probe(path).state, FileReadiness::InUse);
  EXPECT_EQ(probe.Probe(other).state, FileReadiness::InUse);
  // The first look at the other file is kept, which is why its next probe can answer Ready
  // straight away.
  probe.ForgetAllExcept({other});
  EXPECT_EQ(probe.WatchedCount(), 1u);
  EXPECT_EQ(probe.Probe(other).state, FileReadiness::Ready);
}

}  // namespace
