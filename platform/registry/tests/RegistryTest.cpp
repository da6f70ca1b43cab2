/*
 * Tests the registry through RegistryKey and the real files, and the parser directly through
 * RegistryStore. The fixture points the system folder at a temporary directory, so each of its
 * tests begins without a store. The tests cover case-blind lookup, typed values, escaping,
 * deletion, damaged files and two writers working beside a reader. Calls that return an error_code
 * are wrapped in ASSERT_FALSE or EXPECT_FALSE when they must succeed, since an error_code is true
 * when it holds an error.
 */
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "testsupport/TestSupport.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Has four components, so creating it in an empty store also exercises the creation of missing
// parents.
constexpr const char* kHeartbeat = "Software\\Corvanti Inc.\\Quorbis\\Quorbis";

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("QUORBIS_SYSTEM_DIR", dir_.c_str(), 1); }
  void TearDown() override { unsetenv("QUORBIS_SYSTEM_DIR"); }
  static RegistryKey MustCreate(RegRoot root, std::string_view path) {
    std::error_code ec;
    auto key = RegistryKey::Create(root, path, ec);
    EXPECT_FALSE(ec) << ec.message();
    return *key;
  }
  static std::string FileText(RegRoot root) { return testsupport::ReadFile(RegistryFile(root)); }

  // Must stay declared before dir_, whose initializer reads its path.
  testsupport::TempDir temp_{"registry"};
  const fs::path dir_ = temp_.path();
};

TEST_F(RegistryTest, KeysOpenWithoutCaseAndKeepTheirSpelling) {
  std::error_code ec;
  EXPECT_FALSE(RegistryKey::Open(RegRoot::kLocalMachine, kHeartbeat, ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);

  MustCreate(RegRoot::kLocalMachine, kHeartbeat);
  // Differs from the created path in case and has a trailing "\"; the handle must still report the
  // spelling used at creation.
  const auto key = RegistryKey::Open(RegRoot::kLocalMachine, "SOFTWARE\\corvanti inc.\\QUORBIS\\quorbis\\", ec);
  ASSERT_TRUE(key) << ec.message();
  EXPECT_EQ(key->Path(), kHeartbeat);
  EXPECT_TRUE(RegistryKey::Open(RegRoot::kLocalMachine, "Software\\Corvanti Inc.", ec)) << "parents exist too";
  EXPECT_FALSE(RegistryKey::Open(RegRoot::kCurrentUser, kHeartbeat, ec)) << "roots are separate";
  EXPECT_FALSE(RegistryKey::Open(RegRoot::kLocalMachine, "Software\\\\Corvanti Inc.", ec));
  EXPECT_EQ(ec, std::errc::invalid_argument);
  EXPECT_TRUE(fs::exists(dir_ / "registry" / "HKLM.reg"));
}

TEST_F(RegistryTest, HeartbeatSubkeyDefaultsAndTypedValues) {
  const RegistryKey key = MustCreate(RegRoot::kLocalMachine, kHeartbeat);
  ASSERT_FALSE(key.SetSubKeyDefault("Running", "/opt/quorbis/quorbis"));
  ASSERT_FALSE(key.SetSubKeyDefault("ProcessID", "4242"));
  // Addresses the "Running" subkey made above. The value is replaced and no third subkey appears,
  // so SubKeys lists two names in their first spelling, sorted and not in order of creation.
  ASSERT_FALSE(key.SetSubKeyDefault("running", "-1"));
  EXPECT_EQ(key.GetSubKeyDefault("RUNNING"), "-1");
  EXPECT_EQ(key.GetSubKeyDefault("Timer"), std::nullopt);
  EXPECT_EQ(key.SubKeys(), (std::vector<std::string>{"ProcessID", "Running"}));

  const RegistryKey brevane = MustCreate(RegRoot::kCurrentUser, "Software\\Corvanti Inc.\\Brevane PDF");
  ASSERT_FALSE(brevane.SetString("PDFOutputPath", "/home/u/PDF"));
  ASSERT_FALSE(brevane.SetDword("ShowBrevaneBarWord", 1));
  ASSERT_FALSE(brevane.SetString("", "default"));
  EXPECT_EQ(brevane.GetString("pdfoutputpath"), "/home/u/PDF");
  EXPECT_EQ(brevane.GetDword("ShowBrevaneBarWord"), 1u);
  EXPECT_EQ(brevane.GetString("ShowBrevaneBarWord"), std::nullopt) << "a DWORD is no string";
  EXPECT_EQ(brevane.GetDword("PDFOutputPath"), std::nullopt);
  // 0xFFFFFFFF is the largest DWORD; it shows that the number survives its trip through decimal
  // text without a sign or a cut.
  ASSERT_FALSE(brevane.SetDword("PDFOutputPath", 0xFFFFFFFFu));
  EXPECT_EQ(brevane.GetDword("PDFOutputPath"), 0xFFFFFFFFu) << "a write may change the type";
  // Three names were set, one of them twice. The rewrite as a DWORD must leave PDFOutputPath in
  // first place, neither appended again nor moved behind the default value.
  const auto values = brevane.Values();
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].name, "PDFOutputPath");
  EXPECT_EQ(values[1].name, "ShowBrevaneBarWord");
  EXPECT_EQ(values[2].name, "");
}

