/*
 * Finds the settings folder of a profile under the user's application data, creating it when
 * needed, and loads the option files in it into the global records. A missing file is skipped, so
 * its record keeps the values it had before. Only a damaged security file stops a load. The folder
 * functions clear their output first and fill it only on success.
 */
#include "pdfsettings/SettingsFolder.h"

#include <unistd.h>

#include "pdfsettings/FileHelpers.h"
#include "pdfsettings/OptionIniFiles.h"
#include "pdfsettings/PdfOptions.h"

namespace pdfsettings {
namespace {

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Reads one file of the folder when it is there.
SectionRead ReadIfPresent(const std::string& folder, std::string_view fileName,
                          SectionRead (*read)(const std::string&, int)) {
  const std::string path = folder + "/" + std::string(fileName);
  // kClosed stands for an absent file here, which callers can tell from kDamaged.
  return Exists(path) ? read(path, 0) : SectionRead::kClosed;
}

}  // namespace

int GetIniDirectory(int profile, std::string& folder) {
  folder.clear();
  // The profile is an index into kProfileNames, so a negative number or one past its end gives 0
  // before anything is created on disk.
  if (profile < 0 || static_cast<size_t>(profile) >= kProfileNames.size()) return 0;
  std::string appData;
  // Zero means success for this call, the reverse of the functions in this file.
  if (MySHGetFolderPath(CSIDL_APPDATA, appData) != 0) return 0;
  const std::string path = appData + "/" + std::string(kAppDataSubfolder) + "/" + std::string(kProfileNames[profile]);
  if (!CreateDirRecursively(path)) return 0;
  folder = path;
  return 1;
}

// Only the folder is created; the file itself may not exist, so the path also serves for a first
// save.
int GetIniFilePath(std::string_view fileName, std::string& path, int profile) {
  path.clear();
  std::string folder;
  if (!GetIniDirectory(profile, folder)) return 0;
  path = folder + "/" + std::string(fileName);
  return 1;
}

int GetAppDataDirectory(std::string& folder) {
  folder.clear();
  std::string appData;
  if (MySHGetFolderPath(CSIDL_APPDATA, appData) != 0) return 0;
  const std::string path = appData + "/" + std::string(kAppDataSubfolder);
  if (!CreateDirRecursively(path)) return 0;
  folder = path;
  return 1;
}

int GetHBCConfigFromINI(int profile) {
  std::string folder;
  if (!GetIniDirectory(profile, folder)) return 0;
  // The reader's result is dropped and no existence check is made, so 1 means only that the folder
  // was found or created.
  ReadPDFHBCOptionsFromINI(folder + "/" + std::string(kPDFHyperlinkIni), 0);
  return 1;
}

int GetConfigFromIniFiles(int profile, std::string* reason) {
  std::string ignored;
  std::string& why = reason ? *reason : ignored;
  why.clear();
  std::string folder;
  if (!GetIniDirectory(profile, folder)) {
    why = "the settings folder of profile " + std::to_string(profile) + " cannot be had";
    return 0;
  }
  ReadIfPresent(folder, kPDFGeneralIni, ReadPDFGeneralFromINI);
  // Runs after the general file has been tried, even when that file is absent, so it works on the
  // values just loaded.
  SetDefaultAuthor(0);
  // A saved password that does not open would leave security on with no
  // password: the PDF would be made unprotected, or with an empty one.
  if (ReadIfPresent(folder, kPDFSecurityIni, ReadPDFSecurityFromINI) == SectionRead::kDamaged) {
    why = "the security settings saved in \"" + folder + "/" + std::string(kPDFSecurityIni) +
          "\" cannot be used: a PDF password cannot be opened on this installation, or the file is damaged; "
          "save them again on the Security page";
    // By now the general values are already replaced, while the records read further down are
    // still the earlier ones. After a 0 the records are therefore a mixture, and a caller should
    // not make a PDF from them.
    return 0;
  }
  // From here on results are ignored: an absent or damaged file does not stop the others from
  // loading, and the function still returns 1.
  ReadIfPresent(folder, kPageSetupIni, ReadPDFPageSetupFromINI);
  ReadIfPresent(folder, kFileOptionsIni, ReadPDFFileOptionsFromINI);
  ReadIfPresent(folder, kPDFCompressionIni, ReadPDFCompressionFromINI);
  ReadIfPresent(folder, kFontOptionsIni, ReadPDFFontOptionsFromINI);
  ReadIfPresent(folder, kColorOptionsIni, ReadPDFColorOptionsFromINI);
  ReadIfPresent(folder, kDisplayOptionsIni, ReadPDFDisplayOptionsFromINI);
  ReadIfPresent(folder, kWatermarkOptionsIni, ReadPDFWatermarkOptionsFromINI);
  ReadIfPresent(folder, kPDFOtherSettingsIni, ReadPDFOtherSettingsFromINI);
  ReadIfPresent(folder, kPDFHyperlinkIni, ReadPDFHBCOptionsFromINI);
  // The test looks at g_nIniDirID, not at the profile argument, so that variable must be set
  // before this call for the output file to be read. At 0 or below, both the reading and the check
  // are skipped.
  if (g_nIniDirID > 0) {
    ReadIfPresent(folder, kPDFOutputIni, ReadPDFOutputFromINI);
    CheckOutputOptions();
  }
  return 1;
}

}  // namespace pdfsettings
