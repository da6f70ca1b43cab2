/*
 * Translates glyph names into text or into 16-bit codes. Two sorted tables fixed at compile time
 * do most of the work: a small one with 16-bit values, searched by LookupGlyphName, and a longer
 * list with full code points. GlyphNameText cuts a name into components and hands each to
 * ComponentText, which tries the small table, the list, the hexadecimal forms and last the single
 * character. GlyphNameToCode has its own order of special cases and falls back on GlyphNameText
 * only when the small table has no entry. Nothing here changes at run time, so the functions can
 * be called in any order.
 */
#include "engine/fonts/PDFGlyphNames.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The values are not all Unicode: "bullet" has 0x2022, but "alpha" has 0x0061, the same code as
// "a60". Several names may therefore share a value, and the table cannot be turned round to find a
// name from a code.
struct S_GlyphName {
  std::string_view name;
  unsigned short value;
};

// Sorted by the bytes of the name so a look-up is a binary search inside the
// names that share its first byte; compile-time checks below keep it sorted.
constexpr S_GlyphName kGlyphNames[] = {
    {".notdef", 0x0001},
    {"ACK", 0x0006},
    {"AE", 0x00C6},
    {"Aacute", 0x00C1},
    {"Acircumflex", 0x00C2},
    {"Adieresis", 0x00C4},
    {"Agrave", 0x00C0},
    {"Alpha", 0x0041},
    {"Aring", 0x00C5},
    {"Atilde", 0x00C3},
    {"BEL", 0x0007},
    {"BS", 0x0008},
    {"Beta", 0x0042},
    {"CAN", 0x0018},
    {"CR", 0x000D},
    {"Ccedilla", 0x00C7},
    {"Chi", 0x0043},
    {"DC1", 0x0011},
    {"DC2", 0x0012},
    {"DC3", 0x0013},
    {"DC4", 0x0014},
    {"DLE", 0x0010},
    {"Delta", 0x0044},
    {"EM", 0x0019},
    {"ENQ", 0x0005},
    {"EOT", 0x0004},
    {"ESC", 0x001B},
    {"ETB", 0x0017},
    {"ETX", 0x0003},
    {"Eacute", 0x00C9},
    {"Ecircumflex", 0x00CA},
    {"Edieresis", 0x00CB},
    {"Egrave", 0x00C8},
    {"Epsilon", 0x0045},
    {"Eta", 0x0048},
    {"Eth", 0x00D0},
    {"Euro", 0x20AC},
    {"FF", 0x000C},
    {"FS", 0x001C},
    {"GS", 0x001D},
    {"Gamma", 0x0047},
    {"HT", 0x0009},
    {"IS1", 0x001F},
    {"IS2", 0x001E},
    {"IS3", 0x001D},
    {"IS4", 0x001C},
    {"Iacute", 0x00CD},
    {"Icircumflex", 0x00CE},
    {"Idieresis", 0x00CF},
    {"Ifraktur", 0x00C1},
    {"Igrave", 0x00CC},
    {"Iota", 0x0049},
    {"Kappa", 0x004B},
    {"LF", 0x000A},
    {"Lambda", 0x004C},
    {"Lslash", 0x004C},
    {"Mu", 0x004D},
    {"NAK", 0x0015},
    {"NUL", 0x0000},
    {"Ntilde", 0x00D1},
    {"Nu", 0x004E},
    {"OE", 0x0152},
    {"Oacute", 0x00D3},
    {"Ocircumflex", 0x00D4},
    {"Odieresis", 0x00D6},
    {"Ograve", 0x00D2},
    {"Omega", 0x0057},
    {"Omicron", 0x004F},
    {"Oslash", 0x00D8},
    {"Otilde", 0x00D5},
    {"Phi", 0x0046},
    {"Pi", 0x0050},
    {"Psi", 0x0059},
    {"RS", 0x001E},
    {"Rfraktur", 0x00C2},
    {"Rho", 0x0052},
    {"SI", 0x000F},
    {"SO", 0x000E},
    {"SOH", 0x0001},
    {"SP", 0x0020},
    {"STX", 0x0002},
    {"SUB", 0x001A},
    {"SYN", 0x0016},
    {"Scaron", 0x0160},
    {"Sigma", 0x0053},
    {"Tau", 0x0054},
    {"Theta", 0x0051},
    {"Thorn", 0x00DE},
    {"US", 0x001F},
    {"Uacute", 0x00DA},
    {"Ucircumflex", 0x00DB},
    {"Udieresis", 0x00DC},
    {"Ugrave", 0x00D9},
    {"Upsilon", 0x0055},
    {"Upsilon1", 0x00A1},
    {"VT", 0x000B},
    {"Xi", 0x0058},
    {"Yacute", 0x00DD},
    {"Ydieresis", 0x0178},
    {"Zcaron", 0x017D},
    {"Zeta", 0x005A},
    {"a1", 0x0021},
    {"a10", 0x0041},
    {"a100", 0x007E},
    {"a101", 0x00A1},
    {"a102", 0x00A2},
    {"a103", 0x00A3},
    {"a104", 0x00A4},
    {"a105", 0x0030},
    {"a106", 0x00A5},
    {"a107", 0x00A6},
    {"a108", 0x00A7},
    {"a109", 0x00AB},
    {"a11", 0x002A},
    {"a110", 0x00AA},
    {"a111", 0x00A9},
    {"a112", 0x00A8},
    {"a117", 0x0029},
    {"a118", 0x0028},
    {"a119", 0x0027},
    {"a12", 0x002B},
    {"a120", 0x00AC},
    {"a121", 0x00AD},
    {"a122", 0x00AE},
    {"a123", 0x00AF},
    {"a124", 0x00B0},
    {"a125", 0x00B1},
    {"a126", 0x00B2},
    {"a127", 0x00B3},
    {"a128", 0x00B4},
    {"a129", 0x00B5},
    {"a13", 0x002C},
    {"a130", 0x00B6},
    {"a131", 0x00B7},
    {"a132", 0x00B8},
    {"a133", 0x00B9},
    {"a134", 0x00BA},
    {"a135", 0x00BB},
    {"a136", 0x00BC},
    {"a137", 0x00BD},
    {"a138", 0x00BE},
    {"a139", 0x00BF},
    {"a14", 0x002D},
    {"a140", 0x00C0},
    {"a141", 0x00C1},
    {"a142", 0x00C2},
    {"a143", 0x00C3},
    {"a144", 0x00C4},
    {"a145", 0x00C5},
    {"a146", 0x00C6},
    {"a147", 0x00C7},
    {"a148", 0x00C8},
    {"a149", 0x00C9},
    {"a15", 0x002E},
    {"a150", 0x00CA},
    {"a151", 0x00CB},
    {"a152", 0x00CC},
    {"a153", 0x00CD},
    {"a154", 0x00CE},
    {"a155", 0x00CF},
    {"a156", 0x00D0},
    {"a157", 0x00D1},
    {"a158", 0x00D2},
    {"a159", 0x00D3},
    {"a16", 0x002F},
    {"a160", 0x00D4},
    {"a161", 0x00D5},
    {"a162", 0x00E3},
    {"a163", 0x00D6},
    {"a164", 0x00D7},
    {"a165", 0x00D9},
    {"a166", 0x00DB},
    {"a167", 0x00DC},
    {"a168", 0x00DD},
    {"a169", 0x00DE},
    {"a17", 0x0031},
    {"a170", 0x00DF},
    {"a171", 0x00E0},
    {"a172", 0x00E1},
    {"a173", 0x00E2},
    {"a174", 0x00E4},
    {"a175", 0x00E5},
    {"a176", 0x00E6},
    {"a177", 0x00E7},
    {"a178", 0x00E8},
    {"a179", 0x00E9},
    {"a18", 0x0032},
    {"a180", 0x00EB},
    {"a181", 0x00ED},
    {"a182", 0x00EF},
    {"a183", 0x00F2},
    {"a184", 0x00F3},
    {"a185", 0x00F5},
    {"a186", 0x00F8},
    {"a187", 0x00FA},
    {"a188", 0x00FB},
    {"a189", 0x00FC},
    {"a19", 0x0033},
    {"a190", 0x00FD},
    {"a191", 0x00FE},
    {"a192", 0x00DA},
    {"a193", 0x00EA},
    {"a194", 0x00F6},
    {"a195", 0x00F9},
    {"a196", 0x00D8},
    {"a197", 0x00F4},
    {"a198", 0x00F7},
    {"a199", 0x00EC},
    {"a2", 0x0022},
    {"a20", 0x0034},
    {"a200", 0x00EE},
    {"a201", 0x00F1},
    {"a202", 0x0023},
    {"a203", 0x0070},
    {"a204", 0x0072},
    {"a21", 0x0035},
    {"a22", 0x0036},
    {"a23", 0x0037},
    {"a24", 0x0038},
    {"a25", 0x0039},
    {"a26", 0x003A},
    {"a27", 0x003B},
    {"a28", 0x003C},
    {"a29", 0x0042},
    {"a3", 0x0024},
    {"a30", 0x0043},
    {"a31", 0x0044},
    {"a32", 0x0045},
    {"a33", 0x0046},
    {"a34", 0x0047},
    {"a35", 0x0048},
    {"a36", 0x0049},
    {"a37", 0x004A},
    {"a38", 0x004B},
    {"a39", 0x004C},
    {"a4", 0x0025},
    {"a40", 0x004D},
    {"a41", 0x004E},
    {"a42", 0x004F},
    {"a43", 0x0050},
    {"a44", 0x0051},
    {"a45", 0x0052},
    {"a46", 0x0053},
    {"a47", 0x0054},
    {"a48", 0x0055},
    {"a49", 0x0056},
    {"a5", 0x0026},
    {"a50", 0x0057},
    {"a51", 0x0058},
    {"a52", 0x0059},
    {"a53", 0x005A},
    {"a54", 0x005B},
    {"a55", 0x005C},
    {"a56", 0x005D},
    {"a57", 0x005E},
    {"a58", 0x005F},
    {"a59", 0x0060},
    {"a6", 0x003D},
    {"a60", 0x0061},
    {"a61", 0x0062},
    {"a62", 0x0063},
    {"a63", 0x0064},
    {"a64", 0x0065},
    {"a65", 0x0066},
    {"a66", 0x0067},
    {"a67", 0x0068},
    {"a68", 0x0069},
    {"a69", 0x006A},
    {"a7", 0x003E},
    {"a70", 0x006B},
    {"a71", 0x006C},
    {"a72", 0x006D},
    {"a73", 0x006E},
    {"a74", 0x006F},
    {"a75", 0x0071},
    {"a76", 0x0073},
    {"a77", 0x0074},
    {"a78", 0x0075},
    {"a79", 0x0076},
    {"a8", 0x003F},
    {"a81", 0x0077},
    {"a82", 0x0078},
    {"a83", 0x0079},
    {"a84", 0x007A},
    {"a9", 0x0040},
    {"a97", 0x007B},
    {"a98", 0x007C},
    {"a99", 0x007D},
    {"aacute", 0x00E1},
    {"acircumflex", 0x00E2},
    {"acute", 0x00B4},
    {"adieresis", 0x00E4},
    {"ae", 0x00E6},
    {"agrave", 0x00E0},
    {"aleph", 0x00C0},
    {"alpha", 0x0061},
    {"ampersand", 0x0026},
    {"angle", 0x00D0},
    {"angleleft", 0x00E1},
    {"angleright", 0x00F1},
    {"approxequal", 0x00BB},
    {"aring", 0x00E5},
    {"arrowboth", 0x00AB},
    {"arrowdblboth", 0x00DB},
    {"arrowdbldown", 0x00DF},
    {"arrowdblleft", 0x00DC},
    {"arrowdblright", 0x00DE},
    {"arrowdblup", 0x00DD},
    {"arrowdown", 0x00AF},
    {"arrowhorizex", 0x00BE},
    {"arrowleft", 0x00AC},
    {"arrowright", 0x00AE},
    {"arrowup", 0x00AD},
    {"arrowvertex", 0x00BD},
    {"asciicircum", 0x005E},
    {"asciitilde", 0x007E},
    {"asterisk", 0x002A},
    {"asteriskmath", 0x002A},
    {"at", 0x0040},
    {"atilde", 0x00E3},
    {"backslash", 0x005C},
    {"bar", 0x007C},
    {"beta", 0x0062},
    {"braceex", 0x00EF},
    {"braceleft", 0x007B},
    {"braceleftbt", 0x00EE},
    {"braceleftmid", 0x00ED},
    {"bracelefttp", 0x00EC},
    {"braceright", 0x007D},
    {"bracerightbt", 0x00FE},
    {"bracerightmid", 0x00FD},
    {"bracerighttp", 0x00FC},
    {"bracketleft", 0x005B},
    {"bracketleftbt", 0x00EB},
    {"bracketleftex", 0x00EA},
    {"bracketlefttp", 0x00E9},
    {"bracketright", 0x005D},
    {"bracketrightbt", 0x00FB},
    {"bracketrightex", 0x00FA},
    {"bracketrighttp", 0x00F9},
    {"breve", 0x0020},
    {"brokenbar", 0x00A6},
    {"bullet", 0x2022},
    {"caron", 0x0020},
    {"carriagereturn", 0x00BF},
    {"ccedilla", 0x00E7},
    {"cedilla", 0x00B8},
    {"cent", 0x00A2},
    {"chi", 0x0063},
    {"circlemultiply", 0x00C4},
    {"circleplus", 0x00C5},
    {"circumflex", 0x02C6},
    {"club", 0x00A7},
    {"colon", 0x003A},
    {"comma", 0x002C},
    {"congruent", 0x0040},
    {"copyright", 0x00A9},
    {"copyrightsans", 0x00E3},
    {"copyrightserif", 0x00D3},
    {"currency", 0x00A4},
    {"dagger", 0x2020},
    {"daggerdbl", 0x2021},
    {"degree", 0x00B0},
    {"delta", 0x0064},
    {"diamond", 0x00A8},
    {"dieresis", 0x00A8},
    {"divide", 0x00F7},
    {"dollar", 0x0024},
    {"dotaccent", 0x0020},
    {"dotlessi", 0x0131},
    {"dotmath", 0x00D7},
    {"eacute", 0x00E9},
    {"ecircumflex", 0x00EA},
    {"edieresis", 0x00EB},
    {"egrave", 0x00E8},
    {"eight", 0x0038},
    {"element", 0x00CE},
    {"ellipsis", 0x2026},
    {"emdash", 0x2014},
    {"emptyset", 0x00C6},
    {"endash", 0x2013},
    {"epsilon", 0x0065},
    {"equal", 0x003D},
    {"equivalence", 0x00BA},
    {"eta", 0x0068},
    {"eth", 0x00F0},
    {"exclam", 0x0021},
    {"exclamdown", 0x00A1},
    {"existential", 0x0024},
    {"fi", 0xFB01},
    {"five", 0x0035},
    {"fl", 0xFB02},
    {"florin", 0x0192},
    {"four", 0x0034},
    {"fraction", 0x002F},
    {"gamma", 0x0067},
    {"germandbls", 0x00DF},
    {"gradient", 0x00D1},
    {"grave", 0x0060},
    {"greater", 0x003E},
    {"greaterequal", 0x00B3},
    {"guillemotleft", 0x2039},
    {"guillemotright", 0x203A},
    {"guilsinglleft", 0x008B},
    {"guilsinglright", 0x009B},
    {"heart", 0x00A9},
    {"hungarumlaut", 0x0022},
    {"hyphen", 0x002D},
    {"iacute", 0x00ED},
    {"icircumflex", 0x00EE},
    {"idieresis", 0x00EF},
    {"igrave", 0x00EC},
    {"infinity", 0x00A5},
    {"integral", 0x00F2},
    {"integralbt", 0x00F5},
    {"integralex", 0x00F4},
    {"integraltp", 0x00F3},
    {"intersection", 0x00C7},
    {"iota", 0x0069},
    {"kappa", 0x006B},
    {"lambda", 0x006C},
    {"less", 0x003C},
    {"lessequal", 0x00A3},
    {"logicaland", 0x00D9},
    {"logicalnot", 0x00AC},
    {"logicalor", 0x00DA},
    {"lozenge", 0x00E0},
    {"lslash", 0x006C},
    {"macron", 0x00AF},
    {"minus", 0x002D},
    {"minute", 0x00A2},
    {"mu", 0x00B5},
    {"multiply", 0x00D7},
    {"nine", 0x0039},
    {"notelement", 0x00CF},
    {"notequal", 0x00B9},
    {"notsubset", 0x00CB},
    {"ntilde", 0x00F1},
    {"nu", 0x006E},
    {"numbersign", 0x0023},
    {"oacute", 0x00F3},
    {"ocircumflex", 0x00F4},
    {"odieresis", 0x00F6},
    {"oe", 0x0153},
    {"ogonek", 0x002C},
    {"ograve", 0x00F2},
    {"omega", 0x0077},
    {"omega1", 0x0076},
    {"omicron", 0x006F},
    {"one", 0x0031},
    {"onehalf", 0x00BD},
    {"onequarter", 0x00BC},
    {"onesuperior", 0x00B9},
    {"ordfeminine", 0x00AA},
    {"ordmasculine", 0x00BA},
    {"oslash", 0x00F8},
    {"otilde", 0x00F5},
    {"paragraph", 0x00B6},
    {"parenleft", 0x0028},
    {"parenleftbt", 0x00E8},
    {"parenleftex", 0x00E7},
    {"parenlefttp", 0x00E6},
    {"parenright", 0x0029},
    {"parenrightbt", 0x00F8},
    {"parenrightex", 0x00F7},
    {"parenrighttp", 0x00F6},
    {"partialdiff", 0x00B6},
    {"percent", 0x0025},
    {"period", 0x002E},
    {"periodcentered", 0x00B7},
    {"perpendicular", 0x005E},
    {"perthousand", 0x2030},
    {"phi", 0x0066},
    {"phi1", 0x006A},
    {"pi", 0x0070},
    {"plus", 0x002B},
    {"plusminus", 0x00B1},
    {"product", 0x00D5},
    {"propersubset", 0x00CC},
    {"propersuperset", 0x00C9},
    {"proportional", 0x00B5},
    {"psi", 0x0079},
    {"question", 0x003F},
    {"questiondown", 0x00BF},
    {"quotedbl", 0x0022},
    {"quotedblbase", 0x201E},
    {"quotedblleft", 0x201C},
    {"quotedblright", 0x201D},
    {"quoteleft", 0x2018},
    {"quoteright", 0x2019},
    {"quotesinglbase", 0x201A},
    {"quotesingle", 0x0027},
    {"radical", 0x00D6},
    {"radicalex", 0x0060},
    {"reflexsubset", 0x00CD},
    {"reflexsuperset", 0x00CA},
    {"registered", 0x00AE},
    {"registersans", 0x00E2},
    {"registerserif", 0x00D2},
    {"rho", 0x0072},
    {"ring", 0x00BA},
    {"scaron", 0x0161},
    {"second", 0x00B2},
    {"section", 0x00A7},
    {"semicolon", 0x003B},
    {"seven", 0x0037},
    {"sigma", 0x0073},
    {"sigma1", 0x0056},
    {"similar", 0x007E},
    {"six", 0x0036},
    {"slash", 0x002F},
    {"space", 0x0020},
    {"spade", 0x00AA},
    {"sterling", 0x00A3},
    {"suchthat", 0x0027},
    {"summation", 0x00E5},
    {"tau", 0x0074},
    {"therefore", 0x005C},
    {"theta", 0x0071},
    {"theta1", 0x004A},
    {"thorn", 0x00FE},
    {"three", 0x0033},
    {"threequarters", 0x00BE},
    {"threesuperior", 0x00B3},
    {"tilde", 0x02DC},
    {"trademark", 0x2122},
    {"trademarksans", 0x00E4},
    {"trademarkserif", 0x00D4},
    {"two", 0x0032},
    {"twosuperior", 0x00B2},
    {"uacute", 0x00FA},
    {"ucircumflex", 0x00FB},
    {"udieresis", 0x00FC},
    {"ugrave", 0x00F9},
    {"underscore", 0x005F},
    {"union", 0x00C8},
    {"universal", 0x0022},
    {"upsilon", 0x0075},
    {"weierstrass", 0x00C3},
    {"xi", 0x0078},
    {"yacute", 0x00FD},
    {"ydieresis", 0x00FF},
    {"yen", 0x00A5},
    {"zcaron", 0x017E},
    {"zero", 0x0030},
    {"zeta", 0x007A},
};

