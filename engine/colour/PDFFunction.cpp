/*
 * Reads a PDF function tree into objects and evaluates them. Read resolves the value, picks the
 * class by FunctionType, hands it the reader, id and any decoded data, and lets Init check the
 * entries, whose sizes Evaluate then relies on. A stitching function's Init goes back through
 * ReadShared for its elements, with one read state carrying depth, count and finished functions
 * through the tree. Evaluate leaves its results in the object's own m_outputs, which the next call
 * overwrites.
 */
#include "engine/colour/PDFFunction.h"

#include "engine/colour/PDFCalculatorFunction.h"
#include "engine/colour/PDFColourValues.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFLexObject.h"
#include "engine/reader/PDFObjectReader.h"

#include <algorithm>
#include <cmath>

namespace {

// NaN fails both comparisons and would pass through, so it is sent to low; the table index in the
// sampled Evaluate depends on getting a real number.
double Clip(double x, double low, double high) {
  if (std::isnan(x)) {
    return low;
  }
  return x < low ? low : (x > high ? high : x);
}

// Counts the function objects being read for as long as it lives.
class C_ReadGuard {
 public:
  // A function given in place has objNum -1: it counts towards the depth but has no id to look
  // for, so it isn't pushed. m_numbered makes the destructor pop just what was pushed here.
  C_ReadGuard(S_PDF_FunctionReadState& state, const S_PDF_ObjectId& id) : m_state(state), m_numbered(id.objNum >= 0) {
    ++m_state.depth;
    if (m_numbered) {
      m_state.reading.push_back(id);
    }
  }
  ~C_ReadGuard() {
    --m_state.depth;
    if (m_numbered) {
      m_state.reading.pop_back();
    }
  }
  C_ReadGuard(const C_ReadGuard&) = delete;
  C_ReadGuard& operator=(const C_ReadGuard&) = delete;

 private:
  S_PDF_FunctionReadState& m_state;
  bool m_numbered;
};

}  // namespace

std::unique_ptr<C_PDF_Function> C_PDF_Function::Read(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object* value) {
  S_PDF_FunctionReadState state;
  try {
    return Read(reader, value, state);
  } catch (const C_PDF_Exception&) {
    // An object of the function tree that cannot be loaded or decoded.
    return nullptr;
  }
}

std::unique_ptr<C_PDF_Function> C_PDF_Function::Read(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object* value,
                                                     S_PDF_FunctionReadState& state) {
  // depth counts the functions still being read around this one, so sixteen may nest and the
  // seventeenth gives null.
  if (value == nullptr || state.depth >= S_PDF_FunctionReadState::kMaxDepth ||
      state.reads >= S_PDF_FunctionReadState::kMaxReads) {
    return nullptr;
  }
  ++state.reads;
  const S_PDF_ObjectId id = value->kind == PDF_KIND_REFERENCE ? value->Id() : S_PDF_ObjectId{};
  // Must come before the guard, which pushes this same id and would make each numbered function
  // look like a cycle.
  if (id.objNum >= 0 && std::find(state.reading.begin(), state.reading.end(), id) != state.reading.end()) {
    TraceMessage("a function that refers to itself");
    return nullptr;
  }
  C_ReadGuard guard(state, id);
  C_PDF_ResolvedView dictionary = PDFColourView(reader, value);
  if (!dictionary || (dictionary->kind != PDF_KIND_DICTIONARY && dictionary->kind != PDF_KIND_STREAM)) {
    return nullptr;
  }
  C_PDF_ResolvedView type = PDFColourView(reader, dictionary->Find("FunctionType"));
  const std::string_view typeText = type ? type->Text() : std::string_view();
  std::unique_ptr<C_PDF_Function> function;
  bool needsData = false;
  if (typeText == "0") {
    function = std::make_unique<C_PDF_SampledFunction>();
    needsData = true;
  } else if (typeText == "2") {
    function = std::make_unique<C_PDF_ExponentialFunction>();
  } else if (typeText == "3") {
    function = std::make_unique<C_PDF_StitchingFunction>(reader, state);
  } else if (typeText == "4") {
    function = std::make_unique<C_PDF_CalculatorFunction>();
    needsData = true;
  } else {
    return nullptr;
  }
  function->m_reader = reader;
  function->id = id;
  std::vector<uint8_t> data;
  if (needsData) {
    if (dictionary->kind != PDF_KIND_STREAM) {
      return nullptr;
    }
    if (reader != nullptr) {
      if (reader->DecodeStream(data, dictionary.get()) < 0) {
        return nullptr;
      }
    } else {
      const std::string_view raw = dictionary->Text();
      data.assign(raw.begin(), raw.end());
    }
  }
  if (!function->Init(*dictionary, data)) {
    return nullptr;
  }
  return function;
}

