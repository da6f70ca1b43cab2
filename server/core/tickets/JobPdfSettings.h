#pragma once
// The PDF settings of one creation job and the files that carry them to the
// print job processor.
//
// A creation ticket names up to ten settings sections; each present section
// becomes one INI file in the temporary ticket folder, written through the
// PDF settings library's writers, so the job processor reads back exactly
// what was written here. The file of a section is named after the job's
// result folder and output name with every ":", "\" and "/" made "_", so the
// creation thread finds the ten names again from the job record alone.

#include <array>
#include <set>
#include <string>
#include <string_view>

#include "pdfsettings/PdfOptions.h"
#include "server/core/jobs/JobRecord.h"

// The ten sections, in the order the ticket thread writes them.
enum class JobPdfSection {
  kGeneral,
  kSecurity,
  kPageSetup,
  kFileOptions,
  kFontOptions,
  kColorOptions,
  kDisplay,
  kOtherSettings,
  kCompression,
  kWatermark,
};
inline constexpr std::size_t kJobPdfSectionCount = 10;

// The ticket's element name of a section ("PDFGeneral", "Security", ...).
[[nodiscard]] std::string_view SectionElementName(JobPdfSection section);
// The section whose ticket element is `name`; false when none is.
[[nodiscard]] bool SectionForElement(std::string_view name, JobPdfSection& section);

struct JobPdfSettings {
  _PDF_DOC_INFO general;
  _PDF_SECURITY_INFO security;
  _PDF_PAGE_SETUP pageSetup;
  _PDF_FILE_OPTIONS fileOptions;
  _PDF_FONT_OPTIONS fontOptions;
  _PDF_COLOR_OPTIONS colorOptions;
  _PDF_DISPLAY display;
  _PDF_OTHER_SETTINGS otherSettings;
  _PDF_COMPRESSION compression;
  _PDF_WATERMARK_SETTING watermark;
  _PDF_WATERMARK_ITEM watermarkItem;
  // One flag per section: the ticket carried it, marked to be used.
  std::array<bool, kJobPdfSectionCount> present{};

  [[nodiscard]] bool Has(JobPdfSection s) const { return present[static_cast<std::size_t>(s)]; }
  void Mark(JobPdfSection s, bool on) { present[static_cast<std::size_t>(s)] = on; }
  // Replaces the section's record (both watermark records for kWatermark)
  // by `from`'s.
  void CopySection(JobPdfSection s, const JobPdfSettings& from);
};

// The settings file of `section` for the job with result folder `outPath`
// and output name `outName`, inside g_tempTicketFolder.
[[nodiscard]] std::string JobSettingsFilePath(const std::string& outPath, const std::string& outName,
                                              JobPdfSection section);

// Steps two and three of the name rule on "<outPath>/<outName>_<suffix>.ini":
// every ":", "\" and "/" made "_", then the temporary ticket folder in front.
// A name past 255 bytes keeps its start and end around a digest of the whole.
[[nodiscard]] std::string TempTicketPath(const std::string& path);

// Deletes TempTicketPath(path); a missing file is not an error.
void DeleteTempTicket(const std::string& path);

// Writes the section's file at `file`. The security file is created readable
// by the server's user only and carries the passwords in plain text (the job
// processor deletes it as it reads it); its UseSecurity is the record's (the
// ticket reader sets it to 1 unless the ticket says 0). False
// when the file could not be written whole.
bool WriteJobSettingsFile(const std::string& file, JobPdfSection section, const JobPdfSettings& settings);

// Writes the file of every present section. On a failure the files written
// so far are deleted again and false is returned.
bool WriteJobSettingsFiles(const _JOB_RECORD& job, const JobPdfSettings& settings);

// Deletes the job's ten settings files (present or not) and its limitation
// marker.
void DeleteJobSettingsFiles(const _JOB_RECORD& job);

// "<outPath>/<outName>_Lmt.ini": an empty file in the result folder itself
// telling that an administrator's limits replaced some of the job's settings.
[[nodiscard]] std::string LimitMarkerPath(const std::string& outPath, const std::string& outName);

// Makes that marker empty. The result folder is the users': a link planted
// under the marker's name is not followed (its target is neither made nor
// emptied), and nothing but a regular file is emptied. A marker that cannot
// be made changes nothing else.
void MakeLimitMarker(const std::string& outPath, const std::string& outName);

// True when something of the job named `outName` in `outPath` exists already:
// the PDF, any page file of a split one ("<name>_page<N>.pdf": the first may
// have been moved away while later ones stay), the limitation marker or one
// of the ten settings files.
[[nodiscard]] bool OutputNameTaken(const std::string& outPath, const std::string& outName);
// The same with the names of the split results in `outPath` looked up once
// (SplitResultNames), for a caller that tries many names in one folder.
[[nodiscard]] bool OutputNameTaken(const std::string& outPath, const std::string& outName,
                                   const std::set<std::string>& splitNames);
// The names N for which "N_page<number>.pdf" lies in `outPath`.
[[nodiscard]] std::set<std::string> SplitResultNames(const std::string& outPath);