constexpr std::size_t kGlyphNameCount = std::size(kGlyphNames);
// Adding or removing an entry means changing this number too, which catches a line lost by
// accident.
static_assert(kGlyphNameCount == 546);

// Strict order also rules out duplicates, of which a binary search would find only the first.
constexpr bool IsStrictlySorted() {
  for (std::size_t i = 1; i < kGlyphNameCount; ++i) {
    // Names compare by unsigned bytes, as in the look-up: capitals come before small letters, and
    // "a109" stands before "a11".
    if (!(kGlyphNames[i - 1].name < kGlyphNames[i].name)) {
      return false;
    }
  }
  return true;
}
static_assert(IsStrictlySorted(), "the glyph-name table must stay sorted and free of duplicates");

// bucketStart[b] .. bucketStart[b + 1]: the entries whose name starts with byte b.
constexpr std::array<unsigned short, 257> MakeBuckets() {
  // One slot more than there are byte values, so that the bucket of byte 255 also has an end to
  // read.
  std::array<unsigned short, 257> start{};
  std::size_t entry = 0;
  for (std::size_t b = 0; b < 256; ++b) {
    start[b] = static_cast<unsigned short>(entry);
    // Walks the table once across all bytes, which works only because it is sorted. ".notdef" is
    // entry 0 and nine names start with "A", so the bucket of "A" begins at 1 and that of "B" at
    // 10. A byte no name starts with gets an empty bucket.
    while (entry < kGlyphNameCount && static_cast<unsigned char>(kGlyphNames[entry].name[0]) == b) {
      ++entry;
    }
  }
  start[256] = static_cast<unsigned short>(entry);
  return start;
}
constexpr std::array<unsigned short, 257> kBucketStart = MakeBuckets();
// An entry out of byte order would stop the walk early and leave this sum short.
static_assert(kBucketStart[256] == kGlyphNameCount);

