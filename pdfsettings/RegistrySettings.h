#pragma once
// The front-ends' values under HKEY_CURRENT_USER
// "Software\Corvanti Inc.\Brevane PDF": the last PDF made, the output options
// of settings profile 0, the Office library's pdfmark file and the Office
// add-in toolbar switches. Readers give at most 259 bytes of a string.

#include <array>
#include <string>
#include <string_view>

namespace pdfsettings {

inline constexpr std::string_view kBrevaneRegistryKey = "Software\\Corvanti Inc.\\Brevane PDF";

// 1 and the value "LastFile", 0 when absent (buffer untouched).
int GetLastPDFFileFromRegistry(std::string& path);
int WriteLastPDFFileToRegistry(std::string_view path);
// Empties `value`, then 1 and the string value, or 0.
int GetSettingFromRegistry(std::string& value, std::string_view name);
// 1 on success; 0 when the key cannot be opened or made or the write fails.
int WriteSettingToRegistry(std::string_view value, std::string_view name);
// 1 when the string value exists and equals "1".
int GetBOOLSetting(std::string_view name);
// "1" for a nonzero flag, "0" otherwise.
int WriteBOOLSetting(int flag, std::string_view name);

// -1 when the value cannot be read, else 1 for a nonzero DWORD and 0 for zero.
int GetBrevaneAddinSettingFromRegistry(std::string_view name);
// A negative value writes nothing and gives 1; otherwise the DWORD 1 or 0.
int WriteBrevaneAddinSettingToRegistry(int value, std::string_view name);
// Word, Excel, PowerPoint in this order.
void GetBrevaneAddinSettings(std::array<int, 3>& settings);
// Writes them back; a -1 entry (absent before) writes nothing.
void RecoverBrevaneAddinSettings(const std::array<int, 3>& settings);

// Opens the PDF in the desktop's viewer when "ViewWhenDown" is "1".
// 0 when the value is absent, 1 when it is not "1" (nothing shown), 2 when
// the viewer was started, -1 when it could not be started.
int ShowCreatedPDFFile(const std::string& pdfPath);
// Empties `path`, fills it with "LastFile"; 1 when that file exists.
int IfLastfileExistes(std::string& path);

}  // namespace pdfsettings
