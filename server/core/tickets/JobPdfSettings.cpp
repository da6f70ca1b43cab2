/*
 * Ties each PDF section to its ticket element and to a settings file of one job, and writes,
 * deletes and looks for those files. A file's place is worked out anew each time from the job's
 * output path, output name and section suffix, so writing, deleting and the check for a taken name
 * must all build it through JoinedName and TempTicketPath. The limit marker stands apart: it lies
 * in the result folder under its own name.
 */
#include "server/core/tickets/JobPdfSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "pdfsettings/OptionIniFiles.h"
#include "platform/base/UniqueFd.h"
#include "platform/files/FileMove.h"
#include "server/core/config/ResultFolder.h"
#include "server/core/config/ServerConfig.h"

namespace {

struct SectionNames {
  std::string_view element;  // in the ticket
  std::string_view suffix;   // of the settings file
};

// Rows must stand in the order of JobPdfSection. NamesOf uses the enum value as the index and
// SectionForElement turns the index back into the enum, so a swapped row would pair a section with
// another one's element and file.
constexpr std::array<SectionNames, kJobPdfSectionCount> kSections = {{
    {"PDFGeneral", "_PDFGeneral.ini"},
    {"Security", "_Security.ini"},
    {"PageSetup", "_PageSetup.ini"},
    {"FileOptions", "_FileOptions.ini"},
    {"FontOptions", "_FontOptions.ini"},
    {"ColorOptions", "_ColorOptions.ini"},
    {"DisplayOptions", "_Display.ini"},
    {"PDFOtherSettings", "_OtherSettings.ini"},
    {"PDFCompression", "_Compression.ini"},
    {"WatermarkOptions", "_Watermark.ini"},
}};

const SectionNames& NamesOf(JobPdfSection s) { return kSections[static_cast<std::size_t>(s)]; }

std::string JoinedName(const std::string& outPath, const std::string& outName, std::string_view suffix) {
  return outPath + "/" + outName + std::string(suffix);
}

// A file name holds at most 255 bytes, and a flattened result path with a
// long output name passes that. Such a name keeps its start and its end (the
// section's suffix) and takes a digest of the whole in between, so every job
// still has files of its own and every caller finds them by the same rule.
constexpr std::size_t kFileNameMax = 255;
// Must stay at least as long as the longest suffix in kSections, "_OtherSettings.ini" with 18
// bytes, or shortened names would lose part of the suffix that tells a job's files apart.
constexpr std::size_t kKeptEnd = 24;

// True for a UTF-8 continuation byte, whose top two bits are 10.
bool Continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A 300-byte ASCII name keeps its last 24 bytes from offset 276, gets 17 bytes of "~" and digest,
// and keeps its first 255 - 24 - 17 = 214 bytes, which makes exactly 255. Changing the digest or
// the cut would make files already written under long names impossible to find.
std::string FittedFileName(const std::string& name) {
  if (name.size() <= kFileNameMax) return name;
  std::uint64_t digest = 14695981039346656037ull;  // FNV-1a: stable across builds and restarts
  for (const char c : name) digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  // One "~", 16 hex digits and the terminating zero.
  char hex[18];
  std::snprintf(hex, sizeof hex, "~%016llx", static_cast<unsigned long long>(digest));
  // Cut only between whole UTF-8 characters.
  std::size_t tail = name.size() - kKeptEnd;
  while (tail < name.size() && Continues(name[tail])) ++tail;
  // Computed from the tail after it was moved, so bytes given up at the end are available to the
  // start. The step back below can only shorten the result.
  std::size_t head = kFileNameMax - (name.size() - tail) - (sizeof hex - 1);
  while (head > 0 && Continues(name[head])) --head;
  return name.substr(0, head) + hex + name.substr(tail);
}

}  // namespace

std::string_view SectionElementName(JobPdfSection section) { return NamesOf(section).element; }