// The value is 32 bits wide, unlike S_GlyphName's, so an entry can hold a character beyond the
// Basic Multilingual Plane.
struct S_ListedName {
  std::string_view name;
  char32_t value;
};

// The included file supplies only the initializer rows, so each of them has to fit S_ListedName.
constexpr S_ListedName kGlyphList[] = {
#include "engine/fonts/AdobeGlyphList.inc"
};

// ComponentText searches this list with lower_bound, which needs the same strict order as the
// small table.
constexpr bool IsListSorted() {
  for (std::size_t i = 1; i < std::size(kGlyphList); ++i) {
    if (!(kGlyphList[i - 1].name < kGlyphList[i].name)) {
      return false;
    }
  }
  return true;
}
static_assert(IsListSorted(), "the glyph list must stay sorted and free of duplicates");

// Takes digits of either case and gives -1 for anything else, which HexValue uses as its sign to
// stop.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

// The value of hex digits; false when any is no hex digit.
bool HexValue(std::string_view digits, char32_t& value) {
  // Overwritten even when the digits turn out bad, so callers may use value only after true.
  value = 0;
  for (const char c : digits) {
    const int d = HexDigit(c);
    if (d < 0) {
      return false;
    }
    // The callers pass four to six digits, which cannot overflow 32 bits. "20AC" runs through 2,
    // 0x20 and 0x20A to 0x20AC.
    value = value * 16 + static_cast<char32_t>(d);
  }
  return true;
}

