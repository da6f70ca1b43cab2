/*
 * Builds colour-space objects from parsed PDF values and turns colours or raw image samples into
 * packed RGB values. Parsing goes from Parse through ParseAt, which handles names, to ParseArray,
 * which picks a reader by family; Indexed, ICC and tint spaces recurse into a base or alternate
 * space with a depth count. The kind chosen there steers the later conversions: GetRGB takes
 * component values, ConvertSample takes integer samples, and Indexed and tint colours pass through
 * their base or alternate. A space must therefore be fully parsed before it is asked for a colour.
 */
#include "engine/colour/PDFColorSpace.h"

#include "engine/colour/PDFColourValues.h"
#include "engine/colour/PDFTintTransform.h"
#include "engine/settings/ConversionSettings.h"
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFLexObject.h"
#include "engine/reader/PDFObjectReader.h"
#include "platform/icc/IccProfile.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace {

// Null and non-name values both give an empty view, which matches no family. The view borrows the
// object's text, so the object has to outlive it.
std::string_view NameOf(const S_PDF_Lex_Object* value) {
  return value != nullptr && value->kind == PDF_KIND_NAME ? value->Text() : std::string_view();
}

// Streams count as well as dictionaries, because ICC profiles are streams whose entries are looked
// up with Find.
bool HasEntries(const S_PDF_Lex_Object* value) {
  return value != nullptr && (value->kind == PDF_KIND_DICTIONARY || value->kind == PDF_KIND_STREAM);
}

// The n-th element of an array (0 is the first), or null.
const S_PDF_Lex_Object* ElementAt(const S_PDF_Lex_Object& array, int n) {
  const S_PDF_Lex_Object* element = array.first.get();
  // Running off the end leaves null, so a short array reads as a missing element and the callers
  // decide whether that matters.
  for (; element != nullptr && n > 0; --n) {
    element = element->next.get();
  }
  return element;
}

int CountElements(const S_PDF_Lex_Object& array) {
  int count = 0;
  for (const S_PDF_Lex_Object* element = array.first.get(); element != nullptr; element = element->next.get()) {
    ++count;
  }
  return count;
}

// The device kind a colour-space name stands for, or -1.
int DeviceKindOfName(std::string_view name) {
  // The short forms are the abbreviations PDF allows in inline images.
  if (name == "DeviceGray" || name == "G") {
    return PDF_CS_DEVICE_GRAY;
  }
  if (name == "DeviceRGB" || name == "RGB") {
    return PDF_CS_DEVICE_RGB;
  }
  if (name == "DeviceCMYK" || name == "CMYK") {
    return PDF_CS_DEVICE_CMYK;
  }
  return -1;
}

// The kind a tint alternate given by name converts in, or -1.
int AlternateKindOfName(std::string_view name) {
  // These names get kinds of their own here, without any dictionary behind them. Names not in the
  // table fall through to the device names, and -1 makes ParseAlternate return null.
  static constexpr std::pair<std::string_view, int> kNames[] = {
      {"CalRGB", PDF_CS_CAL_RGB},
      {"CalGray", PDF_CS_CAL_GRAY},
      {"Lab", PDF_CS_LAB},
      {"CalCMYK", PDF_CS_CAL_CMYK_ALTERNATE},
      {"DefaultRGB", PDF_CS_DEFAULT_RGB},
      {"DefaultCMYK", PDF_CS_DEFAULT_CMYK},
      {"DefaultGray", PDF_CS_DEFAULT_GRAY},
  };
  for (const auto& [text, kind] : kNames) {
    if (name == text) {
      return kind;
    }
  }
  return DeviceKindOfName(name);
}

// Component i of a colour, or -1.0 when not given.
double Component(std::span<const double> components, size_t i) { return i < components.size() ? components[i] : -1.0; }

// Black is added to each ink and the sum is capped at full coverage. With c = 0.2 and k = 0.3 red
// is 0.5; with c = 0.8 and k = 0.5 the sum stops at 1.0 and red is 0.
PDF_COLORREF CmykRGB(double c, double m, double y, double k) {
  return PDFPackRGB(1.0 - std::min(1.0, c + k), 1.0 - std::min(1.0, m + k), 1.0 - std::min(1.0, y + k));
}

// sign(v) |v|^e
double SignedPower(double v, double e) { return v < 0.0 ? -std::pow(-v, e) : std::pow(v, e); }

