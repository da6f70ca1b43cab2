/*
 * Exercises sealing and opening with key files in a temporary system folder, chosen through an
 * environment variable. The first seal of a test makes the key, so tests about a missing, removed
 * or damaged key arrange the file around that moment. Round trips, refusals and eight threads
 * racing for the first key run inside the test process. The last test drops the variable and runs
 * a separate program from two folders, which must agree on one key.
 */
#include "platform/protect/Protect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "testsupport/TestSupport.h"

using namespace platform::protect;
using testsupport::ReadFile;

namespace {

// Each test gets its own system folder, so each starts without a key.
class ProtectTest : public ::testing::Test {
 protected:
  // Only names the "system" folder and does not make it; the first seal has to do that.
  void SetUp() override { ::setenv("QUORBIS_SYSTEM_DIR", (dir_ / "system").c_str(), 1); }
  void TearDown() override { ::unsetenv("QUORBIS_SYSTEM_DIR"); }
  // A failed seal is recorded but does not stop the test; the caller then goes on with an empty
  // string.
  static std::string Protected(std::string_view plain) {
    std::string stored;
    EXPECT_FALSE(ProtectValue(plain, stored));
    return stored;
  }
  // Declared before dir_, which is initialised from it.
  testsupport::TempDir temp_{"protect"};
  const std::filesystem::path dir_ = temp_.path();
};

}  // namespace

TEST_F(ProtectTest, RoundTripCarriesMarkerAndHidesValue) {
  // The last value has a zero byte in the middle and needs its length given, since a plain literal
  // would end at the zero.
  const std::string values[] = {"", "secret", "p\xc3\xa4ssw\xc3\xb6rd", std::string(1000, 'x'), std::string("a\0b", 3)};
  for (const std::string& value : values) {
    const std::string stored = Protected(value);
    EXPECT_TRUE(stored.starts_with("qprot1:")) << stored;
    EXPECT_TRUE(IsProtectedValue(stored));
    // Very short values are left out: an empty string is found in any text, and a few letters
    // could turn up in base64 by chance.
    if (value.size() > 3) {
      EXPECT_EQ(stored.find(value), std::string::npos);
    }
    EXPECT_NE(stored, Protected(value)) << "every protection draws a new nonce";
    // Starts with other content to show that the result replaces the string rather than being
    // added to it.
    std::string plain = "junk";
    EXPECT_FALSE(UnprotectValue(stored, plain));
    EXPECT_EQ(plain, value);
  }
}

TEST_F(ProtectTest, KeyFileIsMadeOnceWithOwnerOnlyMode) {
  const std::filesystem::path key = MachineKeyPath();
  EXPECT_EQ(key, dir_ / "system" / "quorbis-machine.key");
  // Asking for the path alone must not make the key.
  EXPECT_FALSE(std::filesystem::exists(key));
  const std::string stored = Protected("secret");
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  // The mask takes in the set-id and sticky bits as well as the permissions, so the mode must be
  // 0600 and nothing more.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  const std::string bytes = ReadFile(key);
  Protected("other");
  EXPECT_EQ(ReadFile(key), bytes) << "the key is kept once made";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "system"), {}), 1) << "no temporary file left";
}

TEST_F(ProtectTest, PlainValuesFromOlderFilesReadAsTheyStand) {
  // Near misses of the marker: cut short, in capitals, and after a blank. It counts only in its
  // exact spelling at the very start.
  for (const char* value : {"hunter2", "", "qprot", "QPROT1:abc", " qprot1:abc"}) {
    std::string plain;
    EXPECT_FALSE(UnprotectValue(value, plain)) << value;
    EXPECT_EQ(plain, value);
    EXPECT_FALSE(IsProtectedValue(value)) << value;
  }
  EXPECT_FALSE(std::filesystem::exists(MachineKeyPath())) << "reading plain values needs no key";
}

TEST_F(ProtectTest, DamagedValuesAreRefused) {
  const std::string good = Protected("secret");
  std::string flipped = good;
  // Position 20 lies past the 7 characters of the marker, inside the encoded nonce. The text stays
  // valid base64 of the right length, so it passes the format checks and fails only when opened.
  flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
  struct Case {
    std::string stored;
    ProtectError error;
  };
  // "AAAA" is good base64 but decodes to 3 bytes, below the 40 that nonce and tag need. Anything
  // after the complete text, even a blank or a line end, counts as damage.
  const Case cases[] = {
      {"qprot1:", ProtectError::DamagedValue},     {"qprot1:!!!!", ProtectError::DamagedValue},
      {"qprot1:AAAA", ProtectError::DamagedValue}, {good.substr(0, 30), ProtectError::DamagedValue},
      {good + "AAAA", ProtectError::DamagedValue}, {good + " ", ProtectError::DamagedValue},
      {good + "\n", ProtectError::DamagedValue},   {flipped, ProtectError::WrongKey},
  };
  for (const Case& c : cases) {
    std::string plain = "junk";
    EXPECT_EQ(UnprotectValue(c.stored, plain), make_error_code(c.error)) << c.stored;
    EXPECT_EQ(plain, "") << c.stored;
  }
}

