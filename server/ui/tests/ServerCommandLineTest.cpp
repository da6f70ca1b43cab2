/*
 * Checks how the server's arguments become a stop mode, a configuration name and a minimized flag,
 * and which names may be used for a configuration. One test parses whole argument lists and
 * compares four fields of the result; the other hands single names straight to the name check. No
 * server is started.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "server/ui/ServerCommandLine.h"

namespace {

// The last two fields have defaults, so a row names them only when it expects something else.
struct Case {
  std::vector<std::string> arguments;
  bool stopMode;
  std::optional<std::string> configName;
  bool minimized = false;
  std::optional<std::string> refused = std::nullopt;
};

// The brackets keep an empty argument visible: "config" and "" print as [config][].
std::string Describe(const std::vector<std::string>& arguments) {
  std::string text;
  for (const auto& a : arguments) text += "[" + a + "]";
  return text;
}

}  // namespace

// Leading slashes are stripped first, then dashes: "//--Stop" becomes "Stop", but "-/stop" leaves
// "/stop", which is no keyword. Of several "start" and "stop" the last one counts. A refused name
// is reported apart and does not displace an earlier good one, so "a" stays when an empty name
// follows.
TEST(ServerCommandLine, ChoosesModeAndConfiguration) {
  const Case cases[] = {
      {{}, false, std::nullopt},
      {{"stop"}, true, std::nullopt},
      {{"/STOP"}, true, std::nullopt},
      {{"//--Stop"}, true, std::nullopt},
      // A slash after a dash is not stripped.
      {{"-/stop"}, false, std::nullopt},
      {{"stop", "start"}, false, std::nullopt},
      {{"start", "stop"}, true, std::nullopt},
      // Configuration names keep their case; only the keywords ignore it.
      {{"config", "Night"}, false, "Night"},
      {{"/CONFIG", "Night", "-stop"}, true, "Night"},
      // The name after "config" is taken as it stands, even when it reads
      // like a keyword.
      {{"config", "stop"}, false, "stop"},
      {{"config", "/night"}, false, std::nullopt, false, "/night"},
      {{"config", "../../etc/passwd"}, false, std::nullopt, false, "../../etc/passwd"},
      {{"config", ".."}, false, std::nullopt, false, ".."},
      {{"config", "a", "config", "b"}, false, "b"},
      {{"config", "a", "config", ""}, false, "a", false, ""},
      // "config" with nothing after it names nothing.
      {{"stop", "config"}, true, std::nullopt},
      {{"other", "minimized"}, false, std::nullopt, true},
      {{"/-MINIMIZED"}, false, std::nullopt, true},
      {{"-/minimized"}, false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const ServerCommandLine parsed = ParseServerCommandLine(c.arguments);
    EXPECT_EQ(parsed.stopMode, c.stopMode) << Describe(c.arguments);
    EXPECT_EQ(parsed.configName, c.configName) << Describe(c.arguments);
    EXPECT_EQ(parsed.minimized, c.minimized) << Describe(c.arguments);
    EXPECT_EQ(parsed.refusedConfigName, c.refused) << Describe(c.arguments);
  }
}

// 251 bytes is the longest name accepted. Control characters such as tab and 0x7f are refused,
// while spaces, inner dots and accented letters pass.
TEST(ServerCommandLine, ConfigurationNamesAreOneFileName) {
  for (const std::string& good : {std::string("default"), std::string("Night Shift"), std::string("été-2"),
                                  std::string("a.b"), std::string(251, 'x')})
    EXPECT_TRUE(IsUsableConfigName(good)) << good;
  for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                 std::string("a\tb"), std::string(252, 'x'), std::string("a\x7f")})
    EXPECT_FALSE(IsUsableConfigName(bad)) << bad;
}