// The match is exact, including letter case. When nothing matches, section keeps its old value.
bool SectionForElement(std::string_view name, JobPdfSection& section) {
  for (std::size_t i = 0; i < kSections.size(); ++i) {
    if (kSections[i].element == name) {
      section = static_cast<JobPdfSection>(i);
      return true;
    }
  }
  return false;
}

// Copies the values but not the section's flag; a caller that wants the section used must also
// call Mark, as ReadCreationLimitText does. A watermark consists of two records, which have to
// travel together.
void JobPdfSettings::CopySection(JobPdfSection s, const JobPdfSettings& from) {
  switch (s) {
    case JobPdfSection::kGeneral:
      general = from.general;
      break;
    case JobPdfSection::kSecurity:
      security = from.security;
      break;
    case JobPdfSection::kPageSetup:
      pageSetup = from.pageSetup;
      break;
    case JobPdfSection::kFileOptions:
      fileOptions = from.fileOptions;
      break;
    case JobPdfSection::kFontOptions:
      fontOptions = from.fontOptions;
      break;
    case JobPdfSection::kColorOptions:
      colorOptions = from.colorOptions;
      break;
    case JobPdfSection::kDisplay:
      display = from.display;
      break;
    case JobPdfSection::kOtherSettings:
      otherSettings = from.otherSettings;
      break;
    case JobPdfSection::kCompression:
      compression = from.compression;
      break;
    case JobPdfSection::kWatermark:
      watermark = from.watermark;
      watermarkItem = from.watermarkItem;
      break;
  }
}

// Flattens a whole path into one file name: "/out/a/b_Security.ini" becomes
// "_out_a_b_Security.ini". The folder is put in front without a separator, so tempTicketFolder has
// to end with one.
std::string TempTicketPath(const std::string& path) {
  std::string name = path;
  std::replace_if(
      name.begin(), name.end(), [](char c) { return c == ':' || c == '\\' || c == '/'; }, '_');
  return CurrentJobSettings().tempTicketFolder + FittedFileName(name);
}

std::string JobSettingsFilePath(const std::string& outPath, const std::string& outName, JobPdfSection section) {
  return TempTicketPath(JoinedName(outPath, outName, NamesOf(section).suffix));
}

// The result of unlink is dropped, so a file that was never written is no error.
void DeleteTempTicket(const std::string& path) { ::unlink(TempTicketPath(path).c_str()); }

bool WriteJobSettingsFile(const std::string& file, JobPdfSection section, const JobPdfSettings& s) {
  using namespace pdfsettings;
  switch (section) {
    case JobPdfSection::kGeneral:
      return WritePDFGeneralToINI(file, s.general);
    case JobPdfSection::kSecurity:
      // The ticket's reader turned the switch on unless the ticket asked for
      // a PDF without encryption.
      return WritePDFSecurityToINI(file, s.security, PasswordForm::kPlain);
    case JobPdfSection::kPageSetup:
      return WritePDFPageSetupToINI(file, s.pageSetup);
    case JobPdfSection::kFileOptions:
      return WritePDFFileOptionsToINI(file, s.fileOptions);
    case JobPdfSection::kFontOptions:
      return WritePDFFontOptionsToINI(file, s.fontOptions);
    case JobPdfSection::kColorOptions:
      return WritePDFColorOptionsToINI(file, s.colorOptions);
    case JobPdfSection::kDisplay:
      return WritePDFDisplayOptionsToINI(file, s.display);
    case JobPdfSection::kOtherSettings:
      return WritePDFOtherSettingsToINI(file, s.otherSettings);
    case JobPdfSection::kCompression:
      return WritePDFCompressionToINI(file, s.compression);
    case JobPdfSection::kWatermark:
      return WritePDFWatermarkOptionsToINI(file, s.watermark, s.watermarkItem);
  }
  return false;
}

