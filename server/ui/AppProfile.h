#pragma once
// The server's registry values: the application profile under HKCU
// "Software\Corvanti Inc.\Quorbis" (one key per section) and the heartbeat
// under HKLM "Software\Corvanti Inc.\Quorbis\Quorbis" that the watchdog reads.

#include <optional>
#include <string>

inline constexpr char kProfileKey[] = "Software\\Corvanti Inc.\\Quorbis";
inline constexpr char kHeartbeatKey[] = "Software\\Corvanti Inc.\\Quorbis\\Quorbis";

// The profile value `entry` of `section`, or `defaultValue` when it is not there.
std::string GetProfileString(const std::string& section, const std::string& entry, const std::string& defaultValue);
bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value);

// The configuration the server runs, as the profile keeps it ("default"
// when none was recorded).
std::string ReadProfileConfigName();
void WriteProfileConfigName(const std::string& name);

// The default value of heartbeat subkey `subKey` ("Running", "ProcessID",
// "Timer"); the key is created when missing. Write errors are ignored.
std::optional<std::string> ReadHeartbeatValue(const std::string& subKey);
void WriteHeartbeatValue(const std::string& subKey, const std::string& value);

// A deployment setting: the address that messages asking the operator to
// report a problem end with, the heartbeat key's value "SupportAddress";
// "" when not set.
std::string ReadSupportAddressSetting();
