/*
 * Checks the helpers for command lines, paths, units, number limits, temporary files, programs and
 * user folders. Pure functions run through tables of input and expected result, while the others
 * work on real files in the fixture's temporary folder. Several helpers change their argument in
 * place, so the loops give them a fresh copy for each row. Tests that need a second process start
 * /bin/sh and use its files or exit code to see what happened.
 */
#include "pdfsettings/FileHelpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pdfsettings/tests/PdfSettingsTestSupport.h"

namespace pdfsettings::testing {
namespace {

namespace fs = std::filesystem;

class FileHelpersTest : public PdfSettingsTest {};

TEST_F(FileHelpersTest, CommandLinesSplitIntoArguments) {
  struct Row {
    const char* line;
    std::vector<std::string> args;
  };
  // Blanks, tabs and line ends separate arguments outside quotes. Quotes are dropped and may open
  // in mid-word, an empty pair gives an empty argument, and a missing closing quote runs to the
  // end. A backslash is an ordinary character and does not protect the quote after it.
  const Row rows[] = {
      {"", {}},
      {" \t\r\n", {}},
      {"\"C:\\Program Files\\vexelPrn.exe\" CallByMonitor", {"C:\\Program Files\\vexelPrn.exe", "CallByMonitor"}},
      {"a  b\tc\nd\re", {"a", "b", "c", "d", "e"}},
      {"pre\"quoted part\"post x", {"prequoted partpost", "x"}},
      {"\"\" x", {"", "x"}},
      {"\"unterminated stretch", {"unterminated stretch"}},
      {"back\\\"slash\"", {"back\\slash"}},
      {"  lead trail  ", {"lead", "trail"}},
  };
  for (const Row& row : rows) EXPECT_EQ(CommandLineToArgvA(row.line), row.args) << row.line;
}

TEST_F(FileHelpersTest, BareFileNames) {
  struct Row {
    const char* path;
    const char* name;
  };
  // Both slash kinds end a folder, and only the part after the last dot is cut. Characters unfit
  // for file names, control characters included, become underscores; names made of dots alone end
  // up empty.
  const Row rows[] = {
      {"/home/u/report.final.doc", "report.final"},
      {"C:\\Users\\u\\Letter.docx", "Letter"},
      {"noext", "noext"},
      {"a:b?c*d<e>f\"g'h.txt", "a_b_c_d_e_f_g_h"},
      {"line\nbreak\x01.txt", "line_break_"},
      {"dir/..", ""},
      {"...", ""},
      {"/folder.with.dots/name", "name"},
  };
  for (const Row& row : rows) {
    std::string path = row.path;
    GetFileNameNoEXTNoPath(path);
    EXPECT_EQ(path, row.name) << row.path;
  }
}

TEST_F(FileHelpersTest, FolderOfAPath) {
  struct Row {
    const char* path;
    const char* folder;
  };
  // Without a slash the text stays as it was, and a file directly under the root gives an empty
  // folder, not "/".
  for (const Row& row : {Row{"/a/b/c.pdf", "/a/b"}, Row{"c.pdf", "c.pdf"}, Row{"/c.pdf", ""}}) {
    std::string path = row.path;
    GetFilePathFromString(path);
    EXPECT_EQ(path, row.folder) << row.path;
  }
}

TEST_F(FileHelpersTest, AutoFileNamesSkipEveryTakenName) {
  const fs::path dir = temp_.path() / "a";
  fs::create_directories(dir);
  std::string path = (dir / "doc.pdf").string();
  EXPECT_TRUE(GetAutoFileName(path));
  EXPECT_EQ(path, (dir / "doc.pdf").string()) << "a free name stays";

  testsupport::WriteFile(dir / "doc.pdf", "");
  testsupport::WriteFile(dir / "doc1.pdf", "");
  // An existence test that follows links would call this name free, and writing to it would then
  // create the link's target.
  fs::create_symlink(dir / "nowhere", dir / "doc2.pdf");
  // path still ends in doc.pdf from the first call; doc, doc1 and doc2 are taken, so the count
  // stops at 3.
  EXPECT_TRUE(GetAutoFileName(path));
  EXPECT_EQ(path, (dir / "doc3.pdf").string()) << "a dangling link is a taken name too";

  testsupport::WriteFile(dir / "scan.PS", "");
  path = (dir / "scan.PS").string();
  EXPECT_TRUE(GetAutoFileName(path));
  // The number goes on because scan.PS is taken, and the result always gets the extension .pdf,
  // whatever the given name had.
  EXPECT_EQ(path, (dir / "scan1.pdf").string());
}

TEST_F(FileHelpersTest, FoldersAreCreatedFromTheRootOnly) {
  const fs::path deep = temp_.path() / "x" / "y" / "z";
  EXPECT_EQ(CreateDirRecursively(deep.string()), 1);
  EXPECT_TRUE(IfDirExist(deep.string()));
  EXPECT_EQ(CreateDirRecursively(deep.string()), 1) << "existing folders are fine";
  // A path that does not start at the root is refused, and nothing may appear in the current
  // folder.
  EXPECT_EQ(CreateDirRecursively("abc"), 0);
  EXPECT_FALSE(fs::exists("abc"));
  EXPECT_EQ(CreateDirRecursively(""), 0);

  testsupport::WriteFile(temp_.path() / "file", "");
  // A plain file stands where a parent folder is needed, so creation cannot succeed.
  EXPECT_EQ(CreateDirRecursively((temp_.path() / "file" / "sub").string()), 0) << "a failure is reported";
  EXPECT_FALSE(IfDirExist((temp_.path() / "file").string()));
  EXPECT_FALSE(IfDirExist((temp_.path() / "missing").string()));
}

TEST_F(FileHelpersTest, UnitConversions) {
  struct Row {
    int from, to;
    double w, h, outW, outH;
  };
  // Unit 0 is inches, 1 millimetres and 2 points: 8.5 x 72 = 612 and 210 / 25.4 x 72 = 595.2756.
  // Equal or unknown units (3, -1) leave both values unchanged.
  const Row rows[] = {
      {0, 2, 8.5, 11, 612, 792}, {0, 1, 1, 2, 25.4, 50.8},
      {1, 0, 25.4, 254, 1, 10},  {1, 2, 210, 297, 595.2756, 841.8898},
      {2, 0, 72, 144, 1, 2},     {2, 1, 72, 720, 25.4, 254},
      {1, 1, 3, 4, 3, 4},        {3, 0, 3, 4, 3, 4},
      {0, -1, 3, 4, 3, 4},
  };
  for (const Row& row : rows) {
    double w = row.w, h = row.h;
    ConvertUnits(row.from, row.to, &w, &h);
    EXPECT_NEAR(w, row.outW, 1e-4) << row.from << "->" << row.to;
    EXPECT_NEAR(h, row.outH, 1e-4) << row.from << "->" << row.to;
  }
}

TEST_F(FileHelpersTest, ClampingNumbersAndEditTexts) {
  struct Row {
    const char* text;
    const char* clamped;
  };
  // The limits are passed as maximum, then minimum. A leading number counts (" 7px" gives 7), text
  // without one ends at the minimum 1, and a number too large for an int ends at the maximum 100.
  const Row rows[] = {{"50", "50"}, {"0", "1"},    {"101", "100"}, {"", "1"},
                      {"abc", "1"}, {" 7px", "7"}, {"-20", "1"},   {"99999999999999999999", "100"}};
  for (const Row& row : rows) EXPECT_EQ(ClampEditNumber(row.text, 100, 1), row.clamped) << row.text;

  int value = -5;
  ClampInt(&value, 10, 0);
  EXPECT_EQ(value, 0);
  value = 11;
  ClampInt(&value, 10, 0);
  EXPECT_EQ(value, 10);
}

TEST_F(FileHelpersTest, TemporaryFilesAreNewPrivateFiles) {
  // TEMP decides; TMPDIR (a scheduler's own folder, perhaps closed to the
  // printing user) does not.
  ScopedEnv temp("TEMP", (temp_.path() / "Tmp Case").string());
  ScopedEnv tmpdir("TMPDIR", (temp_.path() / "scheduler").string());
  fs::create_directories(temp_.path() / "Tmp Case");
  std::string first, second;
  UniqueFile a = CreateUniqueTempFile("tmp", first, "wt");
  UniqueFile b = CreateUniqueTempFile("tmp", second, "wb");
  ASSERT_TRUE(a && b);
  EXPECT_NE(first, second);
  EXPECT_EQ(fs::path(first).parent_path(), temp_.path() / "Tmp Case") << "the folder keeps its case";
  EXPECT_TRUE(fs::path(first).filename().string().starts_with("tmp"));
  // The prefix "tmp" and six more characters.
  EXPECT_EQ(fs::path(first).filename().string().size(), 9u);
  struct stat st {};
  ASSERT_EQ(::stat(first.c_str(), &st), 0);
  // Only the owner may read and write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::fputs("line\r\n", a.get());
  // Closing flushes the buffered text; without it the read below could find an empty file.
  a.reset();
  EXPECT_EQ(testsupport::ReadFile(first), "line\r\n");

  std::string bad = "x";
  // A prefix with a path separator is refused, and the name passed in is cleared so that no stale
  // path remains.
  EXPECT_FALSE(CreateUniqueTempFile("../escape", bad, "w"));
  EXPECT_EQ(bad, "");
}

TEST_F(FileHelpersTest, FilesInUse) {
  EXPECT_EQ(IsFileInUsed((temp_.path() / "missing.pdf").string()), 0);
  const std::string path = (temp_.path() / "held.pdf").string();
  testsupport::WriteFile(path, "%PDF");
  std::error_code ec;
  // Another process holds the file open for writing until we close its input.
  platform::ProcessStart start("/bin/sh", {"-c", "exec 3>>\"$0\"; read line", path});
  start.stdinPipe = true;
  platform::Process holder = platform::Process::Start(start, ec);
  ASSERT_TRUE(holder) << ec.message();
  // Polls, because the shell needs a moment to start and open the file.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return IsFileInUsed(path) == 1; }, std::chrono::seconds(20)));
  // End of input finishes the read; the shell exits and its descriptor closes with it.
  holder.CloseStdin();
  holder.Wait();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return IsFileInUsed(path) == 0; }, std::chrono::seconds(20)));
}

