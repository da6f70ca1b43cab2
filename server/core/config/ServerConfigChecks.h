#pragma once
// The checks a configuration passes before the editor writes it. Each gives
// the operator's message of the first check that fails, or "" when all pass.

#include <string>

#include "server/core/config/ServerConfigXml.h"

// A folder on a file system of this machine that stays: not a network file
// system and not removable media (CD, DVD), judged by the file system type
// statfs reports. False for a path that is not absolute or cannot be asked.
bool IsLocalFixedFolder(const std::string& path);

// E-mail on with an inbox or result folder missing.
std::string CheckEmailFolders(const ServerConfigEmail& email);

// The e-mail page's full check.
std::string ValidateEmailSettings(const ServerConfigEmail& email);

// Every row's watch folder against its result folder and the processed
// folder, letter case ignored.
std::string CheckWatchFolderRows(const std::vector<ServerConfigWatchRow>& rows, const std::string& processedFolder);

// The whole configuration, in the order the operator is told: general
// folders, time-out, e-mail, watch-folder rows, then every ticket.
std::string ValidateServerConfig(const ServerConfigDocument& config);
