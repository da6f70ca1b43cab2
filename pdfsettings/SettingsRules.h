#pragma once
// The rules behind the PDF settings pages, apart from any window: which
// security controls may be used, when the passwords are acceptable, the
// paper list and custom-size limits, the merge lists, the file list's rows.
// The library's own sheet, its exported pages and the creation-ticket pages
// share them, so a rule is written once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pdfsettings {

// ---- security ----

// What the enabling of the security controls depends on.
struct SecurityChoice {
  bool use = false;           // "Use PDF Security"
  bool passwdOpen = false;    // "Password to open the document"
  bool passwdChange = false;  // "Password to change permissions and passwords"
  bool is128 = false;         // the 128-bit level chosen
  int pdfVersion = 0;         // row of the version list (2 is PDF 1.4)
};

// Which controls are enabled.
struct SecurityEnables {
  bool level40 = false;         // the 40-bit radio and both password boxes
  bool level128 = false;        // the 128-bit radio
  bool openEdit = false;        // the open password's text
  bool changeEdit = false;      // the permissions password's text
  bool permissions = false;     // printing, modifying, copying, comments
  bool permissions128 = false;  // low-resolution printing, forms, screen reading, assembly
  bool operator==(const SecurityEnables&) const = default;
};

[[nodiscard]] SecurityEnables SecurityEnablesFor(const SecurityChoice& choice);
// 128-bit encryption needs PDF 1.4 or later.
[[nodiscard]] bool VersionAllows128Bit(int pdfVersion);

enum class SecurityProblem {
  kNone,
  kOpenPasswordEmpty,    // focus goes to the open password
  kChangePasswordEmpty,  // focus goes to the permissions password
  kPasswordsEqual,       // focus goes to the permissions password
};
// The passwords as entered; nothing is checked while security is off.
[[nodiscard]] SecurityProblem CheckSecurityPasswords(bool use, bool passwdOpen, std::string_view openText,
                                                     bool passwdChange, std::string_view changeText);
// The message for a problem ("" for none), shown with the caption "Information".
[[nodiscard]] std::string_view SecurityProblemText(SecurityProblem problem);
inline constexpr std::string_view kSecurityMessageCaption = "Information";
// Shown when the Security page's file could not be written (a password that
// could not be protected, a folder that cannot be written).
inline constexpr std::string_view kSecurityNotSavedText =
    "The security settings could not be saved; the PDF passwords saved earlier stay in force until they are "
    "saved again.";

// ---- page setup ----

// "LETTER [ 8.50 X 11.00 ]": paper row `row` named and measured in inches.
[[nodiscard]] std::string PaperListEntry(int row);
// The size of paper row `row` in `unit` (0 inch, 1 millimetre, 2 point);
// false for a row outside the named sizes.
bool PaperSizeIn(int row, int unit, double& width, double& height);
// A custom width or height kept within the custom-size limits of `unit`
// (inch 1..200, millimetre 25.4..5080, point 72..14400).
[[nodiscard]] double ClampCustomSize(double value, int unit);
// "%.2f".
[[nodiscard]] std::string FormatSize(double value);
// The number an operator typed into a size edit; 0 when it is not one.
[[nodiscard]] double ParseSize(std::string_view text);

// ---- the sheet ----

// The page a sheet of `pageCount` pages starts on: the page shown last in
// any sheet, when this sheet has such a page, else its last page.
[[nodiscard]] int StartPageIndex(unsigned lastPageNo, int pageCount);

// ---- merge lists ----

// Every path quoted and followed by a blank; nothing for no paths.
[[nodiscard]] std::optional<std::string> BuildMergeList(const std::vector<std::string>& paths);

// ---- file lists ----

// Which files a list accepts: 0 documents to convert, 1 PDFs, others none.
inline constexpr int kFileListDocuments = 0;
inline constexpr int kFileListPdfs = 1;
[[nodiscard]] bool IsFileAcceptable(std::string_view path, int mode);
// The open-file picker's filter and default extension of a mode.
[[nodiscard]] std::string FileListFilter(int mode);

// The five columns of a file's row.
struct FileRow {
  std::string name;      // file name with extension
  std::string size;      // "1.50K"; empty when the file cannot be read
  std::string type;      // the type's description; may be empty
  std::string modified;  // "MM/DD/YYYY hh:mm" local time; empty when unreadable
  std::string folder;    // the folder with a trailing "/"
  [[nodiscard]] std::string FullPath() const { return folder + name; }
};
[[nodiscard]] FileRow FileRowFor(const std::string& path);
// "%.2fK" of the size in kibibytes.
[[nodiscard]] std::string FileSizeText(std::uintmax_t bytes);

}  // namespace pdfsettings
