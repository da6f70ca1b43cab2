/*
 * Turns indirect references into objects and streams into decoded bytes for a PDF. LoadObject
 * seeks the lexer to the offset given by the cross-reference table, checks the object header and,
 * for a stream, has ReadStreamData find the data and its length. DecodeStream decrypts a copy when
 * a handler is set, then DecodeWith builds the stages and runs them in order, each reading what
 * the one before wrote. Loads share one lexer position, so whoever triggers a nested load must
 * restore it; decodes share two process-wide buffers, so a nested decode must finish before the
 * outer one starts its first stage.
 */
#include "engine/reader/PDFObjectReader.h"

#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/filters/Ascii85Decoder.h"
#include "engine/reader/filters/AsciiHexDecoder.h"
#include "engine/reader/filters/CcittDecoder.h"
#include "engine/reader/filters/DctDecoder.h"
#include "engine/reader/filters/FlateDecoder.h"
#include "engine/reader/filters/Jbig2Decoder.h"
#include "engine/reader/filters/JpxDecoder.h"
#include "engine/reader/filters/LzwDecoder.h"
#include "engine/reader/filters/Predictor.h"
#include "engine/reader/filters/RunLengthDecoder.h"

#include <algorithm>
#include <map>

namespace {

// Ccitt, Jbig2 and Jpx reach the default branch of RunFilter, where an installed decoder is tried
// first; the other known filters have a case of their own.
enum class E_Filter { Unknown, Flate, Lzw, Ascii85, AsciiHex, RunLength, Ccitt, Dct, Jbig2, Jpx };

// Ties one spelling of a filter name to its decoder. An empty family means that no outside decoder
// can replace the reader's own.
struct S_FilterName {
  std::string_view name;
  E_Filter filter;
  std::string_view family;     // the name an outside decoder is installed under
  std::string_view traceName;  // as the "too big" trace spells it
};

// Long and abbreviated names share one table, so "Fl" and "FlateDecode" decode alike. Names are
// compared exactly, including case, and carry no leading slash. A new filter needs an entry here
// and a branch in RunFilter.
constexpr S_FilterName kFilterNames[] = {
    {"FlateDecode", E_Filter::Flate, "", "Flate"},
    {"Fl", E_Filter::Flate, "", "Flate"},
    {"LZWDecode", E_Filter::Lzw, "", "LZW"},
    {"LZW", E_Filter::Lzw, "", "LZW"},
    {"DCTDecode", E_Filter::Dct, "", "DCT"},
    {"DCT", E_Filter::Dct, "", "DCT"},
    {"ASCII85Decode", E_Filter::Ascii85, "", "ASCII85"},
    {"A85", E_Filter::Ascii85, "", "ASCII85"},
    {"RunLengthDecode", E_Filter::RunLength, "", "RunLengthDecode"},
    {"RL", E_Filter::RunLength, "", "RunLengthDecode"},
    {"CCITTFaxDecode", E_Filter::Ccitt, "CCITTFaxDecode", "CCITTFaxDecode"},
    {"CCF", E_Filter::Ccitt, "CCITTFaxDecode", "CCITTFaxDecode"},
    {"JBIG2Decode", E_Filter::Jbig2, "JBIG2Decode", "JBIG2"},
    {"JPXDecode", E_Filter::Jpx, "JPXDecode", "JPX"},
    {"ASCIIHexDecode", E_Filter::AsciiHex, "", "ASCIIHex"},
    {"AHx", E_Filter::AsciiHex, "", "ASCIIHex"},
};

// The result points into the static table, so it stays valid for the whole run. Null means an
// unknown name, which StageSupported turns into a refusal.
const S_FilterName* LookupFilter(std::string_view name) {
  for (const S_FilterName& entry : kFilterNames) {
    if (entry.name == name) {
      return &entry;
    }
  }
  return nullptr;
}

// A function-local static is built on first use, so a decoder may be installed during static
// initialisation of another unit. The transparent std::less<> lets ImageDecoder search with a
// string_view without building a string.
std::map<std::string, PDF_ImageFilterDecoder, std::less<>>& ImageDecoders() {
  static std::map<std::string, PDF_ImageFilterDecoder, std::less<>> decoders;
  return decoders;
}

// An entry holding an empty function counts as no decoder, which is how SetImageFilterDecoder
// removes one. The pointer refers to the stored function, so replacing that decoder changes what
// it points at.
const PDF_ImageFilterDecoder* ImageDecoder(std::string_view family) {
  const auto& decoders = ImageDecoders();
  const auto it = decoders.find(family);
  return it == decoders.end() || !it->second ? nullptr : &it->second;
}

// Image filters the reader decodes itself when no decoder is installed for them.
bool BuiltInImageFilter(E_Filter filter) {
  return filter == E_Filter::Ccitt || filter == E_Filter::Jbig2 || filter == E_Filter::Jpx;
}

// Gives the LZW decoder a plain function with a C string parameter to use as its trace callback.
void Trace(const char* text) { TraceMessage(text); }

// The variant digit tells where the chain stopped: '1' for a stage marked alone, '2' for the first
// stage of an array, then '3' and '4' in turn for the later ones. DecodeWith chooses it.
std::string CannotProcessMessage(char variant, std::string_view name) {
  std::string message = "(";
  message += variant;
  message += ") This version of Ostrelle can not process ";
  message += name;
  message += " stream filters. ZVK will try to continue processing the rest of this document...";
  return message;
}

// Un-does the removal of the current object from the list of loads under way.
class C_LoadGuard {
 public:
  // The id is pushed for the lifetime of the guard and popped on return or exception alike. Guards
  // nest strictly, so the last element is the one this guard added.
  C_LoadGuard(std::vector<S_PDF_ObjectId>& loading, S_PDF_ObjectId id) : m_loading(loading) { m_loading.push_back(id); }
  ~C_LoadGuard() { m_loading.pop_back(); }
  C_LoadGuard(const C_LoadGuard&) = delete;
  C_LoadGuard& operator=(const C_LoadGuard&) = delete;

