/*
 * Points unixODBC at the installation's own data source files, and prepares text for ODBC:
 * attributes for a connection string and single statements cut from a script. The functions keep
 * no state of their own; UseSystemDataSources acts through the process environment.
 */
#include "platform/odbc/DataSources.h"

#include <cstdlib>

#include "platform/base/SystemDir.h"

namespace platform::odbc {

std::filesystem::path SystemDataSourceFolder() { return platform::SystemDir() / "odbc"; }

void UseSystemDataSources() {
  const std::filesystem::path folder = SystemDataSourceFolder();
  setenv("ODBCSYSINI", folder.c_str(), 0);
  setenv("ODBCINI", (folder / "odbc.ini").c_str(), 0);
}

std::string ConnectionAttribute(const std::string& key, const std::string& value) {
  const bool needsBraces = value.find_first_of(";{}=") != std::string::npos ||
                           (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!needsBraces) return key + "=" + value + ";";
  std::string braced = "{";
  for (char c : value) {
    braced += c;
    // A closing brace inside the value is doubled so it does not end the value early: a}b under
    // KEY becomes KEY={a}}b};.
    if (c == '}') braced += '}';
  }
  return key + "=" + braced + "};";
}

std::vector<std::string> SplitSqlScript(const std::string& script) {
  std::vector<std::string> statements;
  std::string current;
  char quote = 0;
  // Trims the collected text and stores it unless only whitespace is left, then starts afresh.
  auto finish = [&] {
    const auto first = current.find_first_not_of(" \t\r\n");
    if (first != std::string::npos) {
      const auto last = current.find_last_not_of(" \t\r\n");
      statements.push_back(current.substr(first, last - first + 1));
    }
    current.clear();
  };
  for (std::size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (quote) {
      current += c;
      // A doubled quote closes and at once reopens the quoted text, so 'it''s; here' stays in one
      // piece.
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
      current += c;
    } else if (c == '-' && i + 1 < script.size() && script[i + 1] == '-') {
      while (i < script.size() && script[i] != '\n') ++i;
      // The line break stands in for the comment, keeping the words on either side apart.
      current += '\n';
    } else if (c == ';') {
      finish();
    } else {
      current += c;
    }
  }
  // The last statement may lack its semicolon.
  finish();
  return statements;
}

}  // namespace platform::odbc
