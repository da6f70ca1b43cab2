// The Ghostscript locator and argument file, without running Ghostscript.
#include "pdfsettings/GhostscriptCommand.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "pdfsettings/FileHelpers.h"
#include "pdfsettings/OptionSections.h"
#include "pdfsettings/tests/PdfSettingsTestSupport.h"
#include "platform/registry/Registry.h"

namespace pdfsettings::testing {
namespace {

namespace fs = std::filesystem;

// Each test sets the process-wide option records directly and then looks at the text built from
// them, so Ghostscript itself is never needed. Files go below temp_, and PATH leads nowhere unless
// a test sets its own.
class GhostscriptCommandTest : public PdfSettingsTest {
 protected:
  // Renders the current option records with fixed output and input paths, so that the result can
  // be compared with kDefaultArguments. A refusal is recorded as a failure with its reason and
  // gives an empty string, because a gtest ASSERT cannot be used in a function that returns a
  // value. The two lists are the merge files placed before and after the job.
  std::string Arguments(const std::vector<std::string>& before = {}, const std::vector<std::string>& after = {}) {
    std::string why;
    const auto text = BuildGhostscriptArguments("/out/doc.pdf", "/spool/job.ps", before, after, &why);
    EXPECT_TRUE(text) << why;
    return text.value_or("");
  }
  // A file in the test's folder, made executable when asked.
  std::string MakeFile(const std::string& relative, bool executable = false) {
    const fs::path path = temp_ / relative;
    testsupport::WriteFileMakingFolders(path, "#!/bin/sh\n");
    // The locator passes over a gs file without the execute permission, so a test that wants a
    // program to be found must ask for this.
    if (executable) ::chmod(path.c_str(), 0755);
    return path.string();
  }
  // Registers one Ghostscript version below a product key. An empty gsDll still creates the
  // version key but leaves GS_DLL out, which is a case the locator treats differently from a
  // GS_DLL whose folder has no program. It returns void because the ASSERT macros need that.
  static void AddVersion(std::string_view key, std::string_view version, const std::string& gsDll) {
    std::error_code ec;
    auto k = platform::RegistryKey::Create(platform::RegRoot::kLocalMachine,
                                           std::string(key) + "\\" + std::string(version), ec);
    ASSERT_TRUE(k) << ec.message();
    if (!gsDll.empty()) {
      // SetString reports an error through its result, so a false value means the string was
      // stored.
      ASSERT_FALSE(k->SetString("GS_DLL", gsDll));
    }
  }
  // Hides any Ghostscript installed on the machine running the tests; without it the first lookup
  // in LocatorSearchesTheRegistryThenPath could succeed.
  ScopedEnv path_{"PATH", "/nonexistent-for-test"};
};

// The complete argument file for untouched options, compared byte for byte, so the order of the
// lines counts as well as their content. Each switch has its own line. The last line starts a
// PostScript fragment with -c, ends it with -f and names the job, and it closes with a space
// instead of a newline.
constexpr const char* kDefaultArguments =
    "-sDEVICE=pdfwrite\n"
    "-q\n"
    "-dSAFER\n"
    "-dCompatibilityLevel=1.4\n"
    "-dNOPAUSE\n"
    "-dBATCH\n"
    "-sOutputFile=\"/out/doc.pdf\"\n"
    "-dAutoRotatePages=/All\n"
    "-r600\n"
    "-dASCII85EncodePages=true\n"
    "-dEncodeColorImages=true\n"
    "-dAutoFilterColorImages=true\n"
    "-dDownsampleColorImages=true\n"
    "-dColorImageDownsampleType=/Bicubic\n"
    "-dColorImageResolution=150\n"
    "-dEncodeGrayImages=true\n"
    "-dAutoFilterGrayImages=true\n"
    "-dDownsampleGrayImages=true\n"
    "-dGrayImageDownsampleType=/Bicubic\n"
    "-dGrayImageResolution=150\n"
    "-dEncodeMonoImages=true\n"
    "-dAutoFilterMonoImages=false\n"
    "-dMonoImageFilter=/LZWEncode\n"
    "-dDownsampleMonoImages=true\n"
    "-dMonoImageDownsampleType=/Bicubic\n"
    "-dMonoImageResolution=300\n"
    "-dEmbedAllFonts=true\n"
    "-dSubsetFonts=true\n"
    "-dMaxSubsetPct=100\n"
    "-dProcessColorModel=/DeviceRGB\n"
    "-dConvertCMYKImagesToRGB=true\n"
    "-c save pop -f \"/spool/job.ps\" ";

TEST_F(GhostscriptCommandTest, DefaultsGiveTheGoldenArgumentFile) {
  EXPECT_EQ(Arguments(), kDefaultArguments);

  std::string commandLine = "untouched", argFile, why;
  // Success is the result 1. The same text that BuildGhostscriptArguments returns in memory must
  // now stand in a file whose name comes back in argFile.
  ASSERT_EQ(CreateConversionCmd("/usr/bin/gs", "/out/doc.pdf", "/spool/job.ps", commandLine, argFile, {}, &why), 1)
      << why;
  EXPECT_EQ(testsupport::ReadFile(argFile), kDefaultArguments);
  // Split back into arguments, the command line holds just the program and one @ item, which tells
  // Ghostscript to read its further arguments from that file.
  EXPECT_EQ(CommandLineToArgvA(commandLine), (std::vector<std::string>{"/usr/bin/gs", "@" + argFile}));
  // The file outlives the call, so whoever asked for the command has to delete it.
  fs::remove(argFile);
}

// One option changed from the defaults: the lines it must bring, and the
// default lines it must take away.
TEST_F(GhostscriptCommandTest, OptionVariants) {
  // The entries of present and absent are searched as plain substrings. A newline inside an entry
  // ties it to a line boundary or to its neighbour: "\n-r72\n" matches only a whole line.
  struct Case {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Out-of-range values have expected results too: PDFVersion 99 ends at level 1.6, while an
  // unknown ColorModel leaves its switch out. The ASCII85 switch has two sources. CompressText
  // gives the one after the resolution, and Ascii85EncodePages adds another directly before the
  // rotation switch, which is why that row looks for the two lines joined together.
  const Case cases[] = {
      {"version", [] { g_pdfDocInfo.PDFVersion = 0; }, {"-dCompatibilityLevel=1.2\n"}, {"-dCompatibilityLevel=1.4"}},
      {"version out of range", [] { g_pdfDocInfo.PDFVersion = 99; }, {"-dCompatibilityLevel=1.6\n"}, {}},
      {"rotate none", [] { g_pdfFileOptions.AutoRotatePages = 0; }, {"-dAutoRotatePages=/None\n"}, {"/All"}},
      {"rotate page by page", [] { g_pdfFileOptions.AutoRotatePages = 1; }, {"-dAutoRotatePages=/PageByPage\n"}, {}},
      {"resolution", [] { g_pdfFileOptions.Resolution = 0; }, {"\n-r72\n"}, {"-r600"}},
      {"ascii85 twice",
       [] { g_pdfFileOptions.Ascii85EncodePages = 1; },
       {"-dAutoRotatePages=/All\n", "-dASCII85EncodePages=true\n-dAutoRotatePages"},
       {}},
      {"no text compression", [] { g_pdfCompression.CompressText = 0; }, {}, {"-dASCII85EncodePages=true"}},
      {"colour jpeg",
       [] {
         // Compression 2 switches automatic filtering off and names DCTEncode instead. Quality 3
         // becomes QFactor 0.25, which cannot be given as a switch here and so travels in a
         // setdistillerparams fragment just ahead of the final -c line.
         g_pdfCompression.ColorImages_Compression = 2;
         g_pdfCompression.ColorImages_ImageQuality = 3;
       },
       {"-dAutoFilterColorImages=false\n-dColorImageFilter=/DCTEncode\n",
        "-c << /ColorImageDict <</QFactor 0.25 /Blend 0 /HSample [1 1 1 1] /VSample [1 1 1 1] >> >> "
        "setdistillerparams\n-c save pop -f"},
       {".setpdfwrite"}},
      {"grey jpeg, quality outside the table",
       [] {
         g_pdfCompression.GreyscaleImages_Compression = 2;
         g_pdfCompression.GreyscaleImages_ImageQuality = 7;
       },
       {"-dGrayImageFilter=/DCTEncode\n", "-c << /GrayImageDict <</QFactor >> >> setdistillerparams\n"},
       {}},
      {"colour zip", [] { g_pdfCompression.ColorImages_Compression = 3; }, {"-dColorImageFilter=/FlateEncode\n"}, {}},
      {"colour off",
       [] { g_pdfCompression.ColorImages_Compression = 0; },
       {"-dEncodeColorImages=false\n"},
       {"AutoFilterColorImages"}},
      {"colour subsample",
       [] { g_pdfCompression.ColorImages_Downsample = 2; },
       {"-dColorImageDownsampleType=/Subsample\n"},
       {}},
      {"grey no downsampling",
       [] { g_pdfCompression.GreyscaleImages_Downsample = 0; },
       {"-dDownsampleGrayImages=false\n"},
       {"GrayImageResolution"}},
      {"mono ccitt",
       [] { g_pdfCompression.MonoChromeImages_Compression = 1; },
       {"-dMonoImageFilter=/CCITTFaxEncode\n"},
       {}},
      {"mono off",
       [] { g_pdfCompression.MonoChromeImages_Compression = 0; },
       {"-dEncodeMonoImages=false\n"},
       {"AutoFilterMonoImages"}},
      {"mono average",
       [] { g_pdfCompression.MonoChromeImages_nDownsample = 1; },
       {"-dMonoImageDownsampleType=/Average\n"},
       {}},
      {"fonts not embedded, no lists",
       [] { g_pdfFontOptions.EmbedAllFonts = 0; },
       {"-dEmbedAllFonts=false\n-dSubsetFonts"},
       {"-c <<", "Embed "}},
      {"no subsetting", [] { g_pdfFontOptions.SubsetFonts = 0; }, {"-dSubsetFonts=false\n"}, {"MaxSubsetPct"}},
      {"cmyk", [] { g_pdfColorOptions.ColorModel = 1; }, {"-dProcessColorModel=/DeviceCMYK\n"}, {}},
      {"grey", [] { g_pdfColorOptions.ColorModel = 2; }, {"-dProcessColorModel=/DeviceGray\n"}, {}},
      {"unknown model", [] { g_pdfColorOptions.ColorModel = 3; }, {}, {"ProcessColorModel"}},
      {"cmyk images kept", [] { g_pdfColorOptions.CMYKTORGB = 0; }, {}, {"ConvertCMYKImagesToRGB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Goes back to the defaults before each case; otherwise the changes would pile up and a later
    // row would no longer differ from the defaults by one setting.
    InitializePDFOptions();
    c.change();
    const std::string text = Arguments();
    // EXPECT lets the loop go on after a mismatch, so one run shows every row that fails, each
    // with the whole text.
    for (const std::string& line : c.present) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    for (const std::string& line : c.absent) EXPECT_EQ(text.find(line), std::string::npos) << line << "\n" << text;
    // Every switch comes before the first PostScript fragment: Ghostscript
    // takes none after it.
    const size_t firstFragment = text.find("\n-c ");
    // The search begins at the newline in front of the first -c, so any later line starting with
    // -d is caught. With default options that fragment is the last line; with colour JPEG it is
    // the setdistillerparams line before it.
    EXPECT_EQ(text.find("\n-d", firstFragment), std::string::npos) << text;
  }
}

// Font names become PostScript names through hexadecimal strings, so a name
// can hold any character without ending the list or starting PostScript.
TEST_F(GhostscriptCommandTest, FontListsAreInertNames) {
  // The lists are written only while not all fonts are embedded, as the last check of this test
  // shows.
  g_pdfFontOptions.EmbedAllFonts = 0;
  // Written as it stands, the second name would close the string, the array and the dictionary and
  // then run quit.
  g_AlwaysEmbedFonts = {"Arial", ") ] >> quit ("};
  g_NeverEmbedFonts = {"Symbol"};
  const std::string text = Arguments();
  // Each byte of a name becomes two hexadecimal digits, so A, r, i, a, l turn into 41 72 69 61 6C,
  // and cvn makes a name of the string when the fragment runs. Brackets and spaces in a font name
  // thus stay data.
  EXPECT_NE(text.find("-c << /AlwaysEmbed [ <417269616C> cvn <29205D203E3E20717569742028> cvn ] /NeverEmbed "
                      "[ <53796D626F6C> cvn ] >> setdistillerparams\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("quit"), std::string::npos);
  // Building only reads the list; a second build from the same options still finds both names.
  EXPECT_EQ(g_AlwaysEmbedFonts.size(), 2u);

  g_pdfFontOptions.EmbedAllFonts = 1;
  // "Embed [" matches the start of either list but not the EmbedAllFonts switch, so this one
  // search rules out both.
  EXPECT_EQ(Arguments().find("Embed ["), std::string::npos);
}

TEST_F(GhostscriptCommandTest, PathsAreQuotedOrRefused) {
  // An empty item means that the path must be refused, not that it is written in some other form.
  struct Case {
    std::string path;
    std::optional<std::string> item;
  };
  // A quote inside a path is escaped with a backslash, and a backslash elsewhere is left alone.
  // That makes a backslash directly before a quote, or at the very end before the closing quote,
  // ambiguous, so such paths are refused. Control characters are refused as well, since a newline
  // would start a new line in the argument file, and so is the last path with its 2101 characters.
  const Case cases[] = {
      {"/out/a b.pdf", "\"/out/a b.pdf\""},
      {"/out/say \"hi\".pdf", "\"/out/say \\\"hi\\\".pdf\""},
      {"/out/back\\slash.pdf", "\"/out/back\\slash.pdf\""},
      {"/out/x\\\".pdf", std::nullopt},
      {"/out/trailing\\", std::nullopt},
      {"/out/line\nbreak.pdf", std::nullopt},
      {"/out/tab\t.pdf", std::nullopt},
      {"/" + std::string(2100, 'a'), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteArgFileItem(c.path), c.item) << c.path;

  std::string why;
  // Ghostscript gives percent signs in OutputFile a meaning: %d is the page number and %pipe%
  // sends the output to a command. Doubling each sign keeps them as ordinary characters of the
  // name.
  const auto text = BuildGhostscriptArguments("/out/100% of %d %pipe%.pdf", "relative.ps", {}, {}, &why);
  ASSERT_TRUE(text) << why;
  EXPECT_NE(text->find("-sOutputFile=\"/out/100%% of %%d %%pipe%%.pdf\"\n"), std::string::npos);
  // A relative input could read as a switch or a device; it is made absolute.
  EXPECT_NE(text->find("-f \"" + (fs::current_path() / "relative.ps").string() + "\" "), std::string::npos);
  // One path that cannot be quoted, or an empty input, fails the whole build, so no partial
  // argument text is returned.
  EXPECT_FALSE(BuildGhostscriptArguments("/out/x\\\".pdf", "/in.ps", {}, {}, &why));
  EXPECT_FALSE(BuildGhostscriptArguments("/out/x.pdf", "", {}, {}, &why));
}

TEST_F(GhostscriptCommandTest, MergeFilesMustBeCheckedFilesInsideTheFolders) {
  const fs::path allowed = temp_ / "merge";
  const std::string cover = MakeFile("merge/cover.ps");
  const std::string tail = MakeFile("merge/sub/tail.ps");
  const std::string switchy = MakeFile("merge/x -dNOSAFER -c quit.ps");
  const std::string outside = MakeFile("elsewhere/secret.ps");
  // The link lies inside the allowed folder while its target does not, so comparing the path text
  // alone would accept it.
  fs::create_symlink(outside, allowed / "link.ps");
  const std::vector<fs::path> folders = {allowed};

  std::string why;
  const auto good = CheckMergeList("\"" + cover + "\" \"" + tail + "\"", folders, &why);
  ASSERT_TRUE(good) << why;
  EXPECT_EQ(*good, (std::vector<std::string>{cover, tail}));
  // An empty list is a valid result with no files, distinct from the empty optional that stands
  // for a refusal.
  EXPECT_EQ(CheckMergeList("", folders, &why), std::vector<std::string>{});

  // The reason is a fragment that the message must contain, which shows that an entry failed on
  // the intended check and not on some other one.
  struct Hostile {
    std::string list;
    const char* reason;
  };
  // The entry with ".." begins with the allowed folder's text and still leads out of it, so the
  // location has to be judged after the path is resolved. The allowed folder itself is refused
  // like a missing file, because only files can be merged.
  const Hostile hostile[] = {
      {"\"" + outside + "\"", "outside"},
      {"\"" + (allowed / "..").string() + "/elsewhere/secret.ps\"", "outside"},
      {"\"" + (allowed / "link.ps").string() + "\"", "outside"},
      {"-dNOSAFER", "absolute"},
      {"\"/etc/passwd\"", "outside"},
      {"\"" + (allowed / "missing.ps").string() + "\"", "exist"},
      {"merge/cover.ps", "absolute"},
      {"\"" + allowed.string() + "\"", "exist"},
  };
  for (const Hostile& h : hostile) {
    // Keeps the reason of the previous entry from satisfying the check for this one.
    why.clear();
    EXPECT_FALSE(CheckMergeList(h.list, folders, &why)) << h.list;
    EXPECT_NE(why.find(h.reason), std::string::npos) << why;
  }
  EXPECT_FALSE(CheckMergeList("\"" + cover + "\"", {}, &why)) << "no folder, no merging";

  // The builder refuses the whole job rather than dropping a file from it.
  g_pdfOtherSettings.MergeStr1 = "\"" + cover + "\" -dNOSAFER";
  std::string commandLine = "untouched", argFile;
  EXPECT_EQ(CreateConversionCmd("/usr/bin/gs", "/out/doc.pdf", "/in.ps", commandLine, argFile, folders, &why), 0);
  EXPECT_EQ(commandLine, "untouched");
  EXPECT_TRUE(argFile.empty());

  // A name holding switch text stays one quoted file name.
  g_pdfOtherSettings.MergeStr1 = "\"" + cover + "\"";
  // The path contains spaces and no quotes; RequoteMergeList has to turn it into a single quoted
  // item, or the list would split at each space.
  g_pdfOtherSettings.MergeStr2 = RequoteMergeList(switchy);
  ASSERT_EQ(CreateConversionCmd("/usr/bin/gs", "/out/doc.pdf", "/in.ps", commandLine, argFile, folders, &why), 1)
      << why;
  const std::string text = testsupport::ReadFile(argFile);
  fs::remove(argFile);
  // MergeStr1 comes before the job and MergeStr2 after it, all following one -f.
  EXPECT_NE(
      text.find("-c save pop -f \"" + cover + "\" \"/in.ps\" \"" + allowed.string() + "/x -dNOSAFER -c quit.ps\" "),
      std::string::npos)
      << text;
}

TEST_F(GhostscriptCommandTest, LocatorSearchesTheRegistryThenPath) {
  // Starts with a value so that the failed lookup can be seen to clear it.
  std::string path = "stale";
  EXPECT_EQ(GetGhostscript(path), 0);
  EXPECT_EQ(path, "");

  // The second version of the GPL key, the first having no program.
  const std::string v2 = MakeFile("gpl/v2/gs", true);
  MakeFile("gpl/v1/libgs.so");
  // The registry names a library, and the locator looks for gs in the same folder. For 9.10 the
  // library exists but no gs stands beside it, so the search moves on to 9.20.
  AddVersion("SOFTWARE\\GPL Ghostscript", "9.10", (temp_ / "gpl/v1/libgs.so").string());
  AddVersion("SOFTWARE\\GPL Ghostscript", "9.20", (temp_ / "gpl/v2/libgs.so").string());
  EXPECT_EQ(GetGhostscript(path), 1);
  EXPECT_EQ(path, v2);

  // A version without GS_DLL ends its key's search; the next key still counts.
  AddVersion("SOFTWARE\\AFPL Ghostscript", "1.00", "");
  AddVersion("SOFTWARE\\AFPL Ghostscript", "2.00", (temp_ / "afpl/libgs.so").string());
  // The program for 2.00 exists and is executable, so the unchanged answer below shows that the
  // version was not reached, rather than that its file was unusable.
  MakeFile("afpl/gs", true);
  EXPECT_EQ(GetGhostscript(path), 1);
  EXPECT_EQ(path, v2);

  // The product's own converter comes first; a file that is not executable
  // is no program.
  const std::string own = MakeFile("own/gs", false);
  AddVersion(kConverterKey, "1", (temp_ / "own/libgs.so").string());
  EXPECT_EQ(GetGhostscript(path), 1);
  EXPECT_EQ(path, v2);
  ::chmod(own.c_str(), 0755);
  // Only the permission changed since the previous lookup, which now prefers this program to the
  // GPL one.
  EXPECT_EQ(GetGhostscript(path), 1);
  EXPECT_EQ(path, own);
}

TEST_F(GhostscriptCommandTest, LocatorFallsBackToPath) {
  const std::string program = MakeFile("bin/gs", true);
  // The good entry comes last, behind a relative and a missing one, and ends in a slash that must
  // not appear doubled in the path found.
  ScopedEnv path{"PATH", "relative/bin:/nonexistent:" + (temp_ / "bin").string() + "/"};
  std::string found;
  EXPECT_EQ(GetGhostscript(found), 1);
  EXPECT_EQ(found, program);
  ScopedEnv onlyRelative{"PATH", "bin"};
  const fs::path before = fs::current_path();
  // From this folder the entry "bin" would lead straight to the program made above, so a lookup
  // that resolved relative entries would succeed here.
  fs::current_path(temp_.path());
  EXPECT_EQ(GetGhostscript(found), 0) << "a relative PATH entry is never searched";
  // The current folder belongs to the whole process, so it is put back for the tests that follow.
  fs::current_path(before);
}

TEST_F(GhostscriptCommandTest, DocumentInformationIsAppendedAsStrings) {
  const std::string ps = MakeFile("job.ps");
  _PDF_DOC_INFO info;
  info.Title = "A (small) \\ test";
  info.Author = "Ann";
  // Unescaped, this subject would close its own string and supply a second Title.
  info.Subject = ") /Title (forged";
  info.Keywords = "k";
  info.Creator = "Creator";
  info.Producer = "Producer";
  ASSERT_EQ(AppendPDFDocInfo(ps, info), 1);
  // The text MakeFile wrote stays in front, since the information is appended. The where line
  // defines pdfmark as cleartomark for interpreters that lack it, so they drop the entries instead
  // of stopping with an error. Parentheses and backslashes each gain a backslash.
  EXPECT_EQ(testsupport::ReadFile(ps),
            "#!/bin/sh\n"
            "\n%!PS-Adobe-3.0 EPSF-3.0"
            "\n%%BoundingBox: 0 0 72 72"
            "\n%%EndProlog"
            "\n/pdfmark where {pop} {userdict /pdfmark /cleartomark load put} ifelse"
            "\n[/Author (Ann)"
            "\n/Keywords (k)"
            "\n/Subject (\\) /Title \\(forged)"
            "\n/Title (A \\(small\\) \\\\ test)"
            "\n/Creator (Creator)"
            "\n/Producer (Producer)"
            "\n/DOCINFO pdfmark"
            "\n%%EOF");
  // The missing folders are not created; a file that cannot be opened gives 0.
  EXPECT_EQ(AppendPDFDocInfo((temp_ / "no/such/folder.ps").string(), info), 0);
}

}  // namespace
}  // namespace pdfsettings::testing
