/*
 * Two tables of cases and a list of raw texts pin down how INI text is parsed, looked up and
 * edited in memory. A read case parses its text and compares one lookup. An edit case parses its
 * text, applies one edit through a callable and compares the whole text afterwards, so a change to
 * an unrelated line shows up as well. The last test makes no edit and demands the same bytes back.
 */
#include "platform/profile/IniDocument.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using platform::IniDocument;

namespace {

struct ReadCase {
  const char* name;
  const char* text;
  const char* section;
  const char* key;
  // nullopt stands for a key that is absent, an empty string for one that is present but blank:
  // "k=" must give "", not nullopt.
  std::optional<std::string> expected;
};

TEST(IniDocument, ReadsLikeTheProfileFunctions) {
  // Names match without regard to case and the first of several duplicates counts: with k=1 under
  // [A] and k=2 under a later [a], asking for A and k gives 1.
  const ReadCase cases[] = {
      {"plain", "[A]\r\nk=v\r\n", "A", "k", "v"},
      {"section case", "[Quorbis]\r\nCreatorStatus=-1\r\n", "QUORBIS", "creatorstatus", "-1"},
      {"blanks trimmed", "  [ Sec ]  \n  key  =  some value  \n", "sec", "KEY", "some value"},
      {"blanked key present", "[A]\nk=\n", "A", "k", ""},
      {"missing key", "[A]\nk=v\n", "A", "x", std::nullopt},
      {"missing section", "[A]\nk=v\n", "B", "k", std::nullopt},
      {"key of another section", "[A]\nk=1\n[B]\nj=2\n", "B", "k", std::nullopt},
      {"first section wins", "[A]\nk=1\n[a]\nk=2\n", "A", "k", "1"},
      {"first key wins", "[A]\nk=1\nK=2\n", "A", "k", "1"},
      {"double quotes dropped", "[A]\nk=\"C:/x y\"\n", "A", "k", "C:/x y"},
      {"single quotes dropped", "[A]\nk='v'\n", "A", "k", "v"},
      {"unmatched quote kept", "[A]\nk=\"v\n", "A", "k", "\"v"},
      {"value keeps later =", "[A]\nk=a=b\n", "A", "k", "a=b"},
      {"line without = is no key", "[A]\nk\n", "A", "k", std::nullopt},
      {"comment is no key", "[A]\n;k=v\n", "A", ";k", std::nullopt},
      {"key before any section", "k=v\n[A]\n", "A", "k", std::nullopt},
      {"header without ] is no header", "[A]\n[B\nk=v\n", "A", "k", "v"},
      {"last line without end", "[A]\r\nk=v", "A", "k", "v"},
      {"utf-8 value", "\xEF\xBB\xBF[A]\nk=Gr\xC3\xBC\xC3\x9F\n", "A", "k", "Gr\xC3\xBC\xC3\x9F"},
      {"empty key name", "[A]\n=v\n", "A", "", std::nullopt},
  };
  // The rows share this one expectation, so the case name in the message is what tells a failing
  // row from the others.
  for (const auto& c : cases) EXPECT_EQ(IniDocument(c.text).Get(c.section, c.key), c.expected) << c.name;
}

struct EditCase {
  const char* name;
  const char* before;
  // Returns true when the edit ended as the case wants. Cases for a refused edit therefore negate
  // the result, as in `return !d.Set(...)`.
  std::function<bool(IniDocument&)> edit;
  const char* after;
};

TEST(IniDocument, EditsKeepEveryOtherLine) {
  const EditCase cases[] = {
      {"new file uses CRLF", "", [](IniDocument& d) { return d.Set("Quorbis", "CreatorStatus", "-1"); },
       "[Quorbis]\r\nCreatorStatus=-1\r\n"},
      {"replace keeps others and spelling", "; head\r\n[A]\r\nOne=1\r\nTwo = 2\r\n\r\n[B]\r\nx=y\r\n",
       [](IniDocument& d) { return d.Set("a", "TWO", "22"); },
       "; head\r\n[A]\r\nOne=1\r\nTwo=22\r\n\r\n[B]\r\nx=y\r\n"},
      {"new key after last key of section", "[A]\r\nOne=1\r\n\r\n[B]\r\n",
       [](IniDocument& d) { return d.Set("A", "Two", "2"); }, "[A]\r\nOne=1\r\nTwo=2\r\n\r\n[B]\r\n"},
      {"LF file stays LF", "[A]\nk=v\n", [](IniDocument& d) { return d.Set("B", "k", "w"); }, "[A]\nk=v\n\n[B]\nk=w\n"},
      {"last line without end gets one", "[A]\r\nk=v", [](IniDocument& d) { return d.Set("A", "j", "w"); },
       "[A]\r\nk=v\r\nj=w\r\n"},
      {"blanking keeps the key", "[A]\r\nk=v\r\n", [](IniDocument& d) { return d.Set("A", "k", ""); }, "[A]\r\nk=\r\n"},
      {"delete key", "[A]\r\nk=v\r\nj=w\r\n", [](IniDocument& d) { return d.DeleteKey("a", "K"); }, "[A]\r\nj=w\r\n"},
      {"delete section", "[A]\r\nk=v\r\n[B]\r\nj=w\r\n", [](IniDocument& d) { return d.DeleteSection("a"); },
       "[B]\r\nj=w\r\n"},
      {"delete missing key", "[A]\r\nk=v\r\n", [](IniDocument& d) { return !d.DeleteKey("A", "x"); }, "[A]\r\nk=v\r\n"},
      {"bom kept", "\xEF\xBB\xBF[A]\r\n", [](IniDocument& d) { return d.Set("A", "k", "v"); },
       "\xEF\xBB\xBF[A]\r\nk=v\r\n"},
      {"value with line break refused", "[A]\r\n", [](IniDocument& d) { return !d.Set("A", "k", "a\r\nb=c"); },
       "[A]\r\n"},
      {"key with = refused", "[A]\r\n", [](IniDocument& d) { return !d.Set("A", "k=x", "v"); }, "[A]\r\n"},
      {"key looking like a header refused", "", [](IniDocument& d) { return !d.Set("A", "[B]", "v"); }, ""},
      {"empty section refused", "", [](IniDocument& d) { return !d.Set(" ", "k", "v"); }, ""},
  };
  for (const auto& c : cases) {
    IniDocument doc(c.before);
    EXPECT_TRUE(c.edit(doc)) << c.name;
    // Compared for refused edits too: a Set that returns false must leave the text as it was.
    EXPECT_EQ(doc.Text(), c.after) << c.name;
  }
}

TEST(IniDocument, UnchangedTextRoundTripsExactly) {
  // Blank lines, a header without its bracket, a lone carriage return inside a value, a bare byte
  // order mark, mixed line ends and a last line without an end: each would be lost by a parser
  // that tidied its input.
  const char* texts[] = {"", "\n\n", "junk\r\n[A\r\n]\r\nk=v\rx\n", "\xEF\xBB\xBF", "[A]\r\nk=v\nj=w"};
  for (const char* t : texts) EXPECT_EQ(IniDocument(t).Text(), t);
}

}  // namespace