// Up to count numbers of an array value into out; the rest stay as they are.
void ReadNumbers(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object* value, double* out, size_t count) {
  std::vector<double> numbers;
  // Reading into a temporary first means a failed read leaves the defaults in out untouched. A
  // short array replaces just the leading values: two numbers for a four-value range keep the last
  // two defaults.
  if (ReadPDFNumberArray(reader, value, numbers, 64)) {
    std::copy_n(numbers.begin(), std::min(count, numbers.size()), out);
  }
}

// Stretches a sample of 1, 2 or 4 bits to the full byte range: the largest 2-bit sample gives 3 *
// 85 = 255, the largest 4-bit one 15 * 17 = 255. Other depths pass through with just their low
// byte kept.
uint8_t ScaleSample(int value, int bits) {
  switch (bits) {
    case 1:
      // Negating 1 gives -1, whose low byte is 255, while 0 stays 0; the mask in the return
      // statement completes the step.
      value = -value;
      break;
    case 2:
      value *= 85;
      break;
    case 4:
      value *= 17;
      break;
    default:
      break;
  }
  return static_cast<uint8_t>(static_cast<unsigned>(value) & 0xFFu);
}

// The outputs run blue, green, red, the same order as in ConvertSample, so a swapped argument
// would compile and exchange two channels.
void SplitColorRef(PDF_COLORREF colour, uint8_t* blue, uint8_t* green, uint8_t* red) {
  *red = PDFRedOf(colour);
  *green = PDFGreenOf(colour);
  *blue = PDFBlueOf(colour);
}

}  // namespace

C_PDF_ColorSpace::C_PDF_ColorSpace() = default;
C_PDF_ColorSpace::C_PDF_ColorSpace(int kind) : m_kind(kind) {}
C_PDF_ColorSpace::~C_PDF_ColorSpace() = default;

// Returns null for a missing or null value; names and arrays that cannot be understood raise an
// error instead.
std::unique_ptr<C_PDF_ColorSpace> C_PDF_ColorSpace::Parse(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object* space) {
  return ParseAt(reader, space, 0);
}

std::unique_ptr<C_PDF_ColorSpace> C_PDF_ColorSpace::ParseAt(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object* space,
                                                            int depth) {
  // Array elements can be references, so a space may contain itself through its base or alternate.
  // Each nested parse adds one to depth, and this check ends such a loop.
  if (depth > kMaxNesting) {
    TraceMessage("colour spaces nested too deeply");
    throw C_PDF_Exception(PDF_ERR_DAMAGED_FILE);
  }
  C_PDF_ResolvedView resolved = PDFColourView(reader, space);
  // Absence is no error at this level: ReadIndexed rejects a null base, while ReadIccBased carries
  // on without its alternate.
  if (!resolved || resolved->kind == PDF_KIND_NULL) {
    return nullptr;
  }
  if (resolved->kind == PDF_KIND_NAME) {
    const std::string_view name = resolved->Text();
    // The bare name Pattern yields a gray space, whereas the array form in ParseArray gets the
    // kind PDF_CS_PATTERN.
    const int kind = name == "Pattern" ? PDF_CS_DEVICE_GRAY : DeviceKindOfName(name);
    if (kind < 0) {
      ThrowFatalInternalError(11);
    }
    return std::make_unique<C_PDF_ColorSpace>(kind);
  }
  if (resolved->kind != PDF_KIND_ARRAY) {
    ThrowFatalInternalError(12);
  }
  return ParseArray(reader, *resolved, depth);
}