std::shared_ptr<C_PDF_Function> C_PDF_Function::ReadShared(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object* value,
                                                           S_PDF_FunctionReadState& state) {
  if (value == nullptr || value->kind != PDF_KIND_REFERENCE) {
    return Read(reader, value, state);
  }
  const S_PDF_ObjectId id = value->Id();
  if (const auto found = state.done.find(id); found != state.done.end()) {
    return found->second;
  }
  const bool cycle = std::find(state.reading.begin(), state.reading.end(), id) != state.reading.end();
  std::shared_ptr<C_PDF_Function> function = Read(reader, value, state);
  // A failed read is kept too, so a broken object named many times fails
  // once; a reference into the object being read is no result of its own.
  if (!cycle) {
    state.done.emplace(id, function);
  }
  return function;
}

// Numbers come in low and high pairs, so Domain 0 1 0 1 gives m_m = 2. Without a Range m_n stays 0
// and the caller's Init has to set it; a Range that is there but unreadable, empty or odd in
// length fails instead of counting as missing.
bool C_PDF_Function::ReadDomainAndRange(const S_PDF_Lex_Object& dictionary, bool rangeRequired) {
  if (!ReadPDFNumberArray(m_reader, dictionary.Find("Domain"), m_domain, 2 * kMaxInputs) || m_domain.size() < 2 ||
      m_domain.size() % 2 != 0) {
    return false;
  }
  m_m = static_cast<int>(m_domain.size() / 2);
  if (ReadPDFNumberArray(m_reader, dictionary.Find("Range"), m_range, 2 * kMaxOutputs)) {
    if (m_range.size() % 2 != 0 || m_range.empty()) {
      return false;
    }
    m_n = static_cast<int>(m_range.size() / 2);
  } else if (rangeRequired || dictionary.Find("Range") != nullptr) {
    return false;
  }
  return true;
}

// A reversed pair collapses to its first number: 1 0 clips each x to 1, so Clip isn't handed a
// high below its low.
double C_PDF_Function::ClipToDomain(double x, int i) const {
  const size_t k = static_cast<size_t>(i) * 2;
  return Clip(x, m_domain[k], std::max(m_domain[k], m_domain[k + 1]));
}

void C_PDF_Function::ClipOutputs() {
  for (size_t j = 0; j < m_outputs.size(); ++j) {
    if (2 * j + 1 < m_range.size()) {
      m_outputs[j] = Clip(m_outputs[j], m_range[2 * j], std::max(m_range[2 * j], m_range[2 * j + 1]));
    } else if (std::isnan(m_outputs[j])) {
      m_outputs[j] = 0.0;
    }
  }
}

// ---- sampled ----

bool C_PDF_SampledFunction::Init(const S_PDF_Lex_Object& dictionary, std::span<const uint8_t> data) {
  if (!ReadDomainAndRange(dictionary, true)) {
    return false;
  }
  std::vector<double> size;
  if (!ReadPDFNumberArray(m_reader, dictionary.Find("Size"), size, kMaxInputs) ||
      size.size() != static_cast<size_t>(m_m)) {
    return false;
  }
  m_totalCount = 1;
  for (double s : size) {
    // Written as a negation so that NaN is refused too; the upper limit keeps the cast to int in
    // range.
    if (!(s >= 1.0) || s > static_cast<double>(kMaxTableBytes)) {
      return false;
    }
    m_size.push_back(static_cast<int>(s));
    m_totalCount *= m_size.back();
    if (m_totalCount > kMaxTableBytes) {
      return false;
    }
  }
  C_PDF_ResolvedView bits = PDFColourView(m_reader, dictionary.Find("BitsPerSample"));
  m_bitsPerSample = bits ? bits->GetInt() : 0;
  switch (m_bitsPerSample) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 12:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return false;
  }
  C_PDF_ResolvedView order = PDFColourView(m_reader, dictionary.Find("Order"));
  m_order = order ? order->GetInt() : 1;
  if (dictionary.Find("Encode") != nullptr) {
    if (!ReadPDFNumberArray(m_reader, dictionary.Find("Encode"), m_encode, 2 * kMaxInputs) ||
        m_encode.size() != 2 * static_cast<size_t>(m_m)) {
      return false;
    }
  } else {
    for (int s : m_size) {
      m_encode.push_back(0.0);
      m_encode.push_back(s - 1.0);
    }
  }
  if (dictionary.Find("Decode") != nullptr) {
    if (!ReadPDFNumberArray(m_reader, dictionary.Find("Decode"), m_decode, 2 * kMaxOutputs) ||
        m_decode.size() != 2 * static_cast<size_t>(m_n)) {
      return false;
    }
  } else {
    m_decode = m_range;
  }
  // Samples follow one another with no padding, and just the total is rounded up: 3 samples of 4
  // bits are 12 bits, so 2 bytes.
  const int64_t tableBits = m_totalCount * m_n * m_bitsPerSample;
  if ((tableBits + 7) / 8 > kMaxTableBytes) {
    return false;
  }
  // Samples missing from short data read as zero.
  m_samples.assign(static_cast<size_t>((tableBits + 7) / 8), 0);
  std::copy_n(data.begin(), std::min(data.size(), m_samples.size()), m_samples.begin());
  m_outputs.assign(static_cast<size_t>(m_n), 0.0);
  return true;
}