TEST_F(ProtectTest, AnotherMachinesKeyOpensNothing) {
  const std::string stored = Protected("secret");
  std::filesystem::remove(MachineKeyPath());
  // Sealing anything makes a new key in place of the removed one. The old value is still well
  // formed, so it gets as far as the key and fails there.
  Protected("new key");
  std::string plain;
  const std::error_code ec = UnprotectValue(stored, plain);
  EXPECT_EQ(ec, make_error_code(ProtectError::WrongKey));
  EXPECT_EQ(ec.message().find("secret"), std::string::npos);
  EXPECT_EQ(plain, "");
}

TEST_F(ProtectTest, DamagedOrUnreachableKeyIsAnErrorAndIsNotReplaced) {
  std::filesystem::create_directories(dir_ / "system");
  // The unnamed stream is closed at the end of the statement, so the five bytes are in the file
  // before the next call reads it.
  std::ofstream(MachineKeyPath()) << "short";
  std::string stored;
  EXPECT_EQ(ProtectValue("secret", stored), make_error_code(ProtectError::KeyUnavailable));
  EXPECT_EQ(stored, "");
  EXPECT_EQ(ReadFile(MachineKeyPath()), "short") << "a damaged key is left for the operator";

  // A plain file where a folder is needed: opening a path below it gives ENOTDIR rather than
  // ENOENT, and no key can be made there.
  std::ofstream(dir_ / "file") << "x";
  ::setenv("QUORBIS_SYSTEM_DIR", (dir_ / "file" / "system").c_str(), 1);
  EXPECT_EQ(ProtectValue("secret", stored), make_error_code(ProtectError::KeyUnavailable));
}

TEST_F(ProtectTest, ProgramsStartingTogetherShareOneKey) {
  constexpr int kThreads = 8;
  // Sized before the threads start, so the elements do not move while each thread writes to its
  // own.
  std::vector<std::string> stored(kThreads);
  {
    // The inner block ends the life of the jthreads, which joins them before the results are read.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&stored, i] { (void)ProtectValue("v" + std::to_string(i), stored[i]); });
  }
  // A thread that sealed with a key of its own, and not the one that reached the disk, would fail
  // here with WrongKey. A failed seal leaves an empty string, which opens as plain text and then
  // fails the comparison.
  for (int i = 0; i < kThreads; ++i) {
    std::string plain;
    EXPECT_FALSE(UnprotectValue(stored[i], plain)) << i;
    EXPECT_EQ(plain, "v" + std::to_string(i));
  }
}

// An installed program finds its key through the installation, so a value
// sealed by a program started in one folder opens in a program started in
// another. The probe is copied into an installation of its own, whose record
// names the system folder; the variable is not set.
TEST_F(ProtectTest, SealedInOneFolderOpensInAnother) {
  namespace fs = std::filesystem;
  const fs::path bin = dir_ / "install" / "bin";
  const fs::path system = dir_ / "install-system";
  fs::create_directories(bin);
  fs::copy_file(QUORBIS_PROTECT_PROBE, bin / "protect_probe");
  // The record that the copied program finds beside itself, naming the system folder.
  testsupport::WriteFile(bin / "system-folder", system.string() + "\n");
  for (const char* folder : {"settings-window", "job-processor"}) fs::create_directories(dir_ / folder);
  // Starts the probe from the given folder with the variable removed from its environment, and
  // returns what it printed. Paths and values are quoted for the shell, as "open sesame" holds a
  // blank.
  const auto run = [&](const char* folder, const std::string& verb, const std::string& value) {
    return testsupport::CaptureShell(
        "cd " + testsupport::ShellQuote((dir_ / folder).string()) + " && env -u QUORBIS_SYSTEM_DIR " +
        testsupport::ShellQuote((bin / "protect_probe").string()) + " " + verb + " " + testsupport::ShellQuote(value));
  };
  const std::string stored = run("settings-window", "seal", "open sesame");
  ASSERT_TRUE(stored.starts_with("qprot1:")) << stored;
  EXPECT_EQ(run("job-processor", "open", stored), "open sesame");
  EXPECT_TRUE(fs::is_regular_file(system / "quorbis-machine.key")) << "the key lies in the recorded folder";
  for (const char* folder : {"settings-window", "job-processor"})
    EXPECT_FALSE(fs::exists(dir_ / folder / "var")) << folder;
}