std::unique_ptr<C_PDF_ColorSpace> C_PDF_ColorSpace::ParseArray(C_PDF_ObjectReader* reader,
                                                               const S_PDF_Lex_Object& array, int depth) {
  // The view has to stay in scope for the whole method, because family points into the text of the
  // object it holds.
  C_PDF_ResolvedView familyView = PDFColourView(reader, array.first.get());
  const std::string_view family = NameOf(familyView.get());
  const S_PDF_Lex_Object* second = ElementAt(array, 1);
  auto space = std::make_unique<C_PDF_ColorSpace>();
  if (family == "Pattern") {
    space->m_kind = PDF_CS_PATTERN;
  } else if (family == "Lab") {
    space->m_kind = PDF_CS_LAB;
    space->ReadCalibration(reader, second);
  } else if (family == "Indexed" || family == "I") {
    space->m_kind = PDF_CS_INDEXED;
    space->ReadIndexed(reader, array, depth);
  } else if (family == "CalGray") {
    space->m_kind = PDF_CS_CAL_GRAY;
    space->ReadCalibration(reader, second);
  } else if (family == "CalRGB") {
    space->m_kind = PDF_CS_CAL_RGB;
    space->ReadCalibration(reader, second);
  } else if (family == "ICCBased") {
    // The ICC cases return directly because ReadIccBased may hand back a substitute space of
    // another kind in place of an ICC one.
    return ReadIccBased(reader, second, false, depth);
  } else if (family == "ICCBased_QuennelComment") {
    // This family name asks for the embedded profile to be opened. Plain ICCBased leaves m_profile
    // null and converts by component count.
    return ReadIccBased(reader, second, true, depth);
  } else if (family == "Separation" || family == "DeviceN") {
    // The kind has to be set before ReadTint runs, since ReadTint tests it to decide whether to
    // count the colourant names.
    space->m_kind = family == "Separation" ? PDF_CS_SEPARATION : PDF_CS_DEVICE_N;
    space->ReadTint(reader, array, depth);
  } else {
    // One-element arrays such as [/DeviceRGB] end up here too. CalCMYK in array form becomes plain
    // DeviceCMYK and its dictionary is not read.
    const int kind = family == "CalCMYK" ? PDF_CS_DEVICE_CMYK : DeviceKindOfName(family);
    if (kind < 0) {
      ThrowFatalInternalError(12);
    }
    space->m_kind = kind;
  }
  return space;
}

// Entries that are absent or unreadable keep the values the members already hold, so a partial
// dictionary is accepted.
void C_PDF_ColorSpace::ReadCalibration(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object* dictionary) {
  C_PDF_ResolvedView dict = PDFColourView(reader, dictionary);
  if (!HasEntries(dict.get())) {
    return;
  }
  ReadNumbers(reader, dict->Find("WhitePoint"), m_whitePoint.data(), m_whitePoint.size());
  ReadNumbers(reader, dict->Find("BlackPoint"), m_blackPoint.data(), m_blackPoint.size());
  ReadNumbers(reader, dict->Find("Matrix"), m_matrix.data(), m_matrix.size());
  C_PDF_ResolvedView gamma = PDFColourView(reader, dict->Find("Gamma"));
  // PDF gives Gamma as one number for CalGray and as an array of three for CalRGB; a single number
  // is spread over the whole member.
  if (gamma.IsKind(PDF_KIND_NUMBER)) {
    m_gamma.fill(gamma->GetNumber());
  } else {
    ReadNumbers(reader, gamma.get(), m_gamma.data(), m_gamma.size());
  }
  std::array<double, 4> range{-100.0, 100.0, -100.0, 100.0};
  ReadNumbers(reader, dict->Find("Range"), range.data(), range.size());
  for (size_t k = 0; k < range.size(); ++k) {
    // The clamp comes before the cast because converting a double outside the range of int is
    // undefined. The cast drops fractions, so -127.5 becomes -127.
    m_labRange[k] = static_cast<int>(std::clamp(range[k], -1000.0, 1000.0));
  }
}

void C_PDF_ColorSpace::ReadIndexed(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object& array, int depth) {
  // The base is parsed first because its component count sets the layout of the lookup bytes read
  // below.
  m_base = ParseAt(reader, ElementAt(array, 1), depth + 1);
  // PDF allows neither Pattern nor Indexed as a base. Throwing on null as well lets IndexedRGB use
  // m_base without a check.
  if (m_base == nullptr || m_base->m_kind == PDF_CS_INDEXED || m_base->m_kind == PDF_CS_PATTERN) {
    TraceMessage("an Indexed colour space without a usable base");
    throw C_PDF_Exception(PDF_ERR_DAMAGED_FILE);
  }
  {
    C_PDF_ResolvedView hival = PDFColourView(reader, ElementAt(array, 2));
    // The limit of 255 keeps the largest table position, hival * 4 + 3, below 1024. A missing
    // value leaves one entry.
    m_hival = hival ? std::clamp(hival->GetInt(), 0, 255) : 0;
  }
  C_PDF_ResolvedView lookup = PDFColourView(reader, ElementAt(array, 3));
  // Declared outside the branch because bytes points into this buffer until the copy loop is done.
  std::vector<uint8_t> decoded;
  std::string_view bytes;
  if (lookup.IsKind(PDF_KIND_STREAM) && reader != nullptr) {
    if (reader->DecodeStream(decoded, lookup.get()) > 0) {
      bytes = std::string_view(reinterpret_cast<const char*>(decoded.data()), decoded.size());
    }
  } else if (lookup.IsKind(PDF_KIND_STRING)) {
    bytes = lookup->Text();
  }
  const int c = m_base->GetComponentCount();
  // A table entry has four slots, so a base with more components, such as a DeviceN of five
  // colourants, leaves the table as it was.
  if (c < 1 || c > 4) {
    return;
  }
  const size_t width = static_cast<size_t>(c);
  for (size_t i = 0; i <= static_cast<size_t>(m_hival); ++i) {
    // Stops at the first incomplete entry. Ten bytes over an RGB base fill entries 0 to 2, since
    // entry 3 would need twelve; later entries keep their initial values.
    if ((i + 1) * width > bytes.size()) {
      break;
    }
    for (size_t k = 0; k < width; ++k) {
      // Entries are packed tightly in the file but sit four bytes apart in m_lookup. For an RGB
      // base, entry 2 moves from bytes 6 to 8 to positions 8 to 10.
      m_lookup[i * 4 + k] = static_cast<uint8_t>(bytes[i * width + k]);
    }
  }
}