uint32_t C_PDF_SampledFunction::Sample(int64_t index) const {
  const int64_t firstBit = index * m_bitsPerSample;
  if (m_bitsPerSample >= 8) {
    const size_t byte = static_cast<size_t>(firstBit / 8);
    uint32_t value = 0;
    for (int k = 0; k < m_bitsPerSample / 8; ++k) {
      value = (value << 8) | m_samples[byte + static_cast<size_t>(k)];
    }
    if (m_bitsPerSample == 12) {
      // 12-bit samples start on a byte or half-byte boundary.
      const uint32_t pair =
          (static_cast<uint32_t>(m_samples[byte]) << 8) | (byte + 1 < m_samples.size() ? m_samples[byte + 1] : 0u);
      // Bytes 12 34 56 (hex) hold two samples: index 0 takes 1234 and shifts to 123; index 1
      // starts at bit 12, takes 3456 and masks to 456.
      value = firstBit % 8 == 0 ? pair >> 4 : pair & 0xFFFu;
    }
    return value;
  }
  const uint8_t byte = m_samples[static_cast<size_t>(firstBit / 8)];
  const int shift = 8 - m_bitsPerSample - static_cast<int>(firstBit % 8);
  return (byte >> shift) & ((1u << m_bitsPerSample) - 1u);
}

// The first input varies fastest: with sizes 2 and 3, positions 1 and 2 give 1 + 2 * 2 = 5, and
// the outputs of that entry lie side by side from sample 5 * m_n.
int C_PDF_SampledFunction::Evaluate(const double* inputs) {
  int64_t index = 0;
  int64_t stride = 1;
  for (int i = 0; i < m_m; ++i) {
    const double x = ClipToDomain(inputs[i], i);
    const size_t k = static_cast<size_t>(i) * 2;
    const double d0 = m_domain[k];
    const double d1 = m_domain[k + 1];
    const double e0 = m_encode[k];
    const double e1 = m_encode[k + 1];
    // A domain of no width would divide by zero. Otherwise Domain 0 1 and Encode 0 3 take x = 0.5
    // to 1.5, which the cast below cuts to 1.
    const double e = d1 == d0 ? e0 : e0 + (e1 - e0) / (d1 - d0) * (x - d0);
    const double last = m_size[static_cast<size_t>(i)] - 1.0;
    index += static_cast<int64_t>(Clip(e, 0.0, last)) * stride;
    stride *= m_size[static_cast<size_t>(i)];
  }
  // Worked out in double because shifting a 32-bit 1 by 32 is undefined.
  const double maxSample = std::ldexp(1.0, m_bitsPerSample) - 1.0;
  for (int j = 0; j < m_n; ++j) {
    const double sample = Sample(index * m_n + j);
    const size_t k = static_cast<size_t>(j) * 2;
    m_outputs[static_cast<size_t>(j)] = m_decode[k] + sample * (m_decode[k + 1] - m_decode[k]) / maxSample;
  }
  ClipOutputs();
  return m_n;
}

// ---- exponential ----

bool C_PDF_ExponentialFunction::Init(const S_PDF_Lex_Object& dictionary, std::span<const uint8_t>) {
  if (!ReadDomainAndRange(dictionary, false)) {
    return false;
  }
  const bool hasC0 = ReadPDFNumberArray(m_reader, dictionary.Find("C0"), m_c0, kMaxOutputs);
  const bool hasC1 = ReadPDFNumberArray(m_reader, dictionary.Find("C1"), m_c1, kMaxOutputs);
  // ReadPDFNumberArray gives false for a missing entry as well as a bad one; just the missing one
  // may fall back to its default.
  if ((dictionary.Find("C0") != nullptr && !hasC0) || (dictionary.Find("C1") != nullptr && !hasC1)) {
    return false;
  }
  // The array that is given sets the count for the one that isn't: C1 alone with three numbers
  // gets three zeros as C0.
  const size_t n = hasC0 ? m_c0.size() : (hasC1 ? m_c1.size() : 1);
  if (!hasC0) {
    m_c0.assign(n, 0.0);
  }
  if (!hasC1) {
    m_c1.assign(n, 1.0);
  }
  if (n == 0 || m_c0.size() != m_c1.size() || (!m_range.empty() && m_range.size() != 2 * n)) {
    return false;
  }
  C_PDF_ResolvedView exponent = PDFColourView(m_reader, dictionary.Find("N"));
  if (!exponent) {
    return false;
  }
  m_exponent = exponent->GetNumber();
  m_n = static_cast<int>(n);
  m_outputs.assign(n, 0.0);
  return true;
}