// Refuses surrogates, which are halves of a pair and no characters, and values past 0x10FFFF, the
// end of Unicode. Hexadecimal names can spell both.
bool IsCharacter(char32_t c) { return c < 0x110000 && (c < 0xD800 || c > 0xDFFF); }

void AppendCharacter(char32_t c, std::u16string& text) {
  // Characters above 0xFFFF take two UTF-16 units. For 0x1F600 the rest is 0xF600: its upper bits
  // give 0xD800 + 0x3D = 0xD83D and its lower ten give 0xDC00 + 0x200 = 0xDE00.
  if (c >= 0x10000) {
    text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  } else {
    text.push_back(static_cast<char16_t>(c));
  }
}

// Matches "a" followed by one to three digits, so "a1" and "a203" but also "a999", which the table
// lacks. "a" alone and "ae" do not match.
bool IsZapfNumber(std::string_view name) {
  if (name.size() < 2 || name.size() > 4 || name[0] != 'a') {
    return false;
  }
  return std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One component of a glyph name (no suffix, no underscore): its characters
// appended to text, or false when the name says nothing known.
bool ComponentText(std::string_view name, bool zapfDingbats, std::u16string& text) {
  // Empty parts come from a leading, trailing or doubled underscore and make the whole name
  // unknown.
  if (name.empty()) {
    return false;
  }
  // The dingbat names a1 ... a203 are byte codes of the ZapfDingbats face;
  // in any other font they are some producer's own names.
  if (IsZapfNumber(name) && !zapfDingbats) {
    return false;
  }
  // The name may be a slice out of a longer one with no terminating zero, and LookupGlyphName
  // takes a C string, hence the copy.
  const std::string key(name);
  unsigned short tableValue = 0;
  // Table entries up to 0x1F, such as "ACK" or "CR", are control codes and not text, so those
  // names go on to the steps below.
  if (LookupGlyphName(key.c_str(), tableValue) && tableValue > 0x1F) {
    text.push_back(static_cast<char16_t>(tableValue));
    return true;
  }
  // Reached only by names the small table did not settle; where both tables have a name, the small
  // table's value wins.
  const auto listed = std::lower_bound(std::begin(kGlyphList), std::end(kGlyphList), name,
                                       [](const S_ListedName& entry, std::string_view k) { return entry.name < k; });
  // lower_bound gives the first entry not below the name, which may be a different name or the
  // end, so both are checked.
  if (listed != std::end(kGlyphList) && listed->name == name) {
    AppendCharacter(listed->value, text);
    return true;
  }
  char32_t value = 0;
  // The length test asks for at least one group and only whole groups of four: "uni0041" has 7
  // characters, "uni00410042" has 11 and gives "AB".
  if (name.size() >= 7 && name.substr(0, 3) == "uni" && (name.size() - 3) % 4 == 0) {
    // uniXXXX, or several groups of four digits for a sequence.
    std::u16string sequence;
    for (std::size_t at = 3; at < name.size(); at += 4) {
      if (!HexValue(name.substr(at, 4), value) || !IsCharacter(value)) {
        // The groups read so far are in the local sequence, so text is unchanged when a later
        // group is bad.
        return false;
      }
      AppendCharacter(value, sequence);
    }
    text += sequence;
    return true;
  }
  // "u" with four to six digits is one character, as in "u1F600". A word such as "under" fails at
  // its first letter that is no hex digit.
  if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u' && HexValue(name.substr(1), value) &&
      IsCharacter(value)) {
    AppendCharacter(value, text);
    return true;
  }
  // Comes last so that the tables decide first. The cast to unsigned keeps a byte above 0x7F in
  // the range 0x80..0xFF.
  if (name.size() == 1) {
    text.push_back(static_cast<unsigned char>(name[0]));
    return true;
  }
  return false;
}

}  // namespace