void C_PDF_ColorSpace::ReadTint(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object& array, int depth) {
  if (m_kind == PDF_CS_DEVICE_N) {
    C_PDF_ResolvedView names = PDFColourView(reader, ElementAt(array, 1));
    m_colourants = names.IsKind(PDF_KIND_ARRAY) ? CountElements(*names) : 0;
    // The upper bound protects the fixed arrays of kMaxColourants values in TintRGB and
    // GetInitialColor, which are indexed by m_colourants.
    if (m_colourants < 1 || m_colourants > kMaxColourants) {
      TraceMessage("a DeviceN colour space with an unusable colourant list");
      throw C_PDF_Exception(PDF_ERR_DAMAGED_FILE);
    }
  }
  m_tint = std::make_unique<C_PDF_TintTransform>(reader);
  // A null alternate is accepted here; the conversions test for it and fall back to a grey made
  // from the tint.
  m_alternate = ParseAlternate(reader, ElementAt(array, 2), depth + 1);
  if (const S_PDF_Lex_Object* function = ElementAt(array, 3)) {
    if (!m_tint->ReadFunction(function)) {
      TraceMessage("a tint transform that is no usable function");
    }
  }
}

// More forgiving than ParseAt: too deep nesting, an unknown name or a wrong type gives null where
// ParseAt would raise an error, so the tint space itself survives.
std::unique_ptr<C_PDF_ColorSpace> C_PDF_ColorSpace::ParseAlternate(C_PDF_ObjectReader* reader,
                                                                   const S_PDF_Lex_Object* alternate, int depth) {
  if (depth > kMaxNesting) {
    return nullptr;
  }
  C_PDF_ResolvedView resolved = PDFColourView(reader, alternate);
  if (resolved.IsKind(PDF_KIND_NAME)) {
    const int kind = AlternateKindOfName(resolved->Text());
    return kind < 0 ? nullptr : std::make_unique<C_PDF_ColorSpace>(kind);
  }
  if (!resolved.IsKind(PDF_KIND_ARRAY)) {
    return nullptr;
  }
  C_PDF_ResolvedView familyView = PDFColourView(reader, resolved->first.get());
  const std::string_view family = NameOf(familyView.get());
  if (family == "CalRGB" || family == "CalGray" || family == "Lab" || family == "ICCBased") {
    // A C_PDF_Exception raised while reading the alternate costs just the alternate, not the space
    // that contains it.
    try {
      return ParseArray(reader, *resolved, depth);
    } catch (const C_PDF_Exception&) {
      return nullptr;
    }
  }
  // For other arrays the first element alone decides: [/DeviceCMYK] works, while a nested
  // Separation or Indexed array gives -1 and so null.
  const int kind = AlternateKindOfName(family);
  return kind < 0 ? nullptr : std::make_unique<C_PDF_ColorSpace>(kind);
}