int C_PDF_ExponentialFunction::Evaluate(const double* inputs) {
  const double x = ClipToDomain(inputs[0], 0);
  // With x = 0.5, N = 2, C0 0 and C1 0.8 the output is 0.25 * 0.8 = 0.2. A negative x with a
  // fractional N makes pow return NaN, which ClipOutputs replaces.
  const double power = std::pow(x, m_exponent);
  for (size_t i = 0; i < m_outputs.size(); ++i) {
    m_outputs[i] = m_c0[i] + power * (m_c1[i] - m_c0[i]);
  }
  ClipOutputs();
  return m_n;
}

// ---- stitching ----

C_PDF_StitchingFunction::C_PDF_StitchingFunction(C_PDF_ObjectReader* reader, S_PDF_FunctionReadState& state)
    : m_state(state) {
  // The state may be gone once reading is over (the first form of Read keeps it as a local), so
  // m_state is for Init and not for Evaluate.
  m_reader = reader;
}

bool C_PDF_StitchingFunction::Init(const S_PDF_Lex_Object& dictionary, std::span<const uint8_t>) {
  if (!ReadDomainAndRange(dictionary, false) || m_m != 1 || !(m_domain[0] < m_domain[1])) {
    return false;
  }
  C_PDF_ResolvedView functions = PDFColourView(m_reader, dictionary.Find("Functions"));
  if (!functions.IsKind(PDF_KIND_ARRAY)) {
    return false;
  }
  for (const S_PDF_Lex_Object* element = functions->first.get(); element != nullptr; element = element->next.get()) {
    if (m_functions.size() >= static_cast<size_t>(kMaxInputs) * 8) {
      return false;
    }
    std::shared_ptr<C_PDF_Function> function = ReadShared(m_reader, element, m_state);
    if (function == nullptr || function->InputCount() != 1) {
      return false;
    }
    m_functions.push_back(std::move(function));
  }
  const size_t k = m_functions.size();
  if (k == 0) {
    return false;
  }
  // k functions need k - 1 inner bounds and k Encode pairs: three take 2 bounds and 6 numbers. A
  // single function still needs a Bounds array, an empty one.
  if (!ReadPDFNumberArray(m_reader, dictionary.Find("Bounds"), m_bounds, k) || m_bounds.size() != k - 1 ||
      !ReadPDFNumberArray(m_reader, dictionary.Find("Encode"), m_encode, 2 * k) || m_encode.size() != 2 * k) {
    return false;
  }
  if (m_range.empty()) {
    m_n = m_functions.front()->OutputCount();
  }
  m_outputs.assign(static_cast<size_t>(m_n), 0.0);
  return m_n > 0;
}

int C_PDF_StitchingFunction::Evaluate(const double* inputs) {
  const double x = inputs[0];
  if (std::isnan(x)) {
    return -1;
  }
  const size_t k = m_functions.size();
  for (size_t i = 0; i < k; ++i) {
    const double lower = i == 0 ? m_domain[0] : m_bounds[i - 1];
    const double upper = i + 1 == k ? m_domain[1] : m_bounds[i];
    // x isn't clipped first, so one outside the domain matches nothing and ends in -1. Subdomains
    // are half-open: with Domain 0 1 and a bound at 0.5, x = 0.5 goes to the second. The last also
    // takes its upper end, or x = 1 would find no function.
    const bool inside = lower <= x && (x < upper || (i + 1 == k && x == upper));
    if (!inside) {
      continue;
    }
    const double e0 = m_encode[2 * i];
    const double e1 = m_encode[2 * i + 1];
    // Equal ends, as when the last bound is the domain's end, would divide by zero. A reversed
    // Encode pair runs the sub-function backwards: 1 0 over 0.5 to 1 takes x = 0.6 to 1 - 2 * 0.1
    // = 0.8.
    const double e = upper == lower ? e0 : e0 + (e1 - e0) / (upper - lower) * (x - lower);
    C_PDF_Function& function = *m_functions[i];
    if (function.Evaluate(&e) != m_n) {
      return -1;
    }
    // Copied at once, since a shared sub-function's outputs change when it is next evaluated for
    // another entry.
    std::copy(function.Outputs().begin(), function.Outputs().end(), m_outputs.begin());
    ClipOutputs();
    return m_n;
  }
  return -1;
}
