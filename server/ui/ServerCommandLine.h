#pragma once
// The server's command line: "start", "stop", "config <name>" and
// "minimized", each in any letter case behind any number of leading "/"
// followed by any number of leading "-".

#include <optional>
#include <string>
#include <vector>

#include "server/core/config/ServerConfig.h"  // IsUsableConfigName

struct ServerCommandLine {
  bool stopMode = false;   // the last of "start" and "stop" wins
  bool minimized = false;  // the window starts hidden
  // The name after "config", case kept; unset when none was given.
  std::optional<std::string> configName;
  // A name after "config" that cannot name a configuration file.
  std::optional<std::string> refusedConfigName;
};

// Lower-cased, then stripped of leading "/" and after that of leading "-".
std::string NormalizeServerArgument(const std::string& argument);

// `arguments` are those after the program name.
ServerCommandLine ParseServerCommandLine(const std::vector<std::string>& arguments);