 private:
  std::vector<S_PDF_ObjectId>& m_loading;
};

// Large stages leave the shared buffers big; give that memory back between decodes.
constexpr size_t kKeptBufferBytes = 16u << 20;

// Counts nested decodes; the outermost one empties the shared buffers on
// every way out, so no stage's bytes or excess memory outlive the call.
class C_DepthGuard {
 public:
  explicit C_DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
  ~C_DepthGuard() {
    // Only the outermost decode may empty the buffers. When a nested decode of JBIG2 globals ends,
    // the depth falls from 2 to 1 and they are left alone; the outer decode clears each target
    // itself before writing.
    if (--m_depth == 0) {
      for (C_PDF_DecodeBuffer* buffer : {&DecodeBufferA(), &DecodeBufferB()}) {
        buffer->Clear();
        // Clear drops the contents, and Release is kept for capacity above 16 MiB, so ordinary
        // streams reuse the allocation instead of paying for it again.
        if (buffer->Capacity() > kKeptBufferBytes) {
          buffer->Release();
        }
      }
    }
  }
  C_DepthGuard(const C_DepthGuard&) = delete;
  C_DepthGuard& operator=(const C_DepthGuard&) = delete;

 private:
  int& m_depth;
};

// Reads one token of an object header and insists on an integer equal to the expected one. For
// object 7 generation 0 the text must start "7 0"; a real number, another value or the end of
// input means the table's offset does not lead to this object.
void RequireNumber(C_PDF_Lexer* lexer, S_PDF_Lex_Object& token, int expected) {
  if (!lexer->ReadObject(&token, false) || token.kind != PDF_KIND_NUMBER || !C_PDF_Lexer::IsInteger(token.Text()) ||
      token.GetInt() != expected) {
    throw C_PDF_Exception(PDF_ERR_OBJECT_NOT_FOUND);
  }
}

}  // namespace

// The first, third and further odd-numbered stages of a chain write here, the even-numbered ones
// into DecodeBufferB. Both are shared by all readers in the process, so spans into them must not
// be kept after a decode.
C_PDF_DecodeBuffer& DecodeBufferA() {
  static C_PDF_DecodeBuffer buffer;
  return buffer;
}

C_PDF_DecodeBuffer& DecodeBufferB() {
  static C_PDF_DecodeBuffer buffer;
  return buffer;
}

// One filter of a chain. The name is a copy, but parms points into the stream's dictionary or into
// a value kept in held, so a stage must not outlive either of them.
struct C_PDF_ObjectReader::S_Stage {
  std::string name;
  const S_PDF_Lex_Object* parms = nullptr;  // a dictionary or null
  bool alone = true;                        // the stream has this one filter
};