std::unique_ptr<C_PDF_ColorSpace> C_PDF_ColorSpace::ReadIccBased(C_PDF_ObjectReader* reader,
                                                                 const S_PDF_Lex_Object* profile, bool readProfile,
                                                                 int depth) {
  auto space = std::make_unique<C_PDF_ColorSpace>(PDF_CS_ICC_BASED);
  C_PDF_ResolvedView stream = PDFColourView(reader, profile);
  if (!HasEntries(stream.get())) {
    ThrowFatalInternalError(12);
  }
  {
    C_PDF_ResolvedView n = PDFColourView(reader, stream->Find("N"));
    // A missing N becomes 0, which sends the space down the Alternate path below.
    space->m_n = n ? n->GetInt() : 0;
  }
  const S_PDF_Lex_Object* alternate = stream->Find("Alternate");
  // A profile of one, three or four components converts as gray, RGB or
  // CMYK; any other count takes its Alternate, or RGB without one.
  if (space->m_n != 1 && space->m_n != 3 && space->m_n != 4) {
    std::unique_ptr<C_PDF_ColorSpace> substitute;
    if (alternate != nullptr) {
      // The raised depth matters because the alternate may refer back to this same ICC array.
      substitute = ParseAt(reader, alternate, depth + 1);
    }
    if (substitute != nullptr) {
      return substitute;
    }
    space->m_n = 3;
  }
  // With m_profile left null, GetRGB and ConvertSample choose gray, RGB or CMYK from m_n, which is
  // 1, 3 or 4 from here on.
  if (!readProfile) {
    return space;
  }
  std::vector<uint8_t> bytes;
  if (stream->kind == PDF_KIND_STREAM && reader != nullptr) {
    // A negative result means decoding failed; clearing the buffer keeps partial data from
    // reaching Open.
    if (reader->DecodeStream(bytes, stream.get()) < 0) {
      bytes.clear();
    }
  }
  auto opened = std::make_unique<platform::icc::IccProfile>();
  const std::error_code openError = platform::icc::IccProfile::Open(bytes, *opened);
  if (!openError) {
    space->m_profile = std::move(opened);
    return space;
  }
  TraceMessage("ICC profile unreadable: " + openError.message());
  std::unique_ptr<C_PDF_ColorSpace> substitute;
  // Here the Alternate stands in for an unreadable profile, even though N was usable. Without one
  // the parse fails and does not drop back to converting by component count.
  if (alternate != nullptr) {
    substitute = ParseAt(reader, alternate, depth + 1);
  }
  if (substitute == nullptr) {
    WriteEngineError("ICC damaged (?!) and NO substitution!");
    throw C_PDF_Exception(PDF_ERR_INTERNAL);
  }
  return substitute;
}

// Passes on four values whatever the space needs; the callers mark unused ones with -1.0, the same
// value Component gives for missing ones.
PDF_COLORREF C_PDF_ColorSpace::GetRGB(double c0, double c1, double c2, double c3) {
  const double components[4] = {c0, c1, c2, c3};
  return GetRGB(std::span<const double>(components));
}

// Dispatches on the kind. Tint and Indexed colours come back into this method through their
// alternate or base space, so one call may pass through several spaces.
PDF_COLORREF C_PDF_ColorSpace::GetRGB(std::span<const double> components) {
  const double c0 = Component(components, 0);
  const double c1 = Component(components, 1);
  const double c2 = Component(components, 2);
  const double c3 = Component(components, 3);
  switch (m_kind) {
    case PDF_CS_CAL_CMYK_ALTERNATE:
    case PDF_CS_DEVICE_CMYK:
      return CmykRGB(c0, c1, c2, c3);
    case PDF_CS_CAL_RGB:
    case PDF_CS_DEVICE_RGB:
      return PDFPackRGB(c0, c1, c2);
    case PDF_CS_ICC_BASED:
      if (m_profile != nullptr) {
        return ProfileRGB(components);
      }
      if (m_n == 1) {
        return PDFPackRGB(c0, c0, c0);
      }
      return m_n == 4 ? CmykRGB(c0, c1, c2, c3) : PDFPackRGB(c0, c1, c2);
    case PDF_CS_CAL_GRAY:
    case PDF_CS_DEVICE_GRAY:
      return PDFPackRGB(c0, c0, c0);
    case PDF_CS_LAB:
      return LabRGB(c0, c1, c2);
    case PDF_CS_SEPARATION:
    case PDF_CS_DEVICE_N:
      return TintRGB(components);
    case PDF_CS_INDEXED:
      // NaN is replaced first because std::clamp would let it through and casting it to int is
      // undefined. Fractions are cut, so 2.9 selects entry 2, and IndexedRGB then applies the
      // tighter m_hival limit.
      return IndexedRGB(static_cast<int>(std::clamp(std::isnan(c0) ? 0.0 : c0, 0.0, 255.0)));
    default:
      return 0;
  }
}