// All or nothing: the first failed write removes the job's settings files again, including those
// written before it, so no partial set is left for the job.
bool WriteJobSettingsFiles(const _JOB_RECORD& job, const JobPdfSettings& settings) {
  for (std::size_t i = 0; i < kJobPdfSectionCount; ++i) {
    const auto section = static_cast<JobPdfSection>(i);
    if (!settings.Has(section)) continue;
    if (!WriteJobSettingsFile(JobSettingsFilePath(job.out_path, job.out_name, section), section, settings)) {
      DeleteJobSettingsFiles(job);
      return false;
    }
  }
  return true;
}

// Goes through every suffix instead of asking which sections were flagged, so the job record alone
// is enough. The marker is unlinked by its own path because it is not in the temporary ticket
// folder.
void DeleteJobSettingsFiles(const _JOB_RECORD& job) {
  for (const SectionNames& names : kSections) DeleteTempTicket(JoinedName(job.out_path, job.out_name, names.suffix));
  ::unlink(LimitMarkerPath(job.out_path, job.out_name).c_str());
}

// For "/out" and "a" this is "/out/a_Lmt.ini"; it is not flattened by TempTicketPath.
std::string LimitMarkerPath(const std::string& outPath, const std::string& outName) {
  return JoinedName(outPath, outName, "_Lmt.ini");
}

void MakeLimitMarker(const std::string& outPath, const std::string& outName) {
  // Made in the result folder as its writers reach it, with no link followed.
  platform::UniqueFd folder;
  // A true result means the folder could not be opened. The marker is then simply not made, and
  // the caller is not told.
  if (OpenResultFolder(outPath, folder)) return;
  const std::string path = LimitMarkerPath(outPath, outName);
  // Only the last component is needed, since openat resolves it against the folder descriptor.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  // Non-blocking, so a FIFO under the name does not hold the ticket thread.
  const platform::UniqueFd fd(
      ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (!fd) return;
  struct stat st {};
  // A marker that already exists is reused and emptied. The type check comes first so that
  // anything other than a regular file under that name is left as it is.
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) (void)::ftruncate(fd.get(), 0);
}

// Collects the output names that split results in the folder belong to: "report_page12.pdf" gives
// "report", while "report_page0.pdf" and "report_page.pdf" give nothing. The last "_page" counts,
// so "a_page2_page3.pdf" gives "a_page2". If the folder cannot be opened the set is empty, and an
// error partway ends the scan with the names found so far.
std::set<std::string> SplitResultNames(const std::string& outPath) {
  std::set<std::string> names;
  constexpr std::string_view kPage = "_page";
  constexpr std::string_view kPdf = ".pdf";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(outPath, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (file.size() <= kPdf.size() || file.compare(file.size() - kPdf.size(), kPdf.size(), kPdf) != 0) continue;
    const std::string_view rest(file.data(), file.size() - kPdf.size());
    const auto page = rest.rfind(kPage);
    if (page == std::string_view::npos) continue;
    const std::string_view number = rest.substr(page + kPage.size());
    // Pages are counted from 1, as the split writes them.
    if (number.empty() || number.front() == '0' ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    names.emplace(rest.substr(0, page));
  }
  return names;
}

// Scans the result folder on each call. A caller that tries several names can call
// SplitResultNames once and pass the set to the other overload.
bool OutputNameTaken(const std::string& outPath, const std::string& outName) {
  return OutputNameTaken(outPath, outName, SplitResultNames(outPath));
}

bool OutputNameTaken(const std::string& outPath, const std::string& outName,
                     const std::set<std::string>& splitNames) {
  if (platform::PathExists(JoinedName(outPath, outName, ".pdf"))) return true;
  if (splitNames.count(outName) != 0) return true;
  if (platform::PathExists(LimitMarkerPath(outPath, outName))) return true;
  // Settings files count as well, so a name is taken while a job's files still exist even if no
  // PDF has appeared in the result folder.
  return std::any_of(kSections.begin(), kSections.end(), [&](const SectionNames& names) {
    return platform::PathExists(TempTicketPath(JoinedName(outPath, outName, names.suffix)));
  });
}