// The lexer is the table's own and not a private one: loading an object moves the position for
// everyone who uses that lexer. The table must be non-null and outlive the reader.
C_PDF_ObjectReader::C_PDF_ObjectReader(C_PDF_XRefTable* table) : m_table(table), m_lexer(table->Lexer()) {}

C_PDF_ObjectReader::~C_PDF_ObjectReader() = default;

// Applies to all readers in the process. After an empty function is stored, ImageDecoder reports
// no decoder and RunFilter goes back to the built-in one.
void C_PDF_ObjectReader::SetImageFilterDecoder(std::string_view family, PDF_ImageFilterDecoder decoder) {
  ImageDecoders()[std::string(family)] = std::move(decoder);
}

// The result is never null, so callers may dereference it at once; ReadCcittParms relies on that.
// If LoadObject throws, the half-filled target is freed with its unique_ptr.
std::unique_ptr<S_PDF_Lex_Object> C_PDF_ObjectReader::Resolve(const S_PDF_Lex_Object* value) {
  if (value == nullptr) {
    return std::make_unique<S_PDF_Lex_Object>();
  }
  if (value->kind != PDF_KIND_REFERENCE) {
    return std::make_unique<S_PDF_Lex_Object>(*value);
  }
  auto target = std::make_unique<S_PDF_Lex_Object>();
  LoadObject(target.get(), value->objNum, value->genNum);
  return target;
}

// Resolving a reference seeks the shared lexer, so a caller in the middle of parsing must put the
// position back afterwards, as ReadStreamData does.
C_PDF_ResolvedView C_PDF_ObjectReader::View(const S_PDF_Lex_Object* value) {
  if (value == nullptr || value->kind != PDF_KIND_REFERENCE) {
    return C_PDF_ResolvedView(value);
  }
  return C_PDF_ResolvedView(Resolve(value));
}

void C_PDF_ObjectReader::LoadObject(S_PDF_Lex_Object* target, int objNum, int genNum) {
  const S_PDF_ObjectId id{objNum, genNum};
  // Checked before the guard is made, so a refused load leaves the list untouched. If object 5 has
  // "/Length 5 0 R", loading it finds (5, 0) already in the list and throws instead of recursing
  // without end. The size test stops long chains without a cycle: with 32 loads under way, the
  // next is refused.
  if (std::find(m_loading.begin(), m_loading.end(), id) != m_loading.end() ||
      static_cast<int>(m_loading.size()) >= kMaxLoadDepth) {
    // The object's Length needs the object itself (directly or through others).
    throw C_PDF_Exception(PDF_ERR_DAMAGED_FILE);
  }
  const S_PDF_XRefEntry* entry = m_table->Find(objNum, genNum);
  if (entry == nullptr) {
    throw C_PDF_Exception(PDF_ERR_OBJECT_NOT_FOUND);
  }
  C_LoadGuard guard(m_loading, id);

  // The lexer's position names the last byte consumed, so one less than the offset makes the next
  // read start exactly on the object number.
  m_lexer->position = entry->offset - 1;
  S_PDF_Lex_Object token;
  RequireNumber(m_lexer, token, objNum);
  RequireNumber(m_lexer, token, genNum);
  if (!m_lexer->ReadObject(&token, false) || token.kind != PDF_KIND_KEYWORD || token.Text() != "obj") {
    throw C_PDF_Exception(PDF_ERR_OBJECT_NOT_FOUND);
  }
  target->Clear();
  m_lexer->ReadObject(target, false);
  // The object keeps its own identity because DecodeStream hands these two numbers to the security
  // handler.
  target->objNum = objNum;
  target->genNum = genNum;
  // The guard is still alive here, so a Length that leads back to this object is caught while
  // ReadStreamData resolves it. The keyword "stream" counts only after a dictionary.
  if (m_lexer->ReadObject(&token, false) && token.kind == PDF_KIND_KEYWORD && token.Text() == "stream" &&
      (target->kind == PDF_KIND_DICTIONARY)) {
    ReadStreamData(target, m_lexer->position);
  }
}