PDF_COLORREF C_PDF_ColorSpace::TintRGB(std::span<const double> components) {
  if (m_tint == nullptr || !m_tint->HasFunction() || m_alternate == nullptr) {
    // Without a usable transform, the setting picks a fixed dark grey of 0x32 per channel.
    // Otherwise the first tint is inverted, so 0.25 gives a grey of 0.75.
    if (g_conversionSettings.bUseBWforUnknownColors != 0) {
      return 0x00323232u;
    }
    const double tint = Component(components, 0);
    return PDFPackRGB(1.0 - tint, 1.0 - tint, 1.0 - tint);
  }
  // The transform takes one input per colourant whatever the caller gave.
  std::array<double, kMaxColourants> inputs{};
  // Surplus components are ignored and missing ones stay at 0.0, which means no ink for that
  // colourant.
  for (size_t k = 0; k < static_cast<size_t>(m_colourants) && k < components.size(); ++k) {
    inputs[k] = components[k];
  }
  const int count = m_tint->Evaluate(inputs.data(), m_colourants);
  if (count < 1) {
    return 0;
  }
  const std::vector<double>& outputs = m_tint->Outputs();
  // The span is cut to the count Evaluate reported, and never exceeds the vector. If the alternate
  // needs more components than that, Component supplies -1.0 for them.
  return m_alternate->GetRGB(
      std::span<const double>(outputs.data(), std::min(outputs.size(), static_cast<size_t>(count))));
}

// Works in four steps whose order matters: limit the inputs, go from Lab to XYZ scaled by the
// white point, apply a power to each XYZ value, then mix into RGB and apply a power per channel.
PDF_COLORREF C_PDF_ColorSpace::LabRGB(double l, double a, double b) const {
  auto clampNaN = [](double v, double low, double high) { return std::isnan(v) ? low : std::clamp(v, low, high); };
  l = clampNaN(l, 0.0, 100.0);
  // std::clamp needs low <= high, so a reversed range is collapsed to its first value: 50 to -50
  // becomes 50 to 50.
  a = clampNaN(a, m_labRange[0], std::max(m_labRange[0], m_labRange[1]));
  b = clampNaN(b, m_labRange[2], std::max(m_labRange[2], m_labRange[3]));
  // The factor is 1/116, so l = 100 gives fy = 1 and, with a and b at 0, XYZ equals the white
  // point. The next two lines divide a by 500 and b by 200.
  const double fy = (l + 16.0) * 0.008620689655172414;
  const double fx = fy + a * 0.002;
  const double fz = fy - b * 0.005;
  auto g = [](double t) {
    // The standard CIE inverse: a cube above 6/29 and a straight line below it. At l = 0, fy is
    // 16/116 and the line gives 0.
    return t >= 0.20689655172413793 ? t * t * t : (t - 0.13793103448275862) * 0.12841854934601665;
  };
  const double bigX = m_whitePoint[0] * g(fx);
  const double bigY = m_whitePoint[1] * g(fy);
  const double bigZ = m_whitePoint[2] * g(fz);
  // A strongly negative a or a large b can push these values below zero, where std::pow with a
  // fractional exponent yields NaN; SignedPower keeps the sign.
  const double x = SignedPower(bigX, 1.1111111111111112);
  const double y = SignedPower(bigY, 1.25);
  const double z = SignedPower(bigZ, 0.9090909090909091);
  const double r = 3.13360257102309 * x - 1.6168214013565443 * y - 0.490742404412824 * z;
  const double gr = -0.9786503158825 * x + 1.916061004125328 * y + 0.03351290204844009 * z;
  const double bl = 0.07207655781398956 * x - 0.2290655454722216 * y + 1.405359496754565 * z;
  // The matrix has negative terms, so r, gr and bl can be negative too and need SignedPower again.
  return PDFPackRGB(SignedPower(r, 0.625), SignedPower(gr, 0.6666666666666666), SignedPower(bl, 0.7142857142857143));
}

