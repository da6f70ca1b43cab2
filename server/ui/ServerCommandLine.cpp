/*
 * Reads the arguments once from left to right into a ServerCommandLine, so later words override
 * earlier ones and unknown words are skipped.
 */
#include "server/ui/ServerCommandLine.h"

#include <cctype>

std::string NormalizeServerArgument(const std::string& argument) {
  std::string text = argument;
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Slashes go first, then dashes, once each: "/--Start" gives "start", but "-/start" gives
  // "/start", which matches no word. An argument of nothing but these signs gives an empty string.
  std::size_t start = text.find_first_not_of('/');
  if (start == std::string::npos) return {};
  start = text.find_first_not_of('-', start);
  if (start == std::string::npos) return {};
  return text.substr(start);
}

ServerCommandLine ParseServerCommandLine(const std::vector<std::string>& arguments) {
  ServerCommandLine result;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string word = NormalizeServerArgument(arguments[i]);
    if (word == "start") {
      result.stopMode = false;
    } else if (word == "stop") {
      result.stopMode = true;
    } else if (word == "minimized") {
      result.minimized = true;
    } else if (word == "config") {
      // "config" with nothing after it names nothing.
      if (i + 1 >= arguments.size()) break;
      // Takes the next argument unchanged and steps over it, so "config stop" names a
      // configuration "stop" and does not set stop mode.
      const std::string& name = arguments[++i];
      if (IsUsableConfigName(name)) {
        result.configName = name;
        // A usable name clears an earlier refusal, while a refused name leaves an earlier usable
        // one in place.
        result.refusedConfigName.reset();
      } else {
        result.refusedConfigName = name;
      }
    }
  }
  return result;
}