// Takes over after the keyword "stream", with keywordEnd the position of its last byte. It settles
// the length, copies the stored bytes undecoded into target and leaves the lexer at the end of the
// data.
void C_PDF_ObjectReader::ReadStreamData(S_PDF_Lex_Object* target, int64_t keywordEnd) {
  C_PDF_InputSource* source = m_lexer->Source();
  const int64_t size = pdf_scan::SourceSize(source);
  // -1 stands for no usable Length: the key is absent, its object is missing, or the value is
  // negative or no number. FindStreamLength then goes by the keyword alone.
  int64_t declared = -1;
  if (const S_PDF_Lex_Object* length = target->Find("Length")) {
    try {
      const C_PDF_ResolvedView resolved = View(length);
      if (resolved->kind == PDF_KIND_NUMBER && resolved->GetInt() >= 0) {
        declared = resolved->GetInt();
      }
    } catch (const C_PDF_Exception& e) {
      // A Length object that is missing leaves the length to "endstream";
      // a Length that needs this very stream fails it.
      if (e.code != PDF_ERR_OBJECT_NOT_FOUND) {
        throw;
      }
    }
    // Resolving an indirect Length has moved the lexer into another object, so the position
    // returns to the keyword.
    m_lexer->position = keywordEnd;
  }
  target->kind = PDF_KIND_STREAM;

  // The data starts after the end of line that follows "stream".
  int64_t dataStart = keywordEnd + 1;
  unsigned char c = 0;
  int64_t q = dataStart;
  // Blanks between the keyword and the end of line are skipped, 16 at most. If no end of line
  // follows them, dataStart stays right behind the keyword and the blanks count as data.
  while (q - dataStart < 16 && source->ReadByte(c, q) && (c == ' ' || c == '\t')) {
    ++q;
  }
  if (source->ReadByte(c, q) && c == '\r') {
    unsigned char d = 0;
    // CR LF is skipped as a pair and a lone CR as one byte. With the CR at offset 200, data starts
    // at 202 if 201 holds LF, otherwise at 201.
    dataStart = source->ReadByte(d, q + 1) && d == '\n' ? q + 2 : q + 1;
  } else if (source->ReadByte(c, q) && c == '\n') {
    dataStart = q + 1;
  }
  dataStart = std::min(dataStart, size);

  const int64_t length = FindStreamLength(dataStart, declared);
  target->text.resize(static_cast<size_t>(length));
  const size_t got =
      source->Read(dataStart, reinterpret_cast<unsigned char*>(target->text.data()), static_cast<size_t>(length));
  // The source may deliver fewer bytes than asked for; text and length are cut to what really
  // arrived.
  target->text.resize(got);
  target->length = static_cast<int>(got);
  // Again the last byte consumed, so the next token is read from the byte after the data.
  m_lexer->position = dataStart + static_cast<int64_t>(got) - 1;
}

// Trusts the declared length when "endstream" follows it, and otherwise measures up to the next
// "endstream". The result lies between 0 and the smaller of the bytes left in the source and the
// limit for one object, so it fits the int length field.
int64_t C_PDF_ObjectReader::FindStreamLength(int64_t dataStart, int64_t declared) {
  C_PDF_InputSource* source = m_lexer->Source();
  const int64_t available = std::max<int64_t>(0, pdf_scan::SourceSize(source) - dataStart);
  // Streams above 2 GiB cannot be held in one object.
  const int64_t ceiling = std::min<int64_t>(available, INT32_MAX - 16);
  if (declared >= 0 && declared <= ceiling) {
    // The usual case: the declared data ends at an optional end of line and "endstream".
    int64_t e = dataStart + declared;
    unsigned char c = 0;
    // At most two end-of-line bytes are stepped over, enough for CR LF, a lone CR or a lone LF.
    for (int k = 0; k < 2 && source->ReadByte(c, e) && (c == '\r' || c == '\n'); ++k) {
      ++e;
    }
    if (pdf_scan::MatchAt(source, e, "endstream") && pdf_scan::IsBoundary(source, e + 9)) {
      return declared;
    }
  }
  const int64_t i = NextEndstream(dataStart);
  if (i >= 0) {
    // The data ends before the end of line that precedes the keyword.
    int64_t real = i - dataStart;
    unsigned char before = 0;
    // One end of line before the keyword is not data. With dataStart 1000 and the keyword at 1102
    // after CR LF, real goes from 102 to 100. The tests on real keep it from going below zero.
    if (real > 0 && source->ReadByte(before, i - 1) && before == '\n') {
      --real;
      if (real > 0 && source->ReadByte(before, i - 2) && before == '\r') {
        --real;
      }
    } else if (real > 0 && before == '\r') {
      --real;
    }
    // A declared length within 5 bytes of the measured one is kept, since the difference may be
    // just extra line ends or data that itself ends in a line-end byte. With real 100, a declared
    // 103 stays 103, but a declared 106 is replaced by 100.
    if (declared < 0 || declared > ceiling || std::llabs(declared - real) > 5) {
      return std::min(real, ceiling);
    }
    return declared;
  }
  // No keyword up to the end of the source: the declared length is cut to what is there, and
  // without one the stream is empty.
  return declared < 0 ? 0 : std::min(declared, ceiling);
}