PDF_COLORREF C_PDF_ColorSpace::IndexedRGB(int index) {
  // Out-of-range indexes take the nearest entry: with m_hival at 15, index 300 reads entry 15.
  index = std::clamp(index, 0, m_hival);
  const uint8_t* entry = &m_lookup[static_cast<size_t>(index) * 4];
  if (m_base->m_kind == PDF_CS_LAB) {
    // Lookup bytes span each Lab component's range.
    const double l = entry[0] * 100.0 / 255.0;
    // Byte 0 maps to the low end and 255 to the high end. With a range of -100 to 100, byte 51
    // gives -100 + 40 = -60.
    const double a = m_base->m_labRange[0] + entry[1] * (m_base->m_labRange[1] - m_base->m_labRange[0]) / 255.0;
    const double b = m_base->m_labRange[2] + entry[2] * (m_base->m_labRange[3] - m_base->m_labRange[2]) / 255.0;
    return m_base->LabRGB(l, a, b);
  }
  // For other bases a byte stands for 0 to 1. Slots beyond the base's component count are passed
  // as well.
  return m_base->GetRGB(entry[0] / 255.0, entry[1] / 255.0, entry[2] / 255.0, entry[3] / 255.0);
}

// Requires m_profile to be set, which GetRGB checks before calling. Missing components count as 0.
PDF_COLORREF C_PDF_ColorSpace::ProfileRGB(std::span<const double> components) const {
  std::array<double, 4> values{};
  for (size_t k = 0; k < values.size() && k < components.size(); ++k) {
    values[k] = std::isnan(components[k]) ? 0.0 : std::clamp(components[k], -128.0, 128.0);
  }
  // Lab profiles need values outside 0 to 1, such as a negative a, so just the other models are
  // narrowed to that range.
  if (m_profile->Model() != platform::icc::IccColourModel::Lab) {
    for (double& v : values) {
      v = std::clamp(v, 0.0, 1.0);
    }
  }
  uint8_t rgb[3];
  m_profile->ToRgb(values.data(), rgb);
  // Red goes into the lowest byte: 255, 128, 0 becomes 0x000080FF.
  return static_cast<PDF_COLORREF>(rgb[0]) | (static_cast<PDF_COLORREF>(rgb[1]) << 8) |
         (static_cast<PDF_COLORREF>(rgb[2]) << 16);
}

PDF_COLORREF C_PDF_ColorSpace::GetInitialColor() {
  switch (m_kind) {
    case PDF_CS_CAL_RGB:
    case PDF_CS_DEVICE_RGB:
    case PDF_CS_LAB:
      return GetRGB(0.0, 0.0, 0.0, -1.0);
    case PDF_CS_CAL_GRAY:
    case PDF_CS_DEVICE_GRAY:
    case PDF_CS_INDEXED:
      return GetRGB(0.0);
    case PDF_CS_DEVICE_CMYK:
      // Black in CMYK is full black ink with the other inks at zero; four zeros would be white.
      return GetRGB(0.0, 0.0, 0.0, 1.0);
    case PDF_CS_SEPARATION:
    case PDF_CS_DEVICE_N: {
      std::array<double, kMaxColourants> ones;
      // Tint spaces start at full ink in each colourant, so the initial colour comes from running
      // the transform on ones.
      ones.fill(1.0);
      return GetRGB(std::span<const double>(ones.data(), static_cast<size_t>(m_colourants)));
    }
    case PDF_CS_ICC_BASED:
    case PDF_CS_PATTERN:
      return 0;
    default:
      ThrowFatalInternalError(18);
  }
}