TEST_F(RegistryTest, AnyBytesSurviveTheFile) {
  // The tab and the line feed belong to the first component; only the "\" separates, so this makes
  // a key and one subkey.
  const RegistryKey key = MustCreate(RegRoot::kCurrentUser, "Odd\tkey\nname\\sub key");
  // The text with the embedded NUL needs an explicit length, or it would end after "nul". Its
  // seven written bytes and the literal's terminator make 8. The last text imitates whole store
  // lines and would add a key and a value if it were written unescaped.
  const std::string values[] = {"",
                                "line\r\nnext",
                                "tab\there",
                                "back\\slash\\\\",
                                std::string("nul\0x\x01\x7f", 8),
                                "Gr\xC3\xBC\xC3\x9F",
                                "K\tfake\nS\tinjected\tline"};
  // The value names carry a line feed and a "\" too, so the name field is tested along with the
  // text.
  for (size_t i = 0; i < std::size(values); ++i)
    ASSERT_FALSE(key.SetString("v" + std::to_string(i) + "\n\\", values[i]));
  std::error_code ec;
  const auto reopened = RegistryKey::Open(RegRoot::kCurrentUser, "odd\tKEY\nname\\SUB KEY", ec);
  ASSERT_TRUE(reopened) << ec.message();
  for (size_t i = 0; i < std::size(values); ++i)
    EXPECT_EQ(reopened->GetString("v" + std::to_string(i) + "\n\\"), values[i]) << i;
  EXPECT_EQ(reopened->Values().size(), std::size(values)) << "no value injected by a crafted text";
}

TEST_F(RegistryTest, DeletingValuesAndKeys) {
  const RegistryKey ports = MustCreate(RegRoot::kLocalMachine, "Monitors\\Corvanti Monitor\\Ports");
  // Creates "VEXELPORT:" on its way, which gives Ports a subkey that has a subkey of its own.
  MustCreate(RegRoot::kLocalMachine, "Monitors\\Corvanti Monitor\\Ports\\VEXELPORT:\\Settings");
  ASSERT_FALSE(ports.SetString("Timeout", "30"));
  EXPECT_FALSE(ports.DeleteValue("TIMEOUT"));
  EXPECT_EQ(ports.DeleteValue("Timeout"), std::errc::no_such_file_or_directory);

  // Refused because of Settings below it; the recursive call on the next line removes both,
  // whatever the case of the name.
  EXPECT_EQ(ports.DeleteSubKey("VEXELPORT:"), std::errc::directory_not_empty);
  EXPECT_FALSE(ports.DeleteSubKey("vexelport:", true));
  EXPECT_TRUE(ports.SubKeys().empty());
  EXPECT_EQ(ports.DeleteSubKey("VEXELPORT:"), std::errc::no_such_file_or_directory);

  std::error_code ec;
  const auto monitor = RegistryKey::Open(RegRoot::kLocalMachine, "Monitors\\Corvanti Monitor", ec);
  ASSERT_TRUE(monitor);
  // Succeeds without the recursive flag because Ports has no subkeys left.
  ASSERT_FALSE(monitor->DeleteSubKey("Ports"));
  // The handle holds just a root and a path, so it outlives its key and has to notice the deletion
  // at its next use.
  EXPECT_FALSE(ports.Exists());
  EXPECT_EQ(ports.SetString("x", "y"), std::errc::no_such_file_or_directory) << "a deleted key takes no values";
}

TEST_F(RegistryTest, DamagedStoreIsReportedNotOverwritten) {
  fs::create_directories(dir_ / "registry");
  // The header and the K line are valid, but the unknown Z makes the whole text unusable. Opening
  // "A" must fail although its line can be read, and Create must not replace the file with a fresh
  // store.
  std::ofstream(RegistryFile(RegRoot::kLocalMachine), std::ios::binary) << "QUORBIS-REGISTRY 1\nK\tA\nZ\tjunk\n";
  std::error_code ec;
  EXPECT_FALSE(RegistryKey::Open(RegRoot::kLocalMachine, "A", ec));
  EXPECT_EQ(ec, std::errc::illegal_byte_sequence);
  EXPECT_FALSE(RegistryKey::Create(RegRoot::kLocalMachine, "B", ec));
  EXPECT_EQ(ec, std::errc::illegal_byte_sequence);
  EXPECT_EQ(FileText(RegRoot::kLocalMachine), "QUORBIS-REGISTRY 1\nK\tA\nZ\tjunk\n");
}