int64_t C_PDF_ObjectReader::NextEndstream(int64_t from) {
  // The first "endstream" at or after a position is also the first one for
  // every later position up to it, so a file of many streams with wrong
  // lengths (or none) is searched once rather than once per stream.
  if (m_endstreamSearchFrom >= 0 && from >= m_endstreamSearchFrom &&
      (m_endstreamFound < 0 || from <= m_endstreamFound)) {
    // After a search from 100 that found 500, a request from 300 gets 500 at once, while one from
    // 50 or 501 searches again. A failed search from 100 also answers -1 for every later start.
    return m_endstreamFound;
  }
  C_PDF_InputSource* source = m_lexer->Source();
  const int64_t end = pdf_scan::SourceSize(source);
  int64_t found = -1;
  unsigned char c = 0;
  for (int64_t i = from; i + 9 <= end; ++i) {
    // The single-byte test comes first so that the whole-token comparison runs just at bytes that
    // could begin the keyword.
    if (source->ReadByte(c, i) && c == 'e' && pdf_scan::WholeTokenAt(source, i, "endstream")) {
      found = i;
      break;
    }
  }
  m_endstreamSearchFrom = from;
  m_endstreamFound = found;
  return found;
}

int C_PDF_ObjectReader::DecodeStream(std::vector<uint8_t>& out, const S_PDF_Lex_Object* stream) {
  if (stream == nullptr || stream->kind != PDF_KIND_STREAM) {
    ThrowFatalInternalError(17);
  }
  // Reset before anything can fail, so LastJpxSamples never reports the samples of an earlier
  // stream.
  m_lastJpx = {};
  const std::string_view raw = stream->Text();
  if (m_securityHandler != nullptr && stream->objNum >= 0) {
    // Decrypt a copy: the object keeps its stored bytes, so decoding it
    // again gives the same result.
    std::string bytes(raw);
    // The bytes live until DecodeWith returns, which matters because the first stage reads them
    // through a view.
    m_securityHandler->DecryptStream(stream->objNum, stream->genNum, bytes);
    return DecodeWith(out, *stream, bytes);
  }
  return DecodeWith(out, *stream, raw);
}

// Builds the dictionary entries under their full key names, so Stages finds them just as in a
// stream loaded from the file. Ownership of filter and decodeParms passes to the stream; a null
// one leaves its key out.
std::unique_ptr<S_PDF_Lex_Object> C_PDF_ObjectReader::InlineStream(std::string data,
                                                                 std::unique_ptr<S_PDF_Lex_Object> filter,
                                                                 std::unique_ptr<S_PDF_Lex_Object> decodeParms) {
  auto stream = std::make_unique<S_PDF_Lex_Object>();
  stream->kind = PDF_KIND_STREAM;
  auto name = [](std::string_view text) {
    auto key = std::make_unique<S_PDF_Lex_Object>();
    key->kind = PDF_KIND_NAME;
    key->SetText(text);
    return key;
  };
  if (filter) {
    stream->AppendPair(name("Filter"), std::move(filter));
  }
  if (decodeParms) {
    stream->AppendPair(name("DecodeParms"), std::move(decodeParms));
  }
  // The size has to be taken before data is moved away on the next line.
  stream->length = static_cast<int>(data.size());
  stream->text = std::move(data);
  return stream;
}

// Goes straight to DecodeWith, past the security handler, because decrypting these bytes a second
// time would ruin them.
int C_PDF_ObjectReader::DecodeInlineData(std::vector<uint8_t>& out, std::string data,
                                         std::unique_ptr<S_PDF_Lex_Object> filter,
                                         std::unique_ptr<S_PDF_Lex_Object> decodeParms) {
  const std::unique_ptr<S_PDF_Lex_Object> stream = InlineStream(std::move(data), std::move(filter), std::move(decodeParms));
  return DecodeWith(out, *stream, stream->Text());
}

