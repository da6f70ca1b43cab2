/*
 * Finds the Ghostscript program, turns the global option records into the text of an argument file
 * and appends document information to a PostScript file. CreateConversionCmd checks both merge
 * lists, has BuildGhostscriptArguments put the text together and only then creates the temporary
 * file that the command line names. The text comes from small functions that return finished
 * lines, and the stream functions write those same lines. The option records are read at the
 * moment of the call, so they must be filled beforehand. Failure shows as an empty optional or 0,
 * with the reason in `why` where a function takes one.
 */
#include "pdfsettings/GhostscriptCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "pdfsettings/FileHelpers.h"
#include "platform/registry/Registry.h"

namespace fs = std::filesystem;

namespace pdfsettings {
namespace {

// Ghostscript copies each argument into a buffer of 2048 bytes; a longer one
// ends the run before anything is converted.
constexpr size_t kGhostscriptArgMax = 2000;
// More merge files than any front-end lists; a longer list is refused.
constexpr size_t kMergeFilesMax = 256;

void SetWhy(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

// stat follows links, so a link to a program counts. The regular-file test is needed because
// folders usually carry the execute bit too and would pass access alone.
bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The console program beside the version's library: the value cut after its
// last "/" and the program's name appended.
std::optional<std::string> ProgramBesideLibrary(const std::string& gsDll) {
  const size_t slash = gsDll.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // Keeping the slash makes the program a sibling of the library: "/opt/gs/lib/libgs.so" gives
  // "/opt/gs/lib/gs".
  return gsDll.substr(0, slash + 1) + std::string(kGhostscriptProgram);
}

// Takes the first version, in the order SubKeys lists them, whose program can be run; version
// numbers are not compared. A version whose program is missing is passed over, but one that cannot
// be opened or has no "GS_DLL" ends the search of this key, and GetGhostscript goes on with its
// next key.
std::optional<std::string> FindInRegistryKey(std::string_view keyPath) {
  std::error_code ec;
  const auto key = platform::RegistryKey::Open(platform::RegRoot::kLocalMachine, keyPath, ec);
  if (!key) return std::nullopt;
  for (const std::string& version : key->SubKeys()) {
    const auto sub =
        platform::RegistryKey::Open(platform::RegRoot::kLocalMachine, std::string(keyPath) + "\\" + version, ec);
    if (!sub) break;
    const auto gsDll = sub->GetString("GS_DLL");
    if (!gsDll) break;
    const auto program = ProgramBesideLibrary(gsDll->substr(0, kPdfTextMax - 1));
    if (program && IsExecutableFile(*program)) return program;
  }
  return std::nullopt;
}

std::optional<std::string> FindInPath() {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    // Without a colon `colon` is npos, so substr takes the whole remainder and the next line
    // empties `rest`, which ends the loop.
    const std::string_view folder = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // A relative PATH entry would make the program depend on our working
    // folder, which an outside file could then supply.
    if (folder.empty() || folder.front() != '/') continue;
    std::string candidate(folder);
    if (candidate.back() != '/') candidate += '/';
    candidate += kGhostscriptProgram;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

// Outside the tables the settings pages fill, the nearest row.
template <class Table>
size_t ClampedRow(const Table& table, int row) {
  // With five rows, -1 gives row 0 and 9 gives row 4. The table must have at least one row,
  // because std::clamp needs a lower bound that is not above the upper one.
  return static_cast<size_t>(std::clamp(row, 0, static_cast<int>(table.size()) - 1));
}

std::string FormatInt(std::string_view prefix, int value) { return std::string(prefix) + std::to_string(value) + "\n"; }

std::string PageSetupFileLines() {
  const _PDF_FILE_OPTIONS& o = g_pdfFileOptions;
  std::string s;
  if (o.Ascii85EncodePages) s += "-dASCII85EncodePages=true\n";
  // 0 and 1 have their own values; every other number, a negative one included, is written as
  // /All.
  if (o.AutoRotatePages == 0)
    s += "-dAutoRotatePages=/None\n";
  else if (o.AutoRotatePages == 1)
    s += "-dAutoRotatePages=/PageByPage\n";
  else
    s += "-dAutoRotatePages=/All\n";
  s += FormatInt("-r", g_ResolutionTable[ClampedRow(g_ResolutionTable, o.Resolution)]);
  return s;
}

// Colour and greyscale images share their switches but for the kind's word.
std::string ImageCompressionLines(std::string_view kind, int compression) {
  const std::string k(kind);
  // 0 or less turns encoding off for this kind, and no filter line follows. A number above 4 turns
  // it on but names no filter, which leaves that choice to Ghostscript. For "Gray" and 3 the lines
  // are -dEncodeGrayImages=true, -dAutoFilterGrayImages=false and -dGrayImageFilter=/FlateEncode.
  if (compression <= 0) return "-dEncode" + k + "Images=false\n";
  std::string s = "-dEncode" + k + "Images=true\n";
  switch (compression) {
    case 1:
      s += "-dAutoFilter" + k + "Images=true\n";
      break;
    case 2:
      s += "-dAutoFilter" + k + "Images=false\n-d" + k + "ImageFilter=/DCTEncode\n";
      break;
    case 3:
      s += "-dAutoFilter" + k + "Images=false\n-d" + k + "ImageFilter=/FlateEncode\n";
      break;
    case 4:
      s += "-dAutoFilter" + k + "Images=false\n-d" + k + "ImageFilter=/LZWEncode\n";
      break;
    default:
      break;
  }
  return s;
}

std::string MonoCompressionLines(int compression) {
  if (compression <= 0) return "-dEncodeMonoImages=false\n";
  std::string s = "-dEncodeMonoImages=true\n-dAutoFilterMonoImages=false\n";
  static constexpr std::string_view kFilters[] = {"/CCITTFaxEncode", "/RunLengthEncode", "/FlateEncode", "/LZWEncode"};
  // The numbers start at 1 because 0 means off, hence the minus one: 1 picks /CCITTFaxEncode and 4
  // picks /LZWEncode. The test against 4 keeps the index inside the array.
  if (compression <= 4) s += "-dMonoImageFilter=" + std::string(kFilters[compression - 1]) + "\n";
  return s;
}

// `kind` is the word inside the switch names, so "Gray" with 3 and 300 gives
// -dDownsampleGrayImages=true, -dGrayImageDownsampleType=/Bicubic and -dGrayImageResolution=300. A
// type above 3 drops the middle line only, and 0 or less writes the off switch alone.
std::string DownsampleLines(std::string_view kind, int downsample, int resolution) {
  const std::string k(kind);
  if (downsample <= 0) return "-dDownsample" + k + "Images=false\n";
  std::string s = "-dDownsample" + k + "Images=true\n";
  static constexpr std::string_view kTypes[] = {"/Average", "/Subsample", "/Bicubic"};
  if (downsample <= 3) s += "-d" + k + "ImageDownsampleType=" + std::string(kTypes[downsample - 1]) + "\n";
  s += FormatInt("-d" + k + "ImageResolution=", resolution);
  return s;
}

std::string CompressionLines() {
  const _PDF_COMPRESSION& c = g_pdfCompression;
  std::string s;
  if (c.CompressText) s += "-dASCII85EncodePages=true\n";
  s += ImageCompressionLines("Color", c.ColorImages_Compression);
  s += DownsampleLines("Color", c.ColorImages_Downsample, c.ColorImages_Resolution);
  s += ImageCompressionLines("Gray", c.GreyscaleImages_Compression);
  s += DownsampleLines("Gray", c.GreyscaleImages_Downsample, c.GreyscaleImages_Resolution);
  s += MonoCompressionLines(c.MonoChromeImages_Compression);
  s += DownsampleLines("Mono", c.MonoChromeImages_nDownsample, c.MonoChromeImages_Resolution);
  return s;
}

std::string FontColorLines() {
  const _PDF_FONT_OPTIONS& f = g_pdfFontOptions;
  std::string s = f.EmbedAllFonts ? "-dEmbedAllFonts=true\n" : "-dEmbedAllFonts=false\n";
  // The percentage has a meaning only while subsetting is on, so it is left out otherwise.
  if (f.SubsetFonts)
    s += "-dSubsetFonts=true\n" + FormatInt("-dMaxSubsetPct=", f.Percentage);
  else
    s += "-dSubsetFonts=false\n";
  static constexpr std::string_view kModels[] = {"/DeviceRGB", "/DeviceCMYK", "/DeviceGray"};
  const int model = g_pdfColorOptions.ColorModel;
  // The range test guards the array index; a model outside 0 to 2 writes no switch, and
  // Ghostscript's own default applies.
  if (model >= 0 && model <= 2) s += "-dProcessColorModel=" + std::string(kModels[model]) + "\n";
  if (g_pdfColorOptions.CMYKTORGB) s += "-dConvertCMYKImagesToRGB=true\n";
  return s;
}

// The JPEG quality dictionary of one image kind, when that kind is JPEG
// compressed with a known quality.
std::string QualityParam(std::string_view dictName, int compression, int quality) {
  // The row number is the quality setting. QFactor scales the JPEG quantisation, so row 0 with 1.3
  // gives the smallest and coarsest images and row 4 with 0.1 the finest. The first three rows
  // also sample colour at half resolution, the last two at full.
  static constexpr std::string_view kQuality[] = {
      " 1.3 /Blend 1 /HSample [2 1 1 2] /VSample [2 1 1 2]", " 0.9 /Blend 1 /HSample [2 1 1 2] /VSample [2 1 1 2]",
      " 0.5 /Blend 1 /HSample [2 1 1 2] /VSample [2 1 1 2]", " 0.25 /Blend 0 /HSample [1 1 1 1] /VSample [1 1 1 1]",
      " 0.1 /Blend 0 /HSample [1 1 1 1] /VSample [1 1 1 1]"};
  // 2 is the choice for which ImageCompressionLines names /DCTEncode. The automatic choice, 1,
  // gets no dictionary, and neither do the filters that lose nothing.
  if (compression != 2) return {};
  std::string s = " /" + std::string(dictName) + " <</QFactor";
  if (quality >= 0 && quality <= 4) s += kQuality[quality];
  return s + " >>";
}

// A font name as PostScript: a hexadecimal string made a name, so that no
// character of it can end the name or start PostScript of its own.
std::string FontNameList(const std::vector<std::string>& names) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s = " [";
  for (const std::string& name : names) {
    s += " <";
    // The byte must be unsigned: as a negative char, one of 0x80 or more would give a negative
    // index after the shift. Each byte becomes two digits, high half first, so "Arial" turns into
    // <417269616C> cvn.
    for (const unsigned char c : name.substr(0, kPdfTextMax)) {
      s += kHex[c >> 4];
      s += kHex[c & 15];
    }
    s += "> cvn";
  }
  return s + " ]";
}

std::string DistillerParamsLine() {
  const _PDF_COMPRESSION& c = g_pdfCompression;
  std::string params = QualityParam("ColorImageDict", c.ColorImages_Compression, c.ColorImages_ImageQuality);
  params += QualityParam("GrayImageDict", c.GreyscaleImages_Compression, c.GreyscaleImages_ImageQuality);
  // With all fonts embedded, the two lists would have nothing to decide, so they are written only
  // when that option is off.
  if (!g_pdfFontOptions.EmbedAllFonts) {
    if (!g_AlwaysEmbedFonts.empty()) params += " /AlwaysEmbed" + FontNameList(g_AlwaysEmbedFonts);
    if (!g_NeverEmbedFonts.empty()) params += " /NeverEmbed" + FontNameList(g_NeverEmbedFonts);
  }
  // Without parameters the whole "-c" fragment is left out, not written with an empty dictionary.
  if (params.empty()) return {};
  return "-c <<" + params + " >> setdistillerparams\n";
}

void Write(std::FILE* stream, const std::string& text) {
  if (stream && !text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
}

// The cast matters for UTF-8 names: where char is signed, bytes from 0x80 up are negative and
// would count as below 0x20. A line break has to be caught here because the argument file is text
// split at white space.
bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Whether `path` lies inside `folder` (both canonical).
bool IsInside(const fs::path& path, const fs::path& folder) {
  // Compares whole path components, not characters, so "/data/merge2/a.ps" is not inside
  // "/data/merge". Running out of `path` first means the folder lies deeper, which is a refusal as
  // well.
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the trailing "" of a folder written with a final "/"
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

std::optional<std::string> CheckMergeFile(const std::string& name, const std::vector<fs::path>& folders,
                                          std::string* why) {
  if (name.empty() || name.front() != '/') {
    SetWhy(why, "merge file is not an absolute path: " + name);
    return std::nullopt;
  }
  std::error_code ec;
  // Links and ".." are resolved before the folder test; otherwise a link inside an allowed folder
  // could lead to a file outside it. The resolved path is also what the function returns, so the
  // file that was tested is the one that is passed on.
  const fs::path real = fs::canonical(name, ec);
  if (ec || !fs::is_regular_file(real, ec)) {
    SetWhy(why, "merge file does not exist: " + name);
    return std::nullopt;
  }
  const bool allowed = std::any_of(folders.begin(), folders.end(), [&](const fs::path& folder) {
    std::error_code folderError;
    // The folder is resolved too, since IsInside compares canonical paths. A folder that cannot be
    // resolved matches nothing, and an empty folder list therefore refuses every merge file.
    const fs::path realFolder = fs::canonical(folder, folderError);
    return !folderError && IsInside(real, realFolder);
  });
  if (!allowed) {
    SetWhy(why, "merge file lies outside the allowed folders: " + name);
    return std::nullopt;
  }
  // Only tests whether quoting works, to report the failure with the file's name;
  // BuildGhostscriptArguments does the quoting itself.
  if (!QuoteArgFileItem(real.string())) {
    SetWhy(why, "merge file name cannot be passed to Ghostscript: " + name);
    return std::nullopt;
  }
  return real.string();
}

std::optional<std::vector<std::string>> CheckedMergeList(const std::optional<std::string>& list,
                                                         const std::vector<fs::path>& folders, std::string* why) {
  // An option that is not set means no merge files, which is a success and must stay distinct from
  // the nullopt of a failed check.
  if (!list) return std::vector<std::string>{};
  return CheckMergeList(*list, folders, why);
}

}  // namespace

int GetGhostscript(std::string& path) {
  path.clear();
  for (const std::string_view key : kGhostscriptKeys) {
    if (auto found = FindInRegistryKey(key)) {
      path = std::move(*found);
      return 1;
    }
  }
  if (auto found = FindInPath()) {
    path = std::move(*found);
    return 1;
  }
  return 0;
}

std::optional<std::string> QuoteArgFileItem(std::string_view text) {
  if (text.size() > kGhostscriptArgMax || HasControlCharacter(text)) return std::nullopt;
  std::string quoted = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A backslash in front of a quote would be taken as its escape, and a final one would swallow
    // the closing quote, so both are refused. Elsewhere it passes unchanged: a\b becomes "a\b",
    // while a"b becomes "a\"b".
    if (c == '\\' && (i + 1 == text.size() || text[i + 1] == '"')) return std::nullopt;
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::optional<std::vector<std::string>> CheckMergeList(std::string_view list, const std::vector<fs::path>& folders,
                                                       std::string* why) {
  std::vector<std::string> names = CommandLineToArgvA(list);
  // The limit holds for each list on its own, so the files before and after the input may number
  // up to 256 each. It is tested before the file system is touched.
  if (names.size() > kMergeFilesMax) {
    SetWhy(why, "merge list names too many files");
    return std::nullopt;
  }
  std::vector<std::string> files;
  for (const std::string& name : names) {
    auto file = CheckMergeFile(name, folders, why);
    if (!file) return std::nullopt;
    files.push_back(std::move(*file));
  }
  return files;
}

std::optional<std::string> BuildGhostscriptArguments(const std::string& pdfPath, const std::string& psPath,
                                                     const std::vector<std::string>& mergeBefore,
                                                     const std::vector<std::string>& mergeAfter, std::string* why) {
  // A "%" in the output name would start a page-number format or name an
  // output device; doubled it stays a character of the name.
  std::string outputName;
  // The name "50%.pdf" leaves this loop as "50%%.pdf". The length limit in QuoteArgFileItem then
  // applies to the doubled form.
  for (const char c : pdfPath) {
    outputName += c;
    if (c == '%') outputName += '%';
  }
  const auto output = QuoteArgFileItem(outputName);
  // The empty path needs its own test, because QuoteArgFileItem turns it into a valid pair of
  // quotes.
  if (!output || pdfPath.empty()) {
    SetWhy(why, "output path cannot be passed to Ghostscript: " + pdfPath);
    return std::nullopt;
  }
  // The input is opened as a file only when it cannot read as a switch, an
  // argument file or a device ("-", "@", "%"): an absolute path starts "/".
  std::error_code ec;
  const std::string input = psPath.empty() ? std::string() : fs::absolute(psPath, ec).lexically_normal().string();
  const auto quotedInput = QuoteArgFileItem(input);
  if (input.empty() || ec || !quotedInput) {
    SetWhy(why, "input path cannot be passed to Ghostscript: " + psPath);
    return std::nullopt;
  }

  std::string text = "-sDEVICE=pdfwrite\n-q\n-dSAFER\n";
  text +=
      "-dCompatibilityLevel=" + std::string(g_PDFVersionTable[ClampedRow(g_PDFVersionTable, g_pdfDocInfo.PDFVersion)]) +
      "\n";
  text += "-dNOPAUSE\n-dBATCH\n";
  text += "-sOutputFile=" + *output + "\n";
  text += PageSetupFileLines();
  text += CompressionLines();
  text += FontColorLines();
  text += DistillerParamsLine();
  // "-f" ends the PostScript fragment, so what follows is read as file names. Switches must
  // therefore be added above this line, and above DistillerParamsLine, which already opens a
  // fragment.
  text += "-c save pop -f";
  const auto appendFiles = [&](const std::vector<std::string>& files) {
    for (const std::string& file : files) {
      const auto quoted = QuoteArgFileItem(file);
      // The leading "/" is asked for again because this function can be called directly, without
      // CheckMergeList.
      if (!quoted || file.empty() || file.front() != '/') return false;
      text += " " + *quoted;
    }
    return true;
  };
  // Ghostscript runs the files in the order written, so the pages of `mergeBefore` come first,
  // then the input, then `mergeAfter`.
  if (!appendFiles(mergeBefore)) {
    SetWhy(why, "merge file cannot be passed to Ghostscript");
    return std::nullopt;
  }
  text += " " + *quotedInput;
  if (!appendFiles(mergeAfter)) {
    SetWhy(why, "merge file cannot be passed to Ghostscript");
    return std::nullopt;
  }
  // Ghostscript reads a quote right at the end of the file as unterminated.
  text += " ";
  return text;
}

int CreateConversionCmd(const std::string& gsPath, const std::string& pdfPath, const std::string& psPath,
                        std::string& commandLine, std::string& argFilePath, const std::vector<fs::path>& mergeFolders,
                        std::string* why) {
  argFilePath.clear();
  // Both lists and the whole text are settled before the temporary file is created, so a refused
  // path leaves no file behind.
  const auto before = CheckedMergeList(g_pdfOtherSettings.MergeStr1, mergeFolders, why);
  if (!before) return 0;
  const auto after = CheckedMergeList(g_pdfOtherSettings.MergeStr2, mergeFolders, why);
  if (!after) return 0;
  const auto text = BuildGhostscriptArguments(pdfPath, psPath, *before, *after, why);
  if (!text) return 0;

  std::string path;
  UniqueFile file = CreateUniqueTempFile("tmp", path, "wt");
  if (!file) {
    SetWhy(why, "argument file cannot be created");
    return 0;
  }
  // Buffered text may reach the disk only at fclose, so its result counts as much as that of
  // fwrite. release() hands the stream over first, otherwise `file` would close it a second time.
  // After a failure the partial file is removed.
  const bool written = std::fwrite(text->data(), 1, text->size(), file.get()) == text->size();
  const bool closed = std::fclose(file.release()) == 0;
  if (!written || !closed) {
    ::unlink(path.c_str());
    SetWhy(why, "argument file cannot be written");
    return 0;
  }
  // Both results are set only here, after all checks. The file stays on disk for Ghostscript to
  // read, and nothing in this function removes it later.
  argFilePath = path;
  commandLine = "\"" + gsPath + "\" \"@" + path + "\"";
  return 1;
}

// These four write the text of the same helpers that BuildGhostscriptArguments joins, so a switch
// changed in a helper changes in both places. A null stream writes nothing.
void AddPageSetupFileOptions(std::FILE* stream) { Write(stream, PageSetupFileLines()); }
void AddCompressionOptions(std::FILE* stream) { Write(stream, CompressionLines()); }
void AddFontColorOptions(std::FILE* stream) { Write(stream, FontColorLines()); }
void AddDistillerParams(std::FILE* stream) { Write(stream, DistillerParamsLine()); }

std::string PostScriptStringBody(std::string_view text) {
  std::string body;
  body.reserve(text.size() * 2);
  for (const char c : text) {
    // Balanced parentheses are escaped as well, which spares counting them: "a(b)" becomes
    // "a\(b\)".
    if (c == '\\' || c == '(' || c == ')') body += '\\';
    body += c;
  }
  return body;
}

int AppendPDFDocInfo(const std::string& psPath, _PDF_DOC_INFO info) {
  const auto value = [](const std::string& text) {
    // The text is cut before it is escaped; the other way round, the cut could part a backslash
    // from its character and leave the string open. The escaped value may thus be longer than
    // kPdfTextMax.
    return PostScriptStringBody(std::string_view(text).substr(0, kPdfTextMax));
  };
  // The "where" line makes the block harmless to interpreters that lack pdfmark: there the name is
  // defined as cleartomark, which drops everything back to the "[" mark. The leading line break
  // separates the block from a file whose last line has no end.
  std::string block =
      "\n%!PS-Adobe-3.0 EPSF-3.0"
      "\n%%BoundingBox: 0 0 72 72"
      "\n%%EndProlog"
      "\n/pdfmark where {pop} {userdict /pdfmark /cleartomark load put} ifelse"
      "\n[";
  block += "/Author (" + value(info.Author) + ")";
  block += "\n/Keywords (" + value(info.Keywords) + ")";
  block += "\n/Subject (" + value(info.Subject) + ")";
  block += "\n/Title (" + value(info.Title) + ")";
  block += "\n/Creator (" + value(info.Creator) + ")";
  block += "\n/Producer (" + value(info.Producer) + ")";
  block += "\n/DOCINFO pdfmark\n%%EOF";

  UniqueFile file(std::fopen(psPath.c_str(), "ab"));
  if (!file) return 0;
  const bool written = std::fwrite(block.data(), 1, block.size(), file.get()) == block.size();
  // fclose stands first in the condition so that the file is closed even when the write failed.
  return (std::fclose(file.release()) == 0 && written) ? 1 : 0;
}

}  // namespace pdfsettings
