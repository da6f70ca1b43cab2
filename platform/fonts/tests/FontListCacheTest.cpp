// The catalogue kept between runs must always equal the one over what
// fontconfig lists: kept faces serve only while everything their listing
// was made from is unchanged, and a file that is not this user's own is
// never read.
#include "platform/fonts/FontListCache.h"

#include "platform/fonts/SystemFonts.h"
#include "testsupport/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Sets (or, for null, unsets) an environment variable for a scope.
class ScopedVariable {
 public:
  // The old value is copied into a string because the pointer getenv returns may not outlive the
  // setenv below. An empty m_old records that the variable was unset, which is not the same as set
  // to an empty text.
  ScopedVariable(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Puts back what the constructor found, so a variable that was unset before the scope is unset
  // again rather than left empty.
  ~ScopedVariable() {
    if (m_old) {
      ::setenv(m_name, m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the scope; the callers here pass literals.
  const char* m_name;
  std::optional<std::string> m_old;
};

// Every field of every face, one line each, for comparing listings.
std::vector<std::string> Lines(const std::vector<platform::FontFace>& faces) {
  std::vector<std::string> lines;
  for (const platform::FontFace& f : faces) {
    lines.push_back(f.family + "|" + f.style + "|" + f.fullName + "|" + std::to_string(f.trueType) + "|" + f.file +
                    "|" + std::to_string(f.faceIndex) + "|" + std::to_string(f.weight) + "|" +
                    std::to_string(f.italic) + "|" + std::to_string(f.width));
  }
  return lines;
}

// Faces chosen to strain the text format: one ordinary, one with tabs, line breaks, backslashes
// and non-ASCII letters in its fields, one left at its defaults. The file "/f/with\\n/x.pfb" holds
// a real backslash followed by n, which must not come back as a line break.
std::vector<platform::FontFace> OddFaces() {
  platform::FontFace plain{"Fake Sans", "Regular", "Fake Sans", true, "/fonts/FakeSans.ttf", 0, 400, false, 100};
  platform::FontFace odd{"Tab\tNew\nLine", "Back\\slash \\t", "Ünïcödé 名前\r", false, "/f/with\\n/x.pfb", 3, 900,
                         true, 75};
  platform::FontFace empty;
  return {plain, odd, empty};
}

TEST(FontListCache, TheSavedTextGivesBackEveryFieldAndNothingElseIsRead) {
  platform::FontListingState state;
  // The key and a path hold a tab and a line break too, since these characters also separate
  // fields and lines in the text.
  state.key = "fontconfig 1 HOME=/home/with\ttab";
  state.paths = {{"/etc/fonts", "fe00 1 2 3.4 5.6 40755"}, {"/gone\nfolder", "-"}};
  const std::string text = platform::FontListText(state, OddFaces());

  platform::FontListingState readState;
  std::vector<platform::FontFace> readFaces;
  ASSERT_TRUE(platform::ReadFontListText(text, readState, readFaces));
  EXPECT_EQ(readState.key, state.key);
  EXPECT_EQ(readState.paths, state.paths);
  EXPECT_EQ(Lines(readFaces), Lines(OddFaces()));

  // Changes the first occurrence only. A pattern that is not found fails the test here, so a case
  // cannot pass by accident after the format has changed.
  const auto replace = [&text](std::string_view from, std::string_view to) {
    std::string changed = text;
    const std::size_t at = changed.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? changed : changed.replace(at, from.size(), to);
  };
  // Each text breaks one rule of the format. The end line carries the counts of paths and faces,
  // here 2 and 3, so turning "\t3\n" into "\t4\n" announces a face that is not there.
  const struct {
    const char* what;
    std::string text;
  } damaged[] = {
      {"empty", ""},
      {"another format", replace("font catalogue 1", "font catalogue 2")},
      {"cut before the end line", text.substr(0, text.find("\nE\t") + 1)},
      {"cut inside the end line", text.substr(0, text.size() - 1)},
      {"a face fewer than counted", replace("\t3\n", "\t4\n")},
      {"a path more than counted", replace("\t2\t", "\t1\t")},
      {"something after the end", text + "F\tx\n"},
      {"a kind of line unknown", replace("\nP\t/etc", "\nQ\t/etc")},
      {"an unknown escape", replace("\\t", "\\q")},
      {"a field too few", replace("\t1\t/fonts/FakeSans.ttf", "\t/fonts/FakeSans.ttf")},
      {"a number that is none", replace("\t400\t", "\t4x0\t")},
      {"a flag that is none", replace("\t1\t/fonts", "\tyes\t/fonts")},
      {"a path after the faces", replace("\nE\t", "\nP\t/late\t-\nE\t")},
      {"no key", replace("K\t", "X\t")},
  };
  for (const auto& c : damaged) {
    // The outputs start with recognisable contents: a refused text must leave both alone, not half
    // filled.
    platform::FontListingState untouchedState;
    untouchedState.key = "before";
    std::vector<platform::FontFace> untouchedFaces(1);
    EXPECT_FALSE(platform::ReadFontListText(c.text, untouchedState, untouchedFaces)) << c.what;
    EXPECT_EQ(untouchedState.key, "before") << c.what;
    EXPECT_EQ(untouchedFaces.size(), 1u) << c.what;
  }
}

class KeptFontList : public ::testing::Test {
 protected:
  // Declared first because the paths below are built from it in declaration order; it is also
  // destroyed after them.
  testsupport::TempDir temp;
  std::filesystem::path folder = temp / "cache" / "quorbis";
  std::string cacheFile = (folder / "font-list").string();
  std::string marker = (temp / "marker").string();
  // No installed font has these faces, so a result equal to them proves that the kept file was
  // served, and the system's listing proves that it was not.
  std::vector<platform::FontFace> fake = {
      {"Fake Sans", "Regular", "Fake Sans", true, "/fonts/FakeSans.ttf", 0, 400, false, 100}};

  void SetUp() override {
    std::filesystem::create_directories(folder);
    // Set explicitly because the process's umask could leave the folder writable to others, and
    // such a folder is refused.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    testsupport::WriteFile(marker, "one");
  }

  // A kept listing of the fake faces made under this process's key while
  // the marker file was as it is now.
  std::string FakeListing(std::string key = platform::CurrentFontListingKey()) const {
    platform::FontListingState state;
    state.key = std::move(key);
    // The signature is taken at the time of the call, so a test must change the marker after
    // making the listing, not before. "-" is the signature of a path that does not exist.
    state.paths = {{marker, platform::PathSignature(marker)}, {(temp / "missing").string(), "-"}};
    return platform::FontListText(state, fake);
  }

  // The faces of a catalogue over fontconfig's listing.
  static std::vector<std::string> SystemListing() {
    std::vector<platform::FontFace> faces;
    // A false result means success, here and in Kept().
    EXPECT_FALSE(platform::ListSystemFonts(faces));
    // The listing is passed through a catalogue because KeptCatalogueFaces gives back catalogue
    // faces, not fontconfig's raw list.
    return Lines(platform::FontCatalogue(std::move(faces)).Faces());
  }

  std::vector<std::string> Kept() const {
    std::vector<platform::FontFace> faces;
    EXPECT_FALSE(platform::KeptCatalogueFaces(cacheFile, faces));
    return Lines(faces);
  }
};

TEST_F(KeptFontList, ServesWhileNothingChangedAndListsAgainAfterAChange) {
  testsupport::WriteFile(cacheFile, FakeListing());
  EXPECT_EQ(Kept(), Lines(fake));
  // The second call shows that serving the file does not spoil it for the next run.
  EXPECT_EQ(Kept(), Lines(fake));

  // One change for each way a listing can go stale: new contents, a path that appears, and new
  // permissions alone. "two" is as long as "one", so the size cannot give the first change away.
  const std::function<void()> changes[] = {
      [&] { testsupport::WriteFile(marker, "two"); },
      [&] { testsupport::WriteFile(temp / "missing", ""); },
      [&] { std::filesystem::permissions(marker, std::filesystem::perms::owner_read); },
  };
  for (const auto& change : changes) {
    // Written anew each round, since the previous round replaced the file and altered what it was
    // signed against.
    testsupport::WriteFile(cacheFile, FakeListing());
    ASSERT_EQ(Kept(), Lines(fake));
    change();
    EXPECT_EQ(Kept(), SystemListing());
    // The next fake listing again claims that this path does not exist, so it has to be gone
    // before that listing is made.
    std::filesystem::remove(temp / "missing");
  }

  // The fresh listing was kept in place of the stale one and serves next.
  platform::FontListingState state;
  std::vector<platform::FontFace> faces;
  ASSERT_TRUE(platform::ReadFontListText(testsupport::ReadFile(cacheFile), state, faces));
  EXPECT_EQ(Lines(faces), SystemListing());
  EXPECT_TRUE(platform::StateIsCurrent(state));
  EXPECT_EQ(Kept(), SystemListing());
}

// Each case plants a listing that would be served if its key, file and folder were acceptable. The
// fake faces must not show up, and a target behind a link must keep its text when the fresh
// listing is saved.
TEST_F(KeptFontList, AListingThatIsNotThisUsersOwnIsNeitherReadNorWrittenThrough) {
  const std::filesystem::path elsewhere = temp / "elsewhere";
  const struct {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"made under another key", [&] { testsupport::WriteFile(cacheFile, FakeListing("fontconfig 0")); }},
      {"a link to a listing",
       [&] {
         testsupport::WriteFile(elsewhere, FakeListing());
         std::filesystem::create_symlink(elsewhere, cacheFile);
       }},
      {"in a folder others may write",
       [&] {
         testsupport::WriteFile(cacheFile, FakeListing());
         std::filesystem::permissions(folder, std::filesystem::perms::all);
       }},
      {"a folder that is a link",
       [&] {
         std::filesystem::create_directories(elsewhere);
         testsupport::WriteFile(elsewhere / "font-list", FakeListing());
         std::filesystem::remove_all(folder);
         std::filesystem::create_directory_symlink(elsewhere, folder);
       }},
  };
  for (const auto& c : cases) {
    // The previous case may have left a link, loose permissions or a folder in place. remove_all
    // on a link removes the link and not what it points to.
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(elsewhere);
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    c.plant();
    EXPECT_EQ(Kept(), SystemListing()) << c.what;
    // Whatever was planted elsewhere is left as it was.
    if (std::filesystem::is_regular_file(elsewhere)) {
      // FakeListing() gives the same text as when it was planted because the marker has not
      // changed since.
      EXPECT_EQ(testsupport::ReadFile(elsewhere), FakeListing()) << c.what;
    }
    if (std::filesystem::is_directory(elsewhere)) {
      EXPECT_EQ(testsupport::ReadFile(elsewhere / "font-list"), FakeListing()) << c.what;
    }
  }
}

// A relative path counts as no path: XDG_CACHE_HOME "relative" with HOME "/home/u" gives the same
// file as when XDG_CACHE_HOME is unset.
TEST(FontListCacheFolder, TheUsersCacheFolderOrNone) {
  const struct {
    const char* xdg;
    const char* home;
    std::string expected;
  } cases[] = {
      {"/x/cache", "/home/u", "/x/cache/quorbis/font-list"},
      {nullptr, "/home/u", "/home/u/.cache/quorbis/font-list"},
      {"relative", "/home/u", "/home/u/.cache/quorbis/font-list"},
      {nullptr, nullptr, ""},
      {"relative", "also-relative", ""},
  };
  for (const auto& c : cases) {
    // Both variables are set in every round, so the environment of whoever runs the tests has no
    // influence; they are restored before the next round.
    ScopedVariable xdg("XDG_CACHE_HOME", c.xdg);
    ScopedVariable home("HOME", c.home);
    EXPECT_EQ(platform::DefaultFontListCache(), c.expected) << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
  }
}

}  // namespace