std::vector<uint8_t> C_PDF_ObjectReader::DecodeJbig2Globals(const S_PDF_Lex_Object* parms) {
  std::vector<uint8_t> globals;
  const S_PDF_Lex_Object* value = parms != nullptr ? parms->Find("JBIG2Globals") : nullptr;
  // The image's own decode runs at depth 1 and may load globals. The globals stream decodes at
  // depth 2, where a JBIG2Globals entry of its own is ignored; this stops streams that name each
  // other from recursing.
  if (value == nullptr || m_decodeDepth > 1) {
    return globals;
  }
  const C_PDF_ResolvedView stream = View(value);
  if (stream->kind == PDF_KIND_STREAM && DecodeStream(globals, stream.get()) < 0) {
    globals.clear();
  }
  return globals;
}

std::vector<C_PDF_ObjectReader::S_Stage> C_PDF_ObjectReader::Stages(const S_PDF_Lex_Object& stream,
                                                                  std::vector<C_PDF_ResolvedView>& held) {
  // Loaded values move into held so that the pointer outlives this call. The pointer is taken
  // first because moving a view empties it; the object itself stays at its address even when held
  // grows.
  auto resolved = [&](const S_PDF_Lex_Object* value) {
    C_PDF_ResolvedView view = View(value);
    const S_PDF_Lex_Object* object = view.get();
    if (view.Loaded()) {
      held.push_back(std::move(view));
    }
    return object;
  };
  auto dictionaryOrNull = [](const S_PDF_Lex_Object* value) {
    return value != nullptr && value->kind == PDF_KIND_DICTIONARY ? value : nullptr;
  };

  const S_PDF_Lex_Object* filter = resolved(stream.Find("Filter"));
  if (filter != nullptr && filter->kind == PDF_KIND_NULL) {
    filter = nullptr;  // "/Filter null" is the same as no filter
  }
  const S_PDF_Lex_Object* parms = resolved(stream.Find("DecodeParms"));
  std::vector<S_Stage> stages;
  if (filter != nullptr && filter->kind == PDF_KIND_ARRAY) {
    // Parameters are matched to filters by place, so a null element has to keep its slot. When the
    // array runs out, the remaining filters get no parameters, and a single dictionary beside a
    // filter array is not used.
    const S_PDF_Lex_Object* parmElement =
        parms != nullptr && parms->kind == PDF_KIND_ARRAY ? parms->first.get() : nullptr;
    for (const S_PDF_Lex_Object* element = filter->first.get(); element != nullptr; element = element->next.get()) {
      S_Stage stage;
      stage.name = std::string(resolved(element)->Text());
      stage.parms = dictionaryOrNull(resolved(parmElement));
      stage.alone = false;
      stages.push_back(std::move(stage));
      parmElement = parmElement != nullptr ? parmElement->next.get() : nullptr;
    }
  } else if (filter != nullptr) {
    S_Stage stage;
    stage.name = std::string(filter->Text());
    if (parms == nullptr) {
      parms = resolved(stream.Find("DecodeParams"));
    }
    // A lone filter name may still have its parameters wrapped in an array; the first element is
    // then taken, and an empty array gives none.
    if (parms != nullptr && parms->kind == PDF_KIND_ARRAY) {
      parms = resolved(parms->first.get());
    }
    stage.parms = dictionaryOrNull(parms);
    stages.push_back(std::move(stage));
  }
  return stages;
}

bool C_PDF_ObjectReader::StageSupported(const S_Stage& stage) {
  const S_FilterName* known = LookupFilter(stage.name);
  return known != nullptr &&
         (known->family.empty() || BuiltInImageFilter(known->filter) || ImageDecoder(known->family) != nullptr);
}

// Resolves the filter entries but runs no decoder. A stream without filters passes, as its bytes
// are handed out unchanged. Loading a referenced filter can still throw.
bool C_PDF_ObjectReader::CanDecode(const S_PDF_Lex_Object& stream) {
  std::vector<C_PDF_ResolvedView> held;
  const std::vector<S_Stage> stages = Stages(stream, held);
  return std::all_of(stages.begin(), stages.end(), [](const S_Stage& stage) { return StageSupported(stage); });
}

