/*
 * Reads and writes the server's registry settings, the profile under the current user's root and
 * the heartbeat and support address under the machine's. Profile reads open a section's key
 * without making it, while writes create it first. Failures come back as the default, an empty
 * result or false, or are dropped; the error codes go no further than these functions.
 */
#include "server/ui/AppProfile.h"

#include "platform/registry/Registry.h"

namespace {

// Section "Quorbis" gives the same path as kHeartbeatKey, but the profile functions use it under
// the current user's root, so the two are separate keys.
std::string SectionKey(const std::string& section) { return std::string(kProfileKey) + "\\" + section; }

std::optional<platform::RegistryKey> HeartbeatKey() {
  std::error_code ec;
  return platform::RegistryKey::Create(platform::RegRoot::kLocalMachine, kHeartbeatKey, ec);
}

}  // namespace

std::string GetProfileString(const std::string& section, const std::string& entry, const std::string& defaultValue) {
  std::error_code ec;
  const auto key = platform::RegistryKey::Open(platform::RegRoot::kCurrentUser, SectionKey(section), ec);
  if (!key) return defaultValue;
  return key->GetString(entry).value_or(defaultValue);
}

bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value) {
  std::error_code ec;
  const auto key = platform::RegistryKey::Create(platform::RegRoot::kCurrentUser, SectionKey(section), ec);
  return key && !key->SetString(entry, value);
}

std::string ReadProfileConfigName() { return GetProfileString("Quorbis", "ConfigName", "default"); }

void WriteProfileConfigName(const std::string& name) { WriteProfileString("Quorbis", "ConfigName", name); }

std::optional<std::string> ReadHeartbeatValue(const std::string& subKey) {
  const auto key = HeartbeatKey();
  if (!key) return std::nullopt;
  return key->GetSubKeyDefault(subKey);
}

void WriteHeartbeatValue(const std::string& subKey, const std::string& value) {
  if (const auto key = HeartbeatKey()) key->SetSubKeyDefault(subKey, value);
}

std::string ReadSupportAddressSetting() {
  std::error_code ec;
  const auto key = platform::RegistryKey::Open(platform::RegRoot::kLocalMachine, kHeartbeatKey, ec);
  if (!key) return {};
  return key->GetString("SupportAddress").value_or("");
}