// Text is filled only together with kGlyphNameText; with the other two results it is empty,
// whatever it held before.
int GlyphNameText(std::string_view name, bool zapfDingbats, std::u16string& text) {
  text.clear();
  // Has its own result so that a caller can tell a glyph known to have no text from a name that
  // was not understood.
  if (name == ".notdef") {
    return kGlyphNameNoText;
  }
  // "a.sc", "one.oldstyle": the part before the first period names the character.
  if (const std::size_t period = name.find('.'); period != std::string_view::npos && period > 0) {
    name = name.substr(0, period);
  }
  // The suffix is already gone here, so "f_i.alt" is split as "f_i".
  if (name.find('_') == std::string_view::npos) {
    return ComponentText(name, zapfDingbats, text) ? kGlyphNameText : kGlyphNameUnknown;
  }
  // "f_f_i": a ligature of its components.
  std::size_t start = 0;
  // The comparison includes the end of the name: after a trailing underscore, as in "f_", start
  // equals the size and the empty last part is still seen and refused. For "f_f_i" the parts start
  // at 0, 2 and 4, and start = 6 ends the loop.
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('_', start), name.size());
    if (!ComponentText(name.substr(start, end - start), zapfDingbats, text)) {
      // One unknown part makes the whole name unknown, so the characters of the earlier parts are
      // dropped.
      text.clear();
      return kGlyphNameUnknown;
    }
    start = end + 1;
  }
  return kGlyphNameText;
}