int C_PDF_ObjectReader::DecodeWith(std::vector<uint8_t>& out, const S_PDF_Lex_Object& stream, std::string_view bytes) {
  C_DepthGuard depth(m_decodeDepth);
  // out stays empty until the last stage has succeeded, which is why each return of -1 leaves it
  // empty.
  out.clear();
  std::vector<C_PDF_ResolvedView> held;  // loaded values the stages point into
  const std::vector<S_Stage> stages = Stages(stream, held);
  if (stages.empty()) {
    out.assign(bytes.begin(), bytes.end());
    return static_cast<int>(out.size());
  }

  // Globals are decoded before any stage touches the shared buffers.
  std::vector<uint8_t> globals;
  if (stages.size() == 1 && LookupFilter(stages[0].name) != nullptr &&
      LookupFilter(stages[0].name)->filter == E_Filter::Jbig2) {
    globals = DecodeJbig2Globals(stages[0].parms);
  }

  C_PDF_DecodeBuffer* written = nullptr;
  for (size_t k = 0; k < stages.size(); ++k) {
    // A stage never reads and writes the same buffer: stage 0 reads the raw bytes and writes A,
    // stage 1 reads A and writes B, stage 2 reads B and overwrites A, whose contents stage 1 has
    // already used.
    C_PDF_DecodeBuffer& target = k % 2 == 0 ? DecodeBufferA() : DecodeBufferB();
    target.Clear();
    const std::span<const uint8_t> input =
        written == nullptr ? std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())
                           : written->Bytes();
    const S_FilterName* known = LookupFilter(stages[k].name);
    // This must come before RunFilter and the messages below, which use known without testing it
    // for null.
    if (!StageSupported(stages[k])) {
      if (stages[k].alone) {
        WriteEngineError("Error:Message=" + CannotProcessMessage('1', stages[k].name));
      } else {
        const char variant = k == 0 ? '2' : (k - 1) % 2 == 0 ? '3' : '4';
        WriteEngineError("Error:msg=" + CannotProcessMessage(variant, stages[k].name));
      }
      throw C_PDF_Exception(PDF_ERR_INTERNAL);
    }
    const E_PDF_FilterStatus status = RunFilter(stages[k], input, target, globals);
    if (status == E_PDF_FilterStatus::TooBig) {
      TraceMessage("Document Decompression Error - " + std::string(known->traceName) + " decompression is too big!");
      return -1;
    }
    if (status == E_PDF_FilterStatus::Damaged) {
      // The bytes decoded before the fault are kept; the log says the data is
      // damaged. Data of which nothing at all decodes (not this filter's
      // data) fails the decode: nothing stands in for what is not there. An
      // empty stream stays an empty stream.
      WriteEngineError("Error:Message=Document Decompression Error - " + std::string(known->traceName) +
                       " data of object " + std::to_string(stream.objNum) + " " + std::to_string(stream.genNum) +
                       " is damaged; " + std::to_string(target.Size()) + " bytes were decoded");
      // A damaged stage that still produced bytes passes them on to the next stage. For example,
      // 40 bytes decoded before the fault continue down the chain, while 0 bytes from a non-empty
      // input end it.
      if (target.Size() == 0 && !input.empty()) {
        return -1;
      }
    } else if (status != E_PDF_FilterStatus::Ok) {
      return -1;
    }
    written = &target;
  }
  out.assign(written->Bytes().begin(), written->Bytes().end());
  return static_cast<int>(out.size());
}

// A missing dictionary, a missing key and a value that is no number all give the fallback. A
// referenced value is loaded but not decoded, so this may be called while the shared buffers hold
// stage data.
int C_PDF_ObjectReader::ParmInt(const S_PDF_Lex_Object* parms, std::string_view key, int fallback) {
  const S_PDF_Lex_Object* value = parms != nullptr ? parms->Find(key) : nullptr;
  if (value == nullptr) {
    return fallback;
  }
  const C_PDF_ResolvedView resolved = View(value);
  return resolved->kind == PDF_KIND_NUMBER ? resolved->GetInt() : fallback;
}

