#pragma once
// The per-user settings folder of the front-ends: the user's application-data
// folder, then "Corvanti/BrevanePDF", then the profile's name. Each option
// record has its file there under a fixed name.

#include <array>
#include <string>
#include <string_view>

namespace pdfsettings {

// Profile numbers (g_nIniDirID) and their folder names.
inline constexpr std::array<std::string_view, 4> kProfileNames = {"Drive", "Batch", "Editor", "Quorbis"};
inline constexpr std::string_view kAppDataSubfolder = "Corvanti/BrevanePDF";

// File names in a profile's folder.
inline constexpr std::string_view kPDFGeneralIni = "PDFGeneral.ini";
inline constexpr std::string_view kPDFSecurityIni = "PDFSecurity.ini";
inline constexpr std::string_view kPDFOutputIni = "PDFOutputOptions.ini";
inline constexpr std::string_view kPageSetupIni = "PageSetup.ini";
inline constexpr std::string_view kFileOptionsIni = "FileOptions.ini";
inline constexpr std::string_view kPDFCompressionIni = "PDFCompression.ini";
inline constexpr std::string_view kFontOptionsIni = "FontOptions.ini";
inline constexpr std::string_view kColorOptionsIni = "ColorOptions.ini";
inline constexpr std::string_view kDisplayOptionsIni = "DisplayOptions.ini";
inline constexpr std::string_view kWatermarkOptionsIni = "WatermarkOptions.ini";
inline constexpr std::string_view kPDFOtherSettingsIni = "PDFOtherSettings.ini";
inline constexpr std::string_view kPDFHyperlinkIni = "PDFHyperlink.ini";

// Nonzero when the profile's folder exists or was made; 0 for a profile
// outside 0..3, no application-data folder, or a folder that cannot be made.
int GetIniDirectory(int profile, std::string& folder);
// The profile's folder, "/" and the file name; 1, or 0 (path empty) when the
// folder fails.
int GetIniFilePath(std::string_view fileName, std::string& path, int profile);
// The application-data folder plus "Corvanti/BrevanePDF", made when missing.
int GetAppDataDirectory(std::string& folder);
// Reads the profile's PDFHyperlink.ini (not consumed); 1, or 0 when the
// folder fails.
int GetHBCConfigFromINI(int profile);
// Loads the whole configuration of a profile from its folder without
// consuming it: every file that exists, in a fixed order, the output options
// only when g_nIniDirID is above 0. 1, or 0 when the folder fails or the
// saved PDF passwords cannot be opened (sealed with a key this installation
// does not have, or damaged): a job must then be refused, not made without
// its password. On 0, `reason` (when given) says why; it never holds a
// password.
int GetConfigFromIniFiles(int profile, std::string* reason = nullptr);

}  // namespace pdfsettings