// Searches the small table alone and hands back its raw value, control codes and dingbat codes
// included. When the name is not found, value is left as it was.
bool LookupGlyphName(const char* name, unsigned short& value) {
  if (name == nullptr || name[0] == '\0') {
    return false;
  }
  const std::string_view key(name);
  const unsigned char first = static_cast<unsigned char>(key[0]);
  // Narrows the search to names with the same first byte. For a letter with no names, such as "j",
  // begin equals end and the search finds nothing.
  const S_GlyphName* begin = kGlyphNames + kBucketStart[first];
  const S_GlyphName* end = kGlyphNames + kBucketStart[first + 1];
  const S_GlyphName* found =
      std::lower_bound(begin, end, key, [](const S_GlyphName& entry, std::string_view k) { return entry.name < k; });
  // The end test must come first: end may lie one past the table, where there is no entry to
  // compare.
  if (found == end || found->name != key) {
    return false;
  }
  value = found->value;
  return true;
}

// Gives 0xFFFF for a name that yields no code. The tests run from the most specific form to the
// loosest, and their order matters: "G" alone is the letter, "Gamma" is a table entry, and only
// other names in "G" reach the last rule.
unsigned short GlyphNameToCode(const char* name, unsigned short code) {
  if (name == nullptr) {
    return 0xFFFF;
  }
  const std::size_t length = std::strlen(name);
  // A one-letter name stands for itself and needs no look-up: "A" gives 0x41.
  if (length == 1) {
    return static_cast<unsigned short>(static_cast<signed char>(name[0]));
  }
  // Returns the constant that C_PDF_FontEngine::GlyphWidth compares a code's entry with, without
  // going through the table.
  if (std::strcmp(name, ".notdef") == 0) {
    return kNotdefCode;
  }
  if (length >= 5 && name[0] == 'C' && name[1] == '0') {
    // The leading "0" keeps the digits' reading decimal; like atoi, the
    // number ends at the first character that is not a digit.
    unsigned short number = 0;
    // Reads three digits at most, so the result stays within 999: "C0065" gives 65, and "C01x5"
    // stops at the "x" with 1.
    for (std::size_t i = 2; i < 5 && name[i] >= '0' && name[i] <= '9'; ++i) {
      number = static_cast<unsigned short>(number * 10 + (name[i] - '0'));
    }
    return number;
  }
  unsigned short value = 0;
  // No filter is applied here, unlike in ComponentText: "ACK" gives 6, and "a10" gives 0x41
  // whatever the font is.
  if (LookupGlyphName(name, value)) {
    return value;
  }
  // The full glyph list and the uniXXXX and uXXXX forms: a name that stands
  // for one character of the Basic Multilingual Plane gives that character.
  std::u16string text;
  // Ligatures such as "f_f_i" and characters that need a surrogate pair have more than one unit
  // and cannot be a single 16-bit code, so they move on to the last rule.
  if (GlyphNameText(name, false, text) == kGlyphNameText && text.size() == 1) {
    return text[0];
  }
  // Such a name says nothing about its character, so the caller's own code is kept: "G41" at code
  // 65 gives 65.
  if (name[0] == 'G') {
    return code;
  }
  return 0xFFFF;
}
