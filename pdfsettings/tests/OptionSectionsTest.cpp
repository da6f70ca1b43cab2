/*
 * Checks how option records travel through INI text: WriteSection fills an IniDocument, its text
 * is parsed again, and ReadSection turns the result back into a record. Some tests compare a whole
 * round trip; others feed hand-written text to the reader to pin down gates, defaults, limits and
 * damaged input. A kDamaged result can still come with fields filled in, so tests look at both the
 * result and the record.
 */
#include "pdfsettings/OptionSections.h"

#include <gtest/gtest.h>

#include "pdfsettings/tests/PdfSettingsTestSupport.h"
#include "pdfsettings/tests/SampleRecords.h"

namespace pdfsettings::testing {
namespace {

using platform::IniDocument;

// Written, turned into text and parsed again, as another process would.
IniDocument Reparsed(const IniDocument& doc) { return IniDocument(doc.Text()); }

// Fits the records whose WriteSection needs no further argument; security and watermarks are
// written out by hand below. A failed ASSERT_TRUE leaves this helper alone, and the calling test
// goes on with its next record.
template <class Record>
void ExpectRoundTrip(const Record& sample) {
  IniDocument doc;
  ASSERT_TRUE(WriteSection(doc, sample));
  // Starts value-initialised and not as a copy of the sample, so a field lost on the way shows up,
  // provided the sample gives it a value other than its empty one.
  Record back{};
  EXPECT_EQ(ReadSection(Reparsed(doc), back), SectionRead::kTaken);
  EXPECT_EQ(back, sample);
}

class OptionSectionsTest : public PdfSettingsTest {};

TEST_F(OptionSectionsTest, EveryRecordComesBackFieldForField) {
  ExpectRoundTrip(SampleDocInfo());
  ExpectRoundTrip(SampleOutput());
  ExpectRoundTrip(SamplePageSetup());
  ExpectRoundTrip(SampleFileOptions());
  ExpectRoundTrip(SampleCompression());
  ExpectRoundTrip(SampleFontOptions());
  ExpectRoundTrip(SampleColorOptions());
  ExpectRoundTrip(SampleDisplay());
  ExpectRoundTrip(SampleHyperlink());
  ExpectRoundTrip(SampleOtherSettings());

  for (PasswordForm form : {PasswordForm::kPlain, PasswordForm::kProtected}) {
    IniDocument doc;
    ASSERT_TRUE(WriteSection(doc, SampleSecurity(), form));
    _PDF_SECURITY_INFO back{};
    EXPECT_EQ(ReadSection(Reparsed(doc), back), SectionRead::kTaken);
    EXPECT_EQ(back, SampleSecurity());
  }

  IniDocument doc;
  ASSERT_TRUE(WriteSection(doc, SampleWatermarkSetting(), SampleWatermarkItem()));
  _PDF_WATERMARK_SETTING setting{};
  std::list<_PDF_WATERMARK_ITEM> list = DefaultWatermarkList();
  EXPECT_EQ(ReadSection(Reparsed(doc), setting, list), SectionRead::kTaken);
  EXPECT_EQ(setting, SampleWatermarkSetting());
  EXPECT_EQ(*std::next(list.begin(), 3), SampleWatermarkItem());
  EXPECT_EQ(list.front(), DefaultWatermarkList().front()) << "only the entry at the id is touched";
}

// The text is compared byte for byte, so key order, CR LF line ends and six decimals are fixed
// here. A renamed key would still pass a round trip, because reader and writer would change
// together.
TEST_F(OptionSectionsTest, FileTextHasTheSharedKeysAndValueForms) {
  IniDocument doc;
  _PDF_PAGE_SETUP page = DefaultPageSetup();
  WriteSection(doc, page);
  EXPECT_EQ(doc.Text(),
            "[PageSetup]\r\nUse=1\r\nPaperNo=4\r\nUnit=0\r\nOrientation=0\r\nResolution=0\r\nScaling=100\r\n"
            "Quality=0\r\nPaperW=8.500000\r\nPaperH=11.000000\r\n");

  IniDocument sec;
  _PDF_SECURITY_INFO security = SampleSecurity();
  // Security that is off closes the section for reading but not for writing: the other keys,
  // passwords included, are still written.
  security.UseSecurity = 0;
  WriteSection(sec, security, PasswordForm::kPlain);
  EXPECT_TRUE(sec.Text().starts_with("[Security]\r\nUseSecurity=0\r\nIs128BIT=1\r\n")) << "no Use key";
  EXPECT_EQ(sec.Get("Security", "PasswdOpenString"), "open sesame");

  IniDocument mark;
  _PDF_WATERMARK_ITEM item = SampleWatermarkItem();
  item.TextValue.Font = "Times New Roman";
  // The file has a single font key and it carries nFont, so 3 is stored and not the name.
  item.TextValue.nFont = 3;
  WriteSection(mark, SampleWatermarkSetting(), item);
  EXPECT_EQ(mark.Get("WatermarkOptions", "TextValue_Font"), "3") << "the number replaces the name";
  EXPECT_EQ(mark.Get("WatermarkOptions", "TextValue_Angle"), "45.500000");
}

TEST_F(OptionSectionsTest, ClosedGatesLeaveTheRecordAsItWas) {
  for (const char* use : {"2", "0", "", "yes"}) {
    SCOPED_TRACE(use);
    IniDocument doc("[PDFGeneral]\nUse=" + std::string(use) + "\nTitle=changed\nPDFVersion=0\n");
    _PDF_DOC_INFO info = SampleDocInfo();
    EXPECT_EQ(ReadSection(doc, info), SectionRead::kClosed);
    EXPECT_EQ(info, SampleDocInfo());
  }
  // Here the gate is itself a field: with UseSecurity missing it becomes 0, while Is128BIT and
  // AllowCopy keep the caller's values although the text sets both.
  _PDF_SECURITY_INFO sec = SampleSecurity();
  EXPECT_EQ(ReadSection(IniDocument("[Security]\nIs128BIT=0\nAllowCopy=0\n"), sec), SectionRead::kClosed);
  _PDF_SECURITY_INFO expected = SampleSecurity();
  expected.UseSecurity = 0;
  EXPECT_EQ(sec, expected) << "only the gate itself changes";
}

// Behind an open gate a missing key does not preserve the old value: the field takes the reader's
// own default, which can differ from the initial one. PaperW becomes 0.0 here, though
// DefaultPageSetup starts it at 8.5.
TEST_F(OptionSectionsTest, MissingKeysTakeTheirReadDefaults) {
  _PDF_PAGE_SETUP page = SamplePageSetup();
  EXPECT_EQ(ReadSection(IniDocument("[PageSetup]\nUse=1\nPaperNo=15\nPaperH=11.69\n"), page), SectionRead::kTaken);
  EXPECT_EQ(page.PaperNo, 15);
  EXPECT_EQ(page.PaperW, 0.0) << "no PaperW key";
  EXPECT_EQ(page.PaperH, 11.69);

  _PDF_HYPERLINK links{0, 0, 0, 1};
  ReadSection(IniDocument("[HBCOptions]\nUse=1\n"), links);
  EXPECT_EQ(links, (_PDF_HYPERLINK{1, 1, 1, 0})) << "links, bookmarks and comments default on";

  _PDF_DOC_INFO info = SampleDocInfo();
  ReadSection(IniDocument("[pdfgeneral]\nuse=1\nTITLE=Only title\n"), info);
  EXPECT_EQ(info.Title, "Only title") << "names compare without case";
  EXPECT_EQ(info.Subject, "") << "a string field is cleared";
}

// With Is128BIT=0 the reader applies AllowPrint1 and passes over the four keys after it. Those
// fields keep the 1 that DefaultSecurityInfo gave them.
TEST_F(OptionSectionsTest, FortyBitSecurityKeepsTheOtherPermissions) {
  _PDF_SECURITY_INFO sec = DefaultSecurityInfo();
  ReadSection(IniDocument("[Security]\nUseSecurity=1\nIs128BIT=0\nAllowPrint1=0\nAllowPrint2=0\n"
                          "AllowScreen=0\nAllowFill=0\nAllowAssembly=0\n"),
              sec);
  EXPECT_EQ(sec.AllowPrint1, 0);
  EXPECT_EQ(sec.AllowPrint2, 1);
  EXPECT_EQ(sec.AllowScreen, 1);
  EXPECT_EQ(sec.AllowFill, 1);
  EXPECT_EQ(sec.AllowAssembly, 1);
}

TEST_F(OptionSectionsTest, ValuesOutsideTheirTablesTakeTheDefault) {
  struct Row {
    const char* text;
    // Lambdas without captures convert to this pointer, so each row names the field it inspects.
    // They read into a fresh record, so a non-zero result has to come from the reader.
    int (*field)(const IniDocument&);
    int expected;
  };
  const auto docInfo = [](const IniDocument& d) {
    _PDF_DOC_INFO r{};
    ReadSection(d, r);
    return r.PDFVersion;
  };
  const auto paperNo = [](const IniDocument& d) {
    _PDF_PAGE_SETUP r{};
    ReadSection(d, r);
    return r.PaperNo;
  };
  const auto resolution = [](const IniDocument& d) {
    _PDF_FILE_OPTIONS r{};
    ReadSection(d, r);
    return r.Resolution;
  };
  const auto zoom = [](const IniDocument& d) {
    _PDF_DISPLAY r{};
    ReadSection(d, r);
    return r.OpenAction_Zoom;
  };
  const auto overwrite = [](const IniDocument& d) {
    _PDF_OUTPUT r{};
    ReadSection(d, r);
    return r.Overwritefilename;
  };
  const auto pageNoStyle = [](const IniDocument& d) {
    _PDF_WATERMARK_SETTING s{};
    std::list<_PDF_WATERMARK_ITEM> list(1);
    ReadSection(d, s, list);
    return list.front().PageNoStyle;
  };
  const auto nFont = [](const IniDocument& d) {
    _PDF_WATERMARK_SETTING s{};
    std::list<_PDF_WATERMARK_ITEM> list(1);
    ReadSection(d, s, list);
    return list.front().TextValue.nFont;
  };
  // Rows sit on both sides of a table's last index: PaperNo 36 is kept, 37 falls back to 4.
  // 4294967295 must not wrap round to a usable index. Overwritefilename is clamped to the nearer
  // end instead, so 7 gives 2 and -3 gives 0. If a table grows, its rows here must move with it.
  const Row rows[] = {
      {"[PDFGeneral]\nUse=1\nPDFVersion=4\n", docInfo, 4},
      {"[PDFGeneral]\nUse=1\nPDFVersion=5\n", docInfo, 2},
      {"[PDFGeneral]\nUse=1\nPDFVersion=-1\n", docInfo, 2},
      {"[PageSetup]\nUse=1\nPaperNo=36\n", paperNo, 36},
      {"[PageSetup]\nUse=1\nPaperNo=37\n", paperNo, 4},
      {"[PageSetup]\nUse=1\nPaperNo=4294967295\n", paperNo, 4},
      {"[FileOptions]\nUse=1\nResolution=7\n", resolution, 7},
      {"[FileOptions]\nUse=1\nResolution=8\n", resolution, 4},
      {"[DisplayOptions]\nUse=1\nOpenAction_Zoom=11\n", zoom, 11},
      {"[DisplayOptions]\nUse=1\nOpenAction_Zoom=12\n", zoom, 0},
      {"[PDFOutput]\nUse=1\nOverwritefilename=7\n", overwrite, 2},
      {"[PDFOutput]\nUse=1\nOverwritefilename=-3\n", overwrite, 0},
      {"[WatermarkOptions]\nUse=1\nPageNoStyle=4\n", pageNoStyle, 4},
      {"[WatermarkOptions]\nUse=1\nPageNoStyle=5\n", pageNoStyle, 0},
      {"[WatermarkOptions]\nUse=1\nTextValue_Font=13\n", nFont, 13},
      {"[WatermarkOptions]\nUse=1\nTextValue_Font=14\n", nFont, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.field(IniDocument(row.text)), row.expected);
  }
}

// The default list has six entries, so 6 is the first index past its end. The setting is still
// read and its id becomes 0, but the item fields must not land in entry 0 instead; the Name in the
// text would reveal that.
TEST_F(OptionSectionsTest, AWatermarkIdBeyondTheListTouchesNoEntry) {
  for (const char* id : {"6", "-1", "2147483647"}) {
    SCOPED_TRACE(id);
    const std::string text = "[WatermarkOptions]\nUse=1\nOpacity=50\nName=Stolen\nWatermarkID=" + std::string(id);
    _PDF_WATERMARK_SETTING setting = DefaultWatermarkSetting();
    std::list<_PDF_WATERMARK_ITEM> list = DefaultWatermarkList();
    EXPECT_EQ(ReadSection(IniDocument(text), setting, list), SectionRead::kTaken);
    EXPECT_EQ(setting.WatermarkID, 0);
    EXPECT_EQ(setting.Opacity, 50);
    EXPECT_EQ(list, DefaultWatermarkList());
  }
}

TEST_F(OptionSectionsTest, DoublesFromAFileAreFiniteAndOfSensibleSize) {
  struct Row {
    const char* stored;
    double expected;
  };
  // Blanks before a number are skipped and text after it is ignored. The limit is inclusive:
  // 10000000 passes, 10000001 gives 0. 1e308 is finite but far over the limit, 1e400 overflows a
  // double, and 0x10 must not be taken as hexadecimal 16.
  const Row rows[] = {{"8.500000", 8.5}, {"  -2.5mm", -2.5}, {"+3", 3.0},       {"", 0.0},
                      {"abc", 0.0},      {"nan", 0.0},       {"inf", 0.0},      {"1e308", 0.0},
                      {"1e400", 0.0},    {"10000000", 1e7},  {"10000001", 0.0}, {"0x10", 0.0}};
  for (const Row& row : rows) EXPECT_EQ(ParseIniDouble(row.stored), row.expected) << row.stored;
}

TEST_F(OptionSectionsTest, TextsKeepTheirBlanksAndQuotesAndAtMost259Bytes) {
  for (const std::string text : {" a ", "\"q\"", "'single'", "\"", "x\"", "\t", "plain text", ""}) {
    SCOPED_TRACE(text);
    _PDF_DOC_INFO info{};
    info.Title = text;
    ExpectRoundTrip(info);
  }
  _PDF_DOC_INFO info{};
  // 300 bytes go in and 259 come back: plain text fields may be cut, unlike the merge lists in the
  // next test.
  info.Title = std::string(300, 'x');
  IniDocument doc;
  WriteSection(doc, info);
  _PDF_DOC_INFO back{};
  ReadSection(Reparsed(doc), back);
  EXPECT_EQ(back.Title, std::string(259, 'x'));

  // A stored line break would end the value early. The writer returns false but carries on with
  // the other keys, so false does not mean that nothing was written.
  info.Title = "two\nlines";
  info.Subject = "kept";
  IniDocument broken;
  EXPECT_FALSE(WriteSection(broken, info)) << "a line break cannot be stored";
  back = {};
  ReadSection(Reparsed(broken), back);
  EXPECT_EQ(back.Title, "");
  EXPECT_EQ(back.Subject, "kept") << "every other key is still written";
}

TEST_F(OptionSectionsTest, MergeListsAreRequotedAndNeverCutByTheirLength) {
  const std::string list = "\"/in/a.pdf\" \"/in/b.pdf\"";
  struct Row {
    long long length;
    std::optional<std::string> expected;
  };
  // The list is 23 bytes long, and lengths 24, 23 and 3 all yield it whole: a positive length
  // merely says that a list exists. Zero or less gives nullopt, not an empty string.
  const Row rows[] = {
      {static_cast<long long>(list.size()) + 1, list},
      {static_cast<long long>(list.size()), list},
      {3, list},
      {0, std::nullopt},
      {-5, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    IniDocument doc("[PDFOtherSettings]\nUse=1\nLength1=" + std::to_string(row.length) + "\nMergeStr1=" + list +
                    "\nStitch=1\n");
    _PDF_OTHER_SETTINGS other{};
    EXPECT_EQ(ReadSection(doc, other), SectionRead::kTaken);
    EXPECT_EQ(other.MergeStr1, row.expected);
    EXPECT_EQ(other.Stitch, 1);
  }

  // Each name ends up with one pair of quotes: a doubled quote shrinks, a bare name gains both,
  // and three quotes with no name leave an empty pair.
  EXPECT_EQ(RequoteMergeList("\"\"a.pdf\""), "\"a.pdf\"");
  EXPECT_EQ(RequoteMergeList("a.pdf"), "\"a.pdf\"");
  EXPECT_EQ(RequoteMergeList("\"\"\""), "\"\"");
  // As the settings page writes them: every name followed by a blank.
  EXPECT_EQ(RequoteMergeList("\"/in/a.pdf\" \"/in/b c.pdf\" "), "\"/in/a.pdf\" \"/in/b c.pdf\"");

  _PDF_OTHER_SETTINGS huge{};
  huge.MergeStr1 = "keep";
  // One byte over the limit, with a positive Length1 so that the list counts as present. A cut
  // list could end in half a file name, so the old value stays instead.
  const std::string text = "[PDFOtherSettings]\nUse=1\nLength1=5\nMergeStr1=" + std::string(kMergeListMax + 1, 'x');
  EXPECT_EQ(ReadSection(IniDocument(text), huge), SectionRead::kDamaged);
  EXPECT_EQ(huge.MergeStr1, "keep") << "refused, not cut";
}

TEST_F(OptionSectionsTest, APasswordThatDoesNotOpenIsEmptiedAndReported) {
  _PDF_SECURITY_INFO sec = SampleSecurity();
  const std::string text = "[Security]\nUseSecurity=1\nPasswdOpenString=qprot1:AAAA\nPasswdChangeString=plain\n";
  EXPECT_EQ(ReadSection(IniDocument(text), sec), SectionRead::kDamaged);
  EXPECT_EQ(sec.PasswdOpenString, "");
  EXPECT_EQ(sec.PasswdChangeString, "plain");

  IniDocument doc;
  WriteSection(doc, SampleSecurity(), PasswordForm::kProtected);
  const std::string stored = doc.Get("Security", "PasswdOpenString").value_or("");
  EXPECT_TRUE(stored.starts_with("qprot1:")) << stored;
  EXPECT_EQ(stored.find("open sesame"), std::string::npos);
}

// A password may begin with anything, the sealed-value prefix included: the
// file says which form its passwords take. Files written before it said so
// read as they always did.
TEST_F(OptionSectionsTest, TheFileSaysWhichFormItsPasswordsTake) {
  // In plain form this looks just like a sealed value. A reader going by the prefix would report
  // kDamaged, as the last of the older files below does.
  _PDF_SECURITY_INFO tricky = SampleSecurity();
  tricky.PasswdOpenString = "qprot1:AAAA";
  tricky.PasswdChangeString = "qprot1:";
  for (PasswordForm form : {PasswordForm::kPlain, PasswordForm::kProtected}) {
    IniDocument doc;
    ASSERT_TRUE(WriteSection(doc, tricky, form));
    _PDF_SECURITY_INFO back{};
    EXPECT_EQ(ReadSection(Reparsed(doc), back), SectionRead::kTaken) << static_cast<int>(form);
    EXPECT_EQ(back, tricky) << static_cast<int>(form);
  }

  // A file that once carried plain passwords and is rewritten protected.
  IniDocument rewritten;
  // Both writes use one document, so the second must replace the stated form along with the
  // passwords. Otherwise the sealed text would be read back as the password itself.
  ASSERT_TRUE(WriteSection(rewritten, SampleSecurity(), PasswordForm::kPlain));
  ASSERT_TRUE(WriteSection(rewritten, SampleSecurity(), PasswordForm::kProtected));
  _PDF_SECURITY_INFO back{};
  EXPECT_EQ(ReadSection(Reparsed(rewritten), back), SectionRead::kTaken);
  EXPECT_EQ(back, SampleSecurity());

  // Sealed afresh because the value depends on the machine key in this test's private system
  // folder; a literal could not be opened here.
  std::string sealed;
  {
    IniDocument doc;
    WriteSection(doc, SampleSecurity(), PasswordForm::kProtected);
    sealed = doc.Get("Security", "PasswdOpenString").value_or("");
  }
  struct Older {
    std::string text;
    SectionRead result;
    const char* open;
  };
  // None of these texts states a form, so the prefix decides whether a value is opened or taken as
  // it stands.
  const Older older[] = {
      {"[Security]\nUseSecurity=1\nPasswdOpenString=" + sealed + "\n", SectionRead::kTaken, "open sesame"},
      {"[Security]\nUseSecurity=1\nPasswdOpenString=plain old\n", SectionRead::kTaken, "plain old"},
      {"[Security]\nUseSecurity=1\nPasswdOpenString=qprot1:AAAA\n", SectionRead::kDamaged, ""},
  };
  for (const Older& o : older) {
    _PDF_SECURITY_INFO r{};
    EXPECT_EQ(ReadSection(IniDocument(o.text), r), o.result) << o.text;
    EXPECT_EQ(r.PasswdOpenString, o.open) << o.text;
  }
}

// gtest prints streamable values when a comparison fails, so whatever operator<< writes can reach
// test logs.
TEST_F(OptionSectionsTest, DebugFormsNameFieldsButNeverPasswords) {
  std::ostringstream out;
  out << SampleSecurity();
  EXPECT_NE(out.str().find("Is128BIT=1"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("open sesame"), std::string::npos) << out.str();
  std::ostringstream page;
  page << SamplePageSetup();
  EXPECT_NE(page.str().find("PaperW=210.250000"), std::string::npos) << page.str();
}

}  // namespace
}  // namespace pdfsettings::testing