void C_PDF_ColorSpace::ConvertSample(uint8_t* blue, uint8_t* green, uint8_t* red, int s0, int s1, int s2, int s3,
                                     int bitsPerComponent) {
  // Has to come before the scaling: the sample is a table index, and a 4-bit 3 would otherwise
  // turn into 51.
  if (m_kind == PDF_CS_INDEXED) {
    SplitColorRef(IndexedRGB(s0), blue, green, red);
    return;
  }
  const uint8_t b0 = ScaleSample(s0, bitsPerComponent);
  const uint8_t b1 = ScaleSample(s1, bitsPerComponent);
  const uint8_t b2 = ScaleSample(s2, bitsPerComponent);
  const uint8_t b3 = ScaleSample(s3, bitsPerComponent);
  switch (m_kind) {
    case PDF_CS_DEVICE_RGB:
      *blue = b2;
      *green = b1;
      *red = b0;
      return;
    case PDF_CS_ICC_BASED:
      // Without a profile, the RGB and gray bytes are already the answer and skip the trip through
      // doubles. Four components go on to GetRGB, which converts them as CMYK.
      if (m_profile == nullptr && m_n == 3) {
        *blue = b2;
        *green = b1;
        *red = b0;
        return;
      }
      if (m_profile == nullptr && m_n == 1) {
        *blue = *green = *red = b0;
        return;
      }
      SplitColorRef(GetRGB(b0 / 255.0, b1 / 255.0, b2 / 255.0, b3 / 255.0), blue, green, red);
      return;
    case PDF_CS_LAB:
      // Samples span each Lab component's own range, as in IndexedRGB, so scaling them to 0 to 1
      // would be wrong here.
      SplitColorRef(LabRGB(b0 * 100.0 / 255.0, m_labRange[0] + b1 * (m_labRange[1] - m_labRange[0]) / 255.0,
                           m_labRange[2] + b2 * (m_labRange[3] - m_labRange[2]) / 255.0),
                    blue, green, red);
      return;
    case PDF_CS_DEVICE_GRAY:
      *blue = *green = *red = b0;
      return;
    case PDF_CS_CAL_GRAY:
      *blue = *green = *red = PDFRedOf(PDFPackRGB(b0 / 255.0, b0 / 255.0, b0 / 255.0));
      return;
    case PDF_CS_CAL_RGB:
      SplitColorRef(PDFPackRGB(b0 / 255.0, b1 / 255.0, b2 / 255.0), blue, green, red);
      return;
    case PDF_CS_DEVICE_CMYK:
      SplitColorRef(CmykRGB(b0 / 255.0, b1 / 255.0, b2 / 255.0, b3 / 255.0), blue, green, red);
      return;
    case PDF_CS_SEPARATION:
    case PDF_CS_DEVICE_N:
      SplitColorRef(TintSampleRGB(b0, b1, b2, b3), blue, green, red);
      return;
    case PDF_CS_PATTERN:
      *blue = *green = *red = 0;
      return;
    default:
      ThrowFatalInternalError(19);
  }
}

PDF_COLORREF C_PDF_ColorSpace::TintSampleRGB(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  if (m_tint == nullptr || !m_tint->HasFunction() || m_alternate == nullptr) {
    // Inverts the first sample into a grey: 0 gives 255, white, and 255 gives 0, black. The same
    // level fills all three bytes.
    const auto level = static_cast<uint8_t>(255.0 * (1.0 - b0 / 255.0));
    return level | (static_cast<PDF_COLORREF>(level) << 8) | (static_cast<PDF_COLORREF>(level) << 16);
  }
  if (m_colourants == 1) {
    // Images call this per pixel: one evaluation per sample value.
    if (m_tintTable == nullptr) {
      // Built on the first sample and then kept, so m_tint and m_alternate must not change
      // afterwards or the table would return old colours. Entry 51 holds the colour for tint 51 /
      // 255 = 0.2.
      m_tintTable = std::make_unique<std::array<PDF_COLORREF, 256>>();
      for (size_t v = 0; v < 256; ++v) {
        const double tint = static_cast<double>(v) / 255.0;
        (*m_tintTable)[v] = TintRGB(std::span<const double>(&tint, 1));
      }
    }
    return (*m_tintTable)[b0];
  }
  // An image sample carries at most four tints here; for a DeviceN space with more colourants,
  // TintRGB leaves the others at 0.0.
  const double tints[4] = {b0 / 255.0, b1 / 255.0, b2 / 255.0, b3 / 255.0};
  return TintRGB(std::span<const double>(tints));
}

// Gives the number of values one colour takes in this space. For Indexed that is 1, the index
// itself, not the base's count.
int C_PDF_ColorSpace::GetComponentCount() const {
  switch (m_kind) {
    case PDF_CS_CAL_RGB:
    case PDF_CS_LAB:
    case PDF_CS_DEVICE_RGB:
    case PDF_CS_DEFAULT_RGB:
      return 3;
    case PDF_CS_CAL_GRAY:
    case PDF_CS_DEVICE_GRAY:
    case PDF_CS_DEFAULT_GRAY:
    case PDF_CS_SEPARATION:
    case PDF_CS_INDEXED:
      return 1;
    case PDF_CS_DEVICE_N:
      return m_colourants;
    case PDF_CS_ICC_BASED:
      return m_n;
    case PDF_CS_DEVICE_CMYK:
    case PDF_CS_DEFAULT_CMYK:
      return 4;
    // Pattern and PDF_CS_CAL_CMYK_ALTERNATE land here and raise an error, so callers that may hold
    // a Pattern space have to check the kind first, as ReadIndexed does.
    default:
      ThrowFatalInternalError(21);
  }
}
