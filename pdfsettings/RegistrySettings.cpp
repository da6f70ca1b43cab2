/*
 * Keeps the front-ends' settings in one per-user registry key and can show the last PDF. Each call
 * opens the key anew and keeps nothing between calls. String reads go through ReadString and its
 * length cut, while the add-in switches are DWORDs read directly. Reads never create the key, but
 * writes create it when it cannot be opened.
 */
#include "pdfsettings/RegistrySettings.h"

#include <filesystem>
#include <optional>

#include "platform/process/Process.h"
#include "platform/profile/Profile.h"
#include "platform/registry/Registry.h"

namespace pdfsettings {
namespace {

using platform::RegistryKey;
using platform::RegRoot;

std::optional<RegistryKey> OpenKey() {
  std::error_code ec;
  return RegistryKey::Open(RegRoot::kCurrentUser, kBrevaneRegistryKey, ec);
}

// The error codes are dropped, so a caller learns of failure only from the empty optional.
std::optional<RegistryKey> OpenOrCreateKey() {
  std::error_code ec;
  if (auto key = RegistryKey::Open(RegRoot::kCurrentUser, kBrevaneRegistryKey, ec)) return key;
  return RegistryKey::Create(RegRoot::kCurrentUser, kBrevaneRegistryKey, ec);
}

std::optional<std::string> ReadString(std::string_view name) {
  const auto key = OpenKey();
  if (!key) return std::nullopt;
  auto value = key->GetString(name);
  if (!value) return std::nullopt;
  return platform::CutToBuffer(*value, platform::kProfileBufferSize);
}

// The position here is the index in the settings arrays, so the reading and restoring functions
// must share this order.
constexpr std::array<std::string_view, 3> kAddinValues = {"ShowBrevaneBarWord", "ShowBrevaneBarExcel",
                                                          "ShowBrevaneBarPowerPoint"};

}  // namespace

int GetLastPDFFileFromRegistry(std::string& path) {
  auto value = ReadString("LastFile");
  if (!value) return 0;
  path = std::move(*value);
  return 1;
}

int WriteLastPDFFileToRegistry(std::string_view path) { return WriteSettingToRegistry(path, "LastFile"); }

int GetSettingFromRegistry(std::string& value, std::string_view name) {
  value.clear();
  auto stored = ReadString(name);
  if (!stored) return 0;
  value = std::move(*stored);
  return 1;
}

int WriteSettingToRegistry(std::string_view value, std::string_view name) {
  const auto key = OpenOrCreateKey();
  if (!key) return 0;
  // SetString yields a true value on failure, hence the swapped 0 and 1.
  return key->SetString(name, value) ? 0 : 1;
}

// An absent value compares unequal to "1" and so counts as off, as does any other text such as
// "01".
int GetBOOLSetting(std::string_view name) { return ReadString(name) == "1" ? 1 : 0; }

int WriteBOOLSetting(int flag, std::string_view name) { return WriteSettingToRegistry(flag ? "1" : "0", name); }

int GetBrevaneAddinSettingFromRegistry(std::string_view name) {
  const auto key = OpenKey();
  if (!key) return -1;
  const auto value = key->GetDword(name);
  if (!value) return -1;
  return *value != 0 ? 1 : 0;
}

int WriteBrevaneAddinSettingToRegistry(int value, std::string_view name) {
  // Leaving before the key is opened keeps a restored -1 from creating a key or a value that was
  // absent before.
  if (value < 0) return 1;
  const auto key = OpenOrCreateKey();
  if (!key) return 0;
  return key->SetDword(name, value != 0 ? 1u : 0u) ? 0 : 1;
}

void GetBrevaneAddinSettings(std::array<int, 3>& settings) {
  for (size_t i = 0; i < kAddinValues.size(); ++i) settings[i] = GetBrevaneAddinSettingFromRegistry(kAddinValues[i]);
}

void RecoverBrevaneAddinSettings(const std::array<int, 3>& settings) {
  // Results are ignored, so one failed write does not stop the remaining switches from being
  // restored.
  for (size_t i = 0; i < kAddinValues.size(); ++i) WriteBrevaneAddinSettingToRegistry(settings[i], kAddinValues[i]);
}

int ShowCreatedPDFFile(const std::string& pdfPath) {
  const auto view = ReadString("ViewWhenDown");
  if (!view) return 0;
  if (*view != "1") return 1;
  std::error_code ec;
  // The viewer belongs to the user, not to us: it outlives this process.
  return platform::Process::StartDetached(platform::ProcessStart("xdg-open", {pdfPath}), ec) > 0 ? 2 : -1;
}

// The path stays filled when the file is gone, and then the result alone tells. An error while
// checking counts as not existing instead of throwing.
int IfLastfileExistes(std::string& path) {
  path.clear();
  GetLastPDFFileFromRegistry(path);
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec) ? 1 : 0;
}

}  // namespace pdfsettings
