#pragma once
// Where unixODBC finds the data sources, and the text helpers around them.
// The installation keeps its own odbcinst.ini and odbc.ini in the "odbc"
// folder of the system folder, with the embedded database file beside them.

#include <filesystem>
#include <string>
#include <vector>

namespace platform::odbc {

// <system folder>/odbc
std::filesystem::path SystemDataSourceFolder();

// Points unixODBC at the system folder's data sources: ODBCSYSINI becomes
// the odbc folder and ODBCINI its odbc.ini, each only when not already set,
// so an operator's own setting wins. Call before the first connection.
void UseSystemDataSources();

// One connection-string attribute: KEY=value; with the value in braces when
// it holds a character that would otherwise end or change the attribute.
std::string ConnectionAttribute(const std::string& key, const std::string& value);

// The statements of an SQL script: split at ";" outside quotes, with "--"
// comment lines and blank statements dropped.
std::vector<std::string> SplitSqlScript(const std::string& script);

}  // namespace platform::odbc