S_PDF_CcittParms C_PDF_ObjectReader::ReadCcittParms(const S_PDF_Lex_Object* parms) {
  // A boolean entry is false only when it says so.
  auto flag = [&](std::string_view key, bool fallback) {
    const S_PDF_Lex_Object* value = parms != nullptr ? parms->Find(key) : nullptr;
    return value == nullptr ? fallback : Resolve(value)->Text() != "false";
  };
  // Starts from the struct's own defaults, and each entry falls back to the value already there.
  S_PDF_CcittParms ccitt;
  ccitt.k = ParmInt(parms, "K", ccitt.k);
  ccitt.endOfLine = flag("EndOfLine", ccitt.endOfLine);
  ccitt.encodedByteAlign = flag("EncodedByteAlign", ccitt.encodedByteAlign);
  ccitt.columns = ParmInt(parms, "Columns", ccitt.columns);
  ccitt.rows = ParmInt(parms, "Rows", ccitt.rows);
  ccitt.endOfBlock = flag("EndOfBlock", ccitt.endOfBlock);
  ccitt.blackIs1 = flag("BlackIs1", ccitt.blackIs1);
  return ccitt;
}

// Runs one stage that StageSupported has accepted. Flate and LZW break out of the switch to reach
// the predictor; the other filters return their status directly.
E_PDF_FilterStatus C_PDF_ObjectReader::RunFilter(const S_Stage& stage, std::span<const uint8_t> input,
                                                 C_PDF_DecodeBuffer& out, std::span<const uint8_t> globals) {
  const S_FilterName* known = LookupFilter(stage.name);
  E_PDF_FilterStatus status = E_PDF_FilterStatus::Ok;
  switch (known->filter) {
    case E_Filter::Flate:
      status = C_PDF_FlateDecoder().Decode(input, out);
      break;
    case E_Filter::Lzw:
      status = C_PDF_LzwDecoder(Trace).Decode(input, out);
      break;
    case E_Filter::Ascii85:
      return C_PDF_Ascii85Decoder().Decode(input, out);
    case E_Filter::AsciiHex:
      return C_PDF_AsciiHexDecoder().Decode(input, out);
    case E_Filter::RunLength:
      return C_PDF_RunLengthDecoder().Decode(input, out);
    case E_Filter::Dct:
      return C_PDF_DctDecoder().Decode(input, out);
    default: {
      const std::span<const uint8_t> jbig2Globals = stage.alone ? globals : std::span<const uint8_t>();
      // An installed decoder takes the place of the reader's own.
      if (const PDF_ImageFilterDecoder* installed = ImageDecoder(known->family)) {
        S_PDF_FilterInput request;
        request.data = input;
        request.parms = stage.parms;
        if (known->filter == E_Filter::Jbig2) {
          request.jbig2Globals = jbig2Globals;
        }
        return (*installed)(request, out);
      }
      if (known->filter == E_Filter::Ccitt) {
        return C_PDF_CcittDecoder(ReadCcittParms(stage.parms)).Decode(input, out);
      }
      if (known->filter == E_Filter::Jbig2) {
        return C_PDF_Jbig2Decoder().Decode(input, jbig2Globals, out);
      }
      if (known->filter == E_Filter::Jpx) {
        C_PDF_JpxDecoder decoder;
        const E_PDF_FilterStatus decoded = decoder.Decode(input, out);
        // Recorded whatever the status, and overwritten by a later JPX stage. An installed decoder
        // returns before this point, so the samples then stay at zero.
        m_lastJpx = {decoder.ComponentCount(), decoder.CommonPrecision()};
        return decoded;
      }
      return E_PDF_FilterStatus::BadParms;  // not reached: unsupported filters were refused before
    }
  }
  // Flate and LZW image data may carry a predictor; without undoing it the
  // samples come out as noise.
  if (status == E_PDF_FilterStatus::TooBig || stage.parms == nullptr) {
    return status;
  }
  S_PDF_PredictorParms predictor;
  predictor.predictor = ParmInt(stage.parms, "Predictor", 1);
  predictor.colors = ParmInt(stage.parms, "Colors", 1);
  predictor.bitsPerComponent = ParmInt(stage.parms, "BitsPerComponent", 8);
  predictor.columns = ParmInt(stage.parms, "Columns", 1);
  const E_PDF_FilterStatus unpredicted = C_PDF_Predictor(predictor).Apply(out);
  // The predictor works in place on out. Its own failure takes precedence; otherwise the decoder's
  // status is returned, so a Damaged result still reaches the log in DecodeWith.
  return unpredicted == E_PDF_FilterStatus::Ok ? status : unpredicted;
}
