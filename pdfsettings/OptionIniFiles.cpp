#include "pdfsettings/OptionIniFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/UniqueFd.h"
#include "platform/profile/LockedFile.h"
#include "platform/profile/Profile.h"

namespace pdfsettings {
namespace {

using platform::IniDocument;

// No option file comes near this size; anything larger is not one.
constexpr off_t kOptionFileMax = 1 << 20;

// Loads the file once, applies `read` to it, then consumes when asked. Only
// a regular file of an option file's size is read: a path may name anything,
// and a pipe or a device would never end.
template <class Read>
SectionRead ReadOptionFile(const std::string& path, int consume, std::string_view winIniKey, Read read) {
  SectionRead result = SectionRead::kClosed;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    std::error_code ec;
    const auto text =
        (S_ISREG(st.st_mode) && st.st_size <= kOptionFileMax) ? platform::ReadFileContents(path, ec) : std::nullopt;
    result = text ? read(IniDocument(*text)) : SectionRead::kDamaged;
  }
  if (consume != 0) {
    platform::WinIniWriteString(kWinIniSection, winIniKey, "");
    // unlink, not remove: a path naming a folder leaves it alone.
    ::unlink(path.c_str());
  }
  return result;
}

template <class Record>
SectionRead ReadRecord(const std::string& path, int consume, std::string_view winIniKey, Record& record) {
  return ReadOptionFile(path, consume, winIniKey, [&](const IniDocument& doc) { return ReadSection(doc, record); });
}

// Every key of the file in one locked read-modify-write.
template <class Write>
bool WriteOptionFile(const std::string& path, Write write) {
  bool complete = true;
  const std::error_code ec = platform::UpdateFileLocked(path, [&](const std::string& current) {
    IniDocument doc(current);
    complete = write(doc);
    return std::optional<std::string>(doc.Text());
  });
  return !ec && complete;
}

template <class Record>
bool WriteRecord(const std::string& path, const Record& record) {
  return WriteOptionFile(path, [&](IniDocument& doc) { return WriteSection(doc, record); });
}

// A file that will hold passwords is made, or narrowed to, owner-only before
// anything is written; the locked rewrite keeps the mode it finds.
bool MakeOwnerOnly(const std::string& path) {
  const platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  return fd && ::fchmod(fd.get(), 0600) == 0;
}

}  // namespace

SectionRead ReadPDFGeneralFromINI(const std::string& path, int consume) {
  return ReadRecord(path, consume, "PDFGeneral", g_pdfDocInfo);
}
SectionRead ReadPDFSecurityFromINI(const std::string& path, int consume) {
  return ReadRecord(path, consume, "PDFSecurity", g_pdfSecInfo);
}
SectionRead ReadPDFOutputFromINI(const std::string& path, int consume) {
  return ReadRecord(path, consume, "PDFOutput", g_pdfOutput);
}
SectionRead ReadPDFPageSetupFromINI(const std::string& path, int consume) {
  return ReadRecord(path, consume, "PageSetup", g_pdfPageSetup);
}
SectionRead ReadPDFFileOptionsFromINI(const std::string& path, int consume) {
  return ReadRecord(path, consume, "FileOptions", g_pdfFileOptions);
}
SectionRead ReadPDFCompressionFromINI(const std::string& path, int consume) {
  return ReadRecord(path, consume, "PDFCompression", g_pdfCompression);
}
SectionRead ReadPDFFontOptionsFromINI(const std::string& path, int consume) {
  return ReadRecord(path, consume, "FontOptions", g_pdfFontOptions);
}
SectionRead ReadPDFColorOptionsFromINI(const std::string& path, int consume) {
  return ReadRecord(path, consume, "ColorOptions", g_pdfColorOptions);
}
SectionRead ReadPDFDisplayOptionsFromINI(const std::string& path, int consume) {
  return ReadRecord(path, consume, "DisplayOptions", g_pdfDisplayOptions);
}
SectionRead ReadPDFOtherSettingsFromINI(const std::string& path, int consume) {
  return ReadRecord(path, consume, "PDFOtherSettings", g_pdfOtherSettings);
}
SectionRead ReadPDFHBCOptionsFromINI(const std::string& path, int consume) {
  return ReadRecord(path, consume, "HBCOptions", g_pdfHyperlinks);
}
SectionRead ReadPDFWatermarkOptionsFromINI(const std::string& path, int consume) {
  return ReadOptionFile(path, consume, "WatermarkOptions", [](const IniDocument& doc) {
    return ReadSection(doc, g_pdfWatermarkSettings, g_WatermarkList);
  });
}

void ReadPDFFontListsFromINI(const std::string&) {}
void ReadPDFWatermarkListFromINI(const std::string& path) { ReadPDFFontListsFromINI(path); }

bool WritePDFGeneralToINI(const std::string& path, const _PDF_DOC_INFO& r) { return WriteRecord(path, r); }
bool WritePDFPageSetupToINI(const std::string& path, const _PDF_PAGE_SETUP& r) { return WriteRecord(path, r); }
bool WritePDFFileOptionsToINI(const std::string& path, const _PDF_FILE_OPTIONS& r) { return WriteRecord(path, r); }
bool WritePDFCompressionToINI(const std::string& path, const _PDF_COMPRESSION& r) { return WriteRecord(path, r); }
bool WritePDFFontOptionsToINI(const std::string& path, const _PDF_FONT_OPTIONS& r) { return WriteRecord(path, r); }
bool WritePDFColorOptionsToINI(const std::string& path, const _PDF_COLOR_OPTIONS& r) { return WriteRecord(path, r); }
bool WritePDFDisplayOptionsToINI(const std::string& path, const _PDF_DISPLAY& r) { return WriteRecord(path, r); }
bool WritePDFOtherSettingsToINI(const std::string& path, const _PDF_OTHER_SETTINGS& r) { return WriteRecord(path, r); }
bool WritePDFHBCOptionsToINI(const std::string& path, const _PDF_HYPERLINK& r) { return WriteRecord(path, r); }

bool WritePDFOutputToINI(const std::string& path, const _PDF_OUTPUT& r) {
  const bool announced = !platform::WinIniWriteString(kWinIniSection, "PDFOutput", path);
  return WriteRecord(path, r) && announced;
}

bool WritePDFSecurityToINI(const std::string& path, const _PDF_SECURITY_INFO& r, PasswordForm form) {
  if (!MakeOwnerOnly(path)) return false;
  // All or nothing: new settings beside the previous password (one that
  // could not be sealed) would be used as if they had been saved.
  bool complete = true;
  const std::error_code ec = platform::UpdateFileLocked(path, [&](const std::string& current) {
    IniDocument doc(current);
    complete = WriteSection(doc, r, form);
    return complete ? std::optional<std::string>(doc.Text()) : std::nullopt;
  });
  return !ec && complete;
}

bool WritePDFWatermarkOptionsToINI(const std::string& path, const _PDF_WATERMARK_SETTING& setting,
                                   const _PDF_WATERMARK_ITEM& item) {
  return WriteOptionFile(path, [&](IniDocument& doc) { return WriteSection(doc, setting, item); });
}

}  // namespace pdfsettings