TEST(RegistryStore, ParseRejectsMalformedText) {
  // Each text breaks one rule. 4294967296 is one more than a DWORD holds, and "\x4" lacks its
  // second digit. The path line reaches the parser as a, four backslashes, b, which unescapes to a
  // doubled separator. In the last text "n" and "N" are the same name.
  const char* bad[] = {"junk\n",
                       "QUORBIS-REGISTRY 1\nK\tA",         // cut short
                       "QUORBIS-REGISTRY 1\nD\tn\t12x\n",  // not a number
                       "QUORBIS-REGISTRY 1\nD\tn\t4294967296\n",
                       "QUORBIS-REGISTRY 1\nS\tn\tbad\\q\n",  // unknown escape
                       "QUORBIS-REGISTRY 1\nS\tn\t\\x4\n",
                       "QUORBIS-REGISTRY 1\nK\ta\\\\\\\\b\n",  // empty component
                       "QUORBIS-REGISTRY 1\nS\tn\ta\nS\tN\tb\n"};
  for (const char* text : bad) EXPECT_FALSE(RegistryStore::Parse(text)) << text;
  EXPECT_TRUE(RegistryStore::Parse(""));
  // The S line comes before any K line and has an empty name, so it sets the root's default value.
  // The K line names a\b, and its parent "a" must come into being with it.
  const auto good = RegistryStore::Parse("QUORBIS-REGISTRY 1\nS\t\troot default\nK\ta\\\\b\nD\tn\t7\n");
  ASSERT_TRUE(good);
  ASSERT_TRUE(good->Find("A\\B"));
  EXPECT_EQ(good->Children("a"), std::vector<std::string>{"b"});
}

// One process keeps rewriting the heartbeat minute, another adds values to a
// key of its own, and this process reads both all the while: every read sees
// a whole store and nothing written is lost.
TEST_F(RegistryTest, ProcessesShareTheStore) {
  constexpr int kWrites = 120;
  const RegistryKey heartbeat = MustCreate(RegRoot::kLocalMachine, kHeartbeat);
  ASSERT_FALSE(heartbeat.SetSubKeyDefault("Timer", "0"));
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      std::error_code ec;
      // The minute only grows, so the reader can tell a stale or lost write by a number that goes
      // down.
      for (int i = 1; i <= kWrites; ++i) {
        if (c == 0) {
          if (heartbeat.SetSubKeyDefault("Timer", std::to_string(i))) _exit(2);
        } else {
          const auto key = RegistryKey::Create(RegRoot::kLocalMachine, "Software\\Other", ec);
          if (!key || key->SetDword("n" + std::to_string(i), static_cast<uint32_t>(i))) _exit(3);
        }
      }
      // Without _exit the child would go on into the parent's part of the test and the fixture's
      // teardown, which removes the shared setting and directory.
      _exit(0);
    }
  }
  int lastTimer = 0;
  int badReads = 0;
  for (int polls = 0; polls < 5000; ++polls) {
    const auto timer = heartbeat.GetSubKeyDefault("Timer");
    // A missing value counts as -1, below the starting 0, so a read that finds no store or no key
    // is counted as bad too.
    const int now = timer ? std::atoi(timer->c_str()) : -1;
    if (now < lastTimer) ++badReads;
    lastTimer = std::max(lastTimer, now);
    int status = 0;
    if (waitpid(children[0], &status, WNOHANG) != 0 && waitpid(children[1], &status, WNOHANG) != 0) break;
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(badReads, 0);
  EXPECT_EQ(heartbeat.GetSubKeyDefault("Timer"), std::to_string(kWrites));
  std::error_code ec;
  const auto other = RegistryKey::Open(RegRoot::kLocalMachine, "software\\other", ec);
  ASSERT_TRUE(other);
  // Both children rewrite the same file, so a write based on an outdated copy would drop some of
  // the 120 values here or set the timer back.
  EXPECT_EQ(other->Values().size(), static_cast<size_t>(kWrites));
  for (int i = 1; i <= kWrites; ++i) EXPECT_EQ(other->GetDword("N" + std::to_string(i)), static_cast<uint32_t>(i));
}

}  // namespace
