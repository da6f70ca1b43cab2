#pragma once
// PostScript becomes PDF through Ghostscript's console program with the
// pdfwrite device. This room finds the program, turns the option records
// into a Ghostscript argument file and the command line that reads it, and
// appends the document-information pdfmark to the PostScript input.
//
// Nothing that comes from a ticket or an option file reaches Ghostscript as
// free text: switches are our own, file names are checked, quoted and
// placed where Ghostscript only opens them as files, and texts that enter
// PostScript are PostScript strings. Ghostscript always runs with -dSAFER.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdfsettings/PdfOptions.h"

namespace pdfsettings {

// The console program's file name; it lies in the folder of a version's
// "GS_DLL" value.
inline constexpr std::string_view kGhostscriptProgram = "gs";
// HKEY_LOCAL_MACHINE keys searched in this order; each holds one sub-key per
// installed version with the value "GS_DLL".
inline constexpr std::string_view kConverterKey = "Software\\Corvanti Inc\\Brevane PDF\\Ghostscript";
inline constexpr std::string_view kGhostscriptKeys[] = {kConverterKey, "SOFTWARE\\Artifex Ghostscript",
                                                        "SOFTWARE\\AFPL Ghostscript", "SOFTWARE\\GNU Ghostscript",
                                                        "SOFTWARE\\GPL Ghostscript"};

// PostScript put ahead of a print job's own. A PDF made PostScript keeps its
// text as TrueType (Type 42) fonts whose glyph names say which characters
// they draw; one font's glyphs may be spread over several such fonts that all
// bear the same FontName. pdfwrite takes fonts of one name for parts of one
// font and, when they do not fit together, draws the glyphs as pictures
// (Type 3) that no reader can read as text. This gives each later Type 42
// font of a name already taken a name of its own (the name, "-" and the key
// it is defined under), so every one keeps its text.
inline constexpr std::string_view kDistinctFontNamesPrologue =
    "%!PS\n"
    "/QuorbisCat { 1 index length 1 index length add string dup 0 4 index putinterval\n"
    "  dup 3 index length 3 index putinterval 3 1 roll pop pop } bind def\n"
    "/QuorbisFontKeys 256 dict def\n"
    "/QuorbisDefineFont /definefont load def\n"
    "/definefont {\n"
    "  dup type /dicttype eq {\n"
    "    dup /FontType known { dup /FontType get 42 eq } { false } ifelse\n"
    "    1 index /FontName known and 1 index wcheck and 2 index type /nametype eq and {\n"
    "      dup /FontName get dup type /nametype eq {\n"
    "        QuorbisFontKeys 1 index known {\n"
    "          QuorbisFontKeys 1 index get 3 index eq { pop } {\n"
    "            200 string cvs (-) QuorbisCat 2 index 200 string cvs QuorbisCat cvn\n"
    "            1 index /FontName 3 -1 roll put\n"
    "          } ifelse\n"
    "        } { QuorbisFontKeys length 256 lt { QuorbisFontKeys exch 3 index put } { pop } ifelse } ifelse\n"
    "      } { pop } ifelse\n"
    "    } if\n"
    "  } if\n"
    "  QuorbisDefineFont\n"
    "} bind def\n";

// 1 and the console program's full path when found through the registry
// (opened read-only) or else through PATH; 0 and "" when not.
int GetGhostscript(std::string& path);

// Writes the argument file (a new file in the temporary folder), puts its
// path in `argFilePath` and the command line `"gs" "@argfile"` in
// `commandLine` (split it with CommandLineToArgvA). The merge lists of
// g_pdfOtherSettings name PostScript files run before and after the input;
// each must be an existing file inside one of `mergeFolders`.
// 0 when the argument file cannot be made or a path cannot be passed safely
// (a merge file outside the folders or missing, a path with a control
// character or a backslash before a quote, a path too long for Ghostscript):
// `commandLine` is then untouched and `why` (when given) says which.
int CreateConversionCmd(const std::string& gsPath, const std::string& pdfPath, const std::string& psPath,
                        std::string& commandLine, std::string& argFilePath,
                        const std::vector<std::filesystem::path>& mergeFolders = {}, std::string* why = nullptr);

// The argument file's text for these (already checked) paths, as
// CreateConversionCmd writes it; nullopt and `why` when a path cannot be
// passed safely.
std::optional<std::string> BuildGhostscriptArguments(const std::string& pdfPath, const std::string& psPath,
                                                     const std::vector<std::string>& mergeBefore,
                                                     const std::vector<std::string>& mergeAfter,
                                                     std::string* why = nullptr);

// The switch lines of each option family, one per line.
void AddPageSetupFileOptions(std::FILE* stream);
void AddCompressionOptions(std::FILE* stream);
void AddFontColorOptions(std::FILE* stream);
// The parameters that have no switch (JPEG quality, fonts always or never
// embedded) as one "-c ... setdistillerparams" line. It follows every switch,
// because Ghostscript opens its device at the first PostScript fragment and
// takes no switch after that. Nothing is written when no parameter is set.
void AddDistillerParams(std::FILE* stream);

// A merge list (quoted names, as the option files keep it) as the canonical
// paths of its files, each checked: absolute, an existing regular file,
// inside one of `folders` after links are resolved, passable in an argument
// file. nullopt and `why` on the first entry that fails.
std::optional<std::vector<std::string>> CheckMergeList(std::string_view list,
                                                       const std::vector<std::filesystem::path>& folders,
                                                       std::string* why = nullptr);

// A path as one double-quoted argument-file item: a quote is written \" (the
// one escape Ghostscript's argument files know). nullopt for a path that
// cannot be written so: a control character, a backslash before a quote or
// at the end, or more than Ghostscript takes in one argument.
std::optional<std::string> QuoteArgFileItem(std::string_view text);

// Appends the document-information block to the PostScript file. 1, or 0
// when the file cannot be opened for appending or written.
int AppendPDFDocInfo(const std::string& psPath, _PDF_DOC_INFO info);

// The body of a PostScript string: "\", "(" and ")" escaped.
std::string PostScriptStringBody(std::string_view text);

}  // namespace pdfsettings
