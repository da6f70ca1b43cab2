/*
 * Turns option values into the decisions and strings the settings pages show, taking plain
 * arguments and touching no control. The security functions derive enable flags from the ticks and
 * the PDF version and test the two passwords. The paper functions read g_PaperSizeTable, whose two
 * bound rows also give ClampCustomSize its limits. The remaining functions build merge lists,
 * picker filters and file rows. Only FileRowFor looks at the disk, and no result depends on an
 * earlier call.
 */
#include "pdfsettings/SettingsRules.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>

#include "pdfsettings/PdfOptions.h"
#include "platform/base/UniqueFd.h"

namespace pdfsettings {

bool VersionAllows128Bit(int pdfVersion) { return pdfVersion >= 2; }

SecurityEnables SecurityEnablesFor(const SecurityChoice& c) {
  SecurityEnables e;
  // Every flag includes c.use, so turning security off disables the whole group. With use,
  // passwdChange and is128 set at version row 2, everything but openEdit comes out true.
  e.level40 = c.use;
  e.level128 = c.use && VersionAllows128Bit(c.pdfVersion);
  e.openEdit = c.use && c.passwdOpen;
  e.changeEdit = c.use && c.passwdChange;
  e.permissions = c.use && c.passwdChange;
  e.permissions128 = c.use && c.passwdChange && c.is128;
  return e;
}

SecurityProblem CheckSecurityPasswords(bool use, bool passwdOpen, std::string_view openText, bool passwdChange,
                                       std::string_view changeText) {
  if (!use) return SecurityProblem::kNone;
  // The empty checks come before the comparison, so two ticked but blank passwords report
  // kOpenPasswordEmpty and not kPasswordsEqual. Text left in an unticked password's edit is
  // ignored.
  if (passwdOpen && openText.empty()) return SecurityProblem::kOpenPasswordEmpty;
  if (passwdChange && changeText.empty()) return SecurityProblem::kChangePasswordEmpty;
  if (passwdOpen && passwdChange && openText == changeText) return SecurityProblem::kPasswordsEqual;
  return SecurityProblem::kNone;
}

std::string_view SecurityProblemText(SecurityProblem problem) {
  switch (problem) {
    case SecurityProblem::kOpenPasswordEmpty:
    case SecurityProblem::kChangePasswordEmpty:
      return "Password cannot be NULL";
    case SecurityProblem::kPasswordsEqual:
      return "User Password and Owner Password cannot be equal";
    case SecurityProblem::kNone:
      break;
  }
  return "";
}

std::string PaperListEntry(int row) {
  if (row < kFirstPaperRow || row > kLastPaperRow) return {};
  const PdfPaperRow& paper = g_PaperSizeTable[static_cast<std::size_t>(row)];
  char size[64];
  std::snprintf(size, sizeof size, " [ %.2f X %.2f ]", paper.inchW, paper.inchH);
  std::string entry = std::string(paper.name) + size;
  // toupper is undefined for negative values, hence the cast to unsigned char for bytes above 127.
  for (char& ch : entry) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return entry;
}

bool PaperSizeIn(int row, int unit, double& width, double& height) {
  // The range runs to kPaperUpperBoundRow because ClampCustomSize looks that row up here. On
  // false, width and height keep the caller's values.
  if (row < kFirstPaperRow || row > kPaperUpperBoundRow) return false;
  const PdfPaperRow& paper = g_PaperSizeTable[static_cast<std::size_t>(row)];
  switch (unit) {
    case kUnitInch:
      width = paper.inchW, height = paper.inchH;
      break;
    case kUnitMillimetre:
      width = paper.mmW, height = paper.mmH;
      break;
    // A unit that is neither inch nor millimetre is treated as points.
    default:
      width = paper.ptW, height = paper.ptH;
      break;
  }
  return true;
}

double ClampCustomSize(double value, int unit) {
  double lower = 0, upper = 0, unused = 0;
  PaperSizeIn(kPaperLowerBoundRow, unit, lower, unused);
  PaperSizeIn(kPaperUpperBoundRow, unit, upper, unused);
  // In inches 0.5 becomes 1 and 250 becomes 200.
  if (!(value >= lower)) return lower;  // also a value that is not a number
  return std::min(value, upper);
}

std::string FormatSize(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

double ParseSize(std::string_view text) {
  // strtod needs a terminated string, which a string_view does not promise.
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  // Text after the number is ignored, so "8.5in" gives 8.5; text with no leading number, an
  // out-of-range value, "inf" and "nan" give 0.
  if (end == copy.c_str() || errno == ERANGE || !std::isfinite(value)) return 0;
  return value;
}

int StartPageIndex(unsigned lastPageNo, int pageCount) {
  if (pageCount <= 0) return 0;
  // With nine pages, a last page of 3 stays 3 and one of 9 becomes 8. The cast is sound because
  // pageCount is positive here.
  return lastPageNo >= static_cast<unsigned>(pageCount) ? pageCount - 1 : static_cast<int>(lastPageNo);
}

std::optional<std::string> BuildMergeList(const std::vector<std::string>& paths) {
  if (paths.empty()) return std::nullopt;
  std::string list;
  // The blank also follows the last path: a.pdf and b.pdf give "a.pdf" "b.pdf" and one trailing
  // blank.
  for (const std::string& path : paths) list += "\"" + path + "\" ";
  return list;
}

namespace {

std::string LowerExtension(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder, so "/a.b/readme" has no extension. The result
  // keeps its dot, as the comparisons in IsFileAcceptable expect.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(path.substr(dot));
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return ext;
}

}  // namespace

bool IsFileAcceptable(std::string_view path, int mode) {
  static constexpr std::string_view kDocuments[] = {".doc", ".xls", ".ppt", ".txt", ".rtf",
                                                    ".htm", ".html", ".ini", ".log", ".gif",
                                                    ".jpg", ".jpeg", ".png", ".pcx", ".vsd"};
  const std::string ext = LowerExtension(path);
  if (ext.empty()) return false;
  if (mode == kFileListDocuments) return std::find(std::begin(kDocuments), std::end(kDocuments), ext) != std::end(kDocuments);
  if (mode == kFileListPdfs) return ext == ".pdf";
  return false;
}

std::string FileListFilter(int mode) {
  if (mode == kFileListDocuments)
    return "MS Office files (*.doc *.xls *.ppt);;MS Word (*.doc);;MS Excel (*.xls);;MS PowerPoint (*.ppt);;"
           "Plain Text File (*.txt);;Rich Text Format (*.rtf);;Web Pages (*.htm *.html);;"
           "All Convertible Files (*.*) (*.doc *.xls *.ppt *.txt *.rtf *.htm *.html)";
  if (mode == kFileListPdfs) return "Adobe PDF Files (*.pdf)";
  return {};
}

std::string FileSizeText(std::uintmax_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2fK", static_cast<double>(bytes) / 1024.0);
  return text;
}

FileRow FileRowFor(const std::string& path) {
  FileRow row;
  const std::size_t slash = path.find_last_of('/');
  // "/tmp/a.doc" splits into "a.doc" and "/tmp/", which FullPath joins again; a path without a
  // slash gets an empty folder.
  row.name = slash == std::string::npos ? path : path.substr(slash + 1);
  row.folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  // Size and time only of a regular file that opens for reading, as the list
  // always showed. The kind is checked before the open, and the open never
  // waits: a named pipe or a device under a document's name would block it
  // for good, and the window with it.
  struct stat st {};
  bool readable = false;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    platform::UniqueFd probe(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // The name may lead to another file by the time it is opened, so the kind is tested again on
    // the descriptor, and the size and time below come from that file.
    readable = probe && ::fstat(probe.get(), &st) == 0 && S_ISREG(st.st_mode);
  }
  if (readable) {
    row.size = FileSizeText(static_cast<std::uintmax_t>(st.st_size));
    std::tm local{};
    const std::time_t when = st.st_mtime;
    if (::localtime_r(&when, &local)) {
      char text[64];
      // tm_mon counts from 0 and tm_year from 1900, so 0 and 124 print as 01 and 2024.
      std::snprintf(text, sizeof text, "%02d/%02d/%d %02d:%02d", local.tm_mon + 1, local.tm_mday,
                    local.tm_year + 1900, local.tm_hour, local.tm_min);
      row.modified = text;
    }
  }
  // The desktop's description of the file type, by the name alone.
  static const QMimeDatabase mimes;
  const QMimeType type = mimes.mimeTypeForFile(QString::fromStdString(row.name), QMimeDatabase::MatchExtension);
  // The default type only means that the extension is unknown, so the column stays empty.
  if (type.isValid() && !type.isDefault()) row.type = type.comment().toStdString();
  return row;
}

}  // namespace pdfsettings