TEST_F(FileHelpersTest, ProgramsStartWithSeparateArguments) {
  std::error_code ec;
  const std::string out = (temp_.path() / "args").string();
  // The output path becomes $0 and the rest "$@". A bar after each argument shows that the blank
  // and the quote did not split or alter them.
  platform::Process p = LaunchProgram("/bin/sh", {"-c", "printf '%s|' \"$@\" > \"$0\"", out, "a b", "c\"d"}, ec);
  ASSERT_TRUE(p) << ec.message();
  p.Wait();
  EXPECT_EQ(p.ExitCode(), 0);
  EXPECT_EQ(testsupport::ReadFile(out), "a b|c\"d|");

  LaunchProgram((temp_.path() / "no-such-program").string(), {}, ec);
  EXPECT_TRUE(ec);
}

TEST_F(FileHelpersTest, UserFoldersAndModuleFolders) {
  std::string path;
  EXPECT_EQ(MySHGetFolderPath(CSIDL_APPDATA, path), 0);
  EXPECT_EQ(path, (home() / ".config").string());
  {
    ScopedEnv relative("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(MySHGetFolderPath(CSIDL_APPDATA, path), 0);
    EXPECT_EQ(path, (home() / ".config").string()) << "a relative setting is ignored";
  }
  // The home folder stands in until a Documents folder exists; the second call finds the new one.
  EXPECT_EQ(MySHGetFolderPath(CSIDL_PERSONAL, path), 0);
  EXPECT_EQ(path, home().string());
  fs::create_directories(home() / "Documents");
  EXPECT_EQ(MySHGetFolderPath(CSIDL_PERSONAL, path), 0);
  EXPECT_EQ(path, (home() / "Documents").string());
  // An unknown folder number returns 1 and empties the path.
  EXPECT_EQ(MySHGetFolderPath(0x7777, path), 1);
  EXPECT_EQ(path, "");

  const std::string exeFolder = GetEXEFilePathByItself();
  ASSERT_FALSE(exeFolder.empty());
  EXPECT_TRUE(exeFolder.ends_with("/"));
  EXPECT_TRUE(fs::exists(exeFolder + "pdfsettings_tests"));
  EXPECT_EQ(GetModulePath("gs.ini"), exeFolder + "gs.ini");
  // Given an address inside the library, the helper returns the folder of the module holding that
  // address, here the shared library's and not necessarily the program's.
  const std::string libFolder = GetEXEFilePathByItself(reinterpret_cast<const void*>(&ConvertUnits));
  EXPECT_TRUE(fs::exists(libFolder + "libVexelUtil.so")) << libFolder;
  EXPECT_FALSE(CurrentUserName().empty());
}

}  // namespace
}  // namespace pdfsettings::testing
