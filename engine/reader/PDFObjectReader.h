#pragma once

#include "engine/reader/PDFXRefTable.h"
#include "engine/reader/filters/DecodeBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct S_PDF_CcittParms;

// What the document's security handler offers the object reader: decryption of
// one stream's bytes with the key of its object number and generation.
class C_PDF_StreamDecrypter {
 public:
  virtual ~C_PDF_StreamDecrypter() = default;
  virtual void DecryptStream(int objNum, int genNum, std::string& bytes) = 0;
};

// What a decoder that lives outside the reader (fax, JBIG2, JPEG 2000) is given.
struct S_PDF_FilterInput {
  std::span<const uint8_t> data;
  const S_PDF_Lex_Object* parms = nullptr;  // the filter's parameter dictionary, or null
  std::span<const uint8_t> jbig2Globals;    // decoded JBIG2Globals (JBIG2Decode alone only)
};
using PDF_ImageFilterDecoder =
    std::function<E_PDF_FilterStatus(const S_PDF_FilterInput& input, C_PDF_DecodeBuffer& out)>;

// A value as its user reads it: the value itself when it is no reference
// (borrowed, never copied), or the object the reference names, loaded and
// owned by the view. A null value gives a null view. Made by
// C_PDF_ObjectReader::View; a borrowed value must outlive the view.
class C_PDF_ResolvedView {
 public:
  C_PDF_ResolvedView() = default;
  explicit C_PDF_ResolvedView(const S_PDF_Lex_Object* borrowed) : m_value(borrowed) {}
  explicit C_PDF_ResolvedView(std::unique_ptr<S_PDF_Lex_Object> loaded)
      : m_loaded(std::move(loaded)), m_value(m_loaded.get()) {}
  C_PDF_ResolvedView(C_PDF_ResolvedView&& other) noexcept
      : m_loaded(std::move(other.m_loaded)), m_value(std::exchange(other.m_value, nullptr)) {}
  C_PDF_ResolvedView& operator=(C_PDF_ResolvedView&& other) noexcept {
    m_loaded = std::move(other.m_loaded);
    m_value = std::exchange(other.m_value, nullptr);
    return *this;
  }
  C_PDF_ResolvedView(const C_PDF_ResolvedView&) = delete;
  C_PDF_ResolvedView& operator=(const C_PDF_ResolvedView&) = delete;

  [[nodiscard]] const S_PDF_Lex_Object* get() const { return m_value; }
  const S_PDF_Lex_Object* operator->() const { return m_value; }
  const S_PDF_Lex_Object& operator*() const { return *m_value; }
  explicit operator bool() const { return m_value != nullptr; }
  // There is a value and it is of kind k.
  [[nodiscard]] bool IsKind(int k) const { return m_value != nullptr && m_value->kind == k; }
  // The view holds an object it loaded (the value was a reference).
  [[nodiscard]] bool Loaded() const { return m_loaded != nullptr; }

 private:
  std::unique_ptr<S_PDF_Lex_Object> m_loaded;
  const S_PDF_Lex_Object* m_value = nullptr;
};

// The single way the engine turns an indirect reference into an object and a
// stream into its decoded bytes.
class C_PDF_ObjectReader {
 public:
  explicit C_PDF_ObjectReader(C_PDF_XRefTable* table);
  C_PDF_ObjectReader(const C_PDF_ObjectReader&) = delete;
  C_PDF_ObjectReader& operator=(const C_PDF_ObjectReader&) = delete;
  ~C_PDF_ObjectReader();

  // A reference is loaded from the file; any other value is deep-copied; a
  // null value gives an empty object. The caller owns the result.
  // Throws C_PDF_Exception as LoadObject does.
  [[nodiscard]] std::unique_ptr<S_PDF_Lex_Object> Resolve(const S_PDF_Lex_Object* value);
  // The same without copying what is no reference: for reading a value
  // where it is. Throws C_PDF_Exception as LoadObject does.
  [[nodiscard]] C_PDF_ResolvedView View(const S_PDF_Lex_Object* value);

  // Reads object (objNum, genNum) into target. Throws C_PDF_Exception:
  // PDF_ERR_OBJECT_NOT_FOUND when the table has no entry or the header at its
  // offset names another object; PDF_ERR_DAMAGED_FILE when a stream's Length
  // depends on the stream itself; the lexer's errors for malformed syntax.
  void LoadObject(S_PDF_Lex_Object* target, int objNum, int genNum);

  // Decodes a stream through its security handler and filter chain. Returns
  // the decoded length with the bytes in out, or -1 with out empty. Throws
  // C_PDF_Exception(PDF_ERR_INTERNAL) after logging for a filter it cannot
  // process, internal error 17 when the object is not a stream.
  int DecodeStream(std::vector<uint8_t>& out, const S_PDF_Lex_Object* stream);

  // Decodes the data of an inline image (already decrypted with its content
  // stream) with the given Filter and DecodeParms (may be null).
  int DecodeInlineData(std::vector<uint8_t>& out, std::string data, std::unique_ptr<S_PDF_Lex_Object> filter,
                       std::unique_ptr<S_PDF_Lex_Object> decodeParms);
  // The data of an inline image as a stream object, to decode with
  // DecodeStream when its samples are wanted.
  [[nodiscard]] static std::unique_ptr<S_PDF_Lex_Object> InlineStream(std::string data,
                                                                      std::unique_ptr<S_PDF_Lex_Object> filter,
                                                                      std::unique_ptr<S_PDF_Lex_Object> decodeParms);
  // False when DecodeStream would refuse one of the stream's filters (and
  // throw): a caller that decodes later refuses the stream now, as before.
  [[nodiscard]] bool CanDecode(const S_PDF_Lex_Object& stream);

  // The samples of the last JPXDecode stage of the last DecodeStream (its
  // codestream's component count and common precision); zeros when the last
  // stream had none.
  struct S_JpxSamples {
    int components = 0;
    int precision = 0;
  };
  [[nodiscard]] S_JpxSamples LastJpxSamples() const { return m_lastJpx; }

  // Set by the security handler when the document is encrypted; not owned.
  void SetSecurityHandler(C_PDF_StreamDecrypter* handler) { m_securityHandler = handler; }

  [[nodiscard]] C_PDF_XRefTable* Table() const { return m_table; }
  [[nodiscard]] C_PDF_Lexer* Lexer() const { return m_lexer; }

  // Installs the decoder of one filter family ("CCITTFaxDecode",
  // "JBIG2Decode", "JPXDecode"); an empty function removes it. A filter
  // without a decoder is reported as one this version cannot process.
  static void SetImageFilterDecoder(std::string_view family, PDF_ImageFilterDecoder decoder);

  // Objects whose Length may be an indirect object load each other; this
  // bounds how deep such loads nest.
  static constexpr int kMaxLoadDepth = 32;

 private:
  struct S_Stage;

  void ReadStreamData(S_PDF_Lex_Object* target, int64_t keywordEnd);
  int64_t FindStreamLength(int64_t dataStart, int64_t declared);
  // Offset of the first whole "endstream" at or after from, or -1.
  int64_t NextEndstream(int64_t from);
  int DecodeWith(std::vector<uint8_t>& out, const S_PDF_Lex_Object& stream, std::string_view bytes);
  // The filter stages of stream; held keeps the values loaded for them.
  std::vector<S_Stage> Stages(const S_PDF_Lex_Object& stream, std::vector<C_PDF_ResolvedView>& held);
  [[nodiscard]] static bool StageSupported(const S_Stage& stage);
  E_PDF_FilterStatus RunFilter(const S_Stage& stage, std::span<const uint8_t> input, C_PDF_DecodeBuffer& out,
                               std::span<const uint8_t> globals);
  int ParmInt(const S_PDF_Lex_Object* parms, std::string_view key, int fallback);
  S_PDF_CcittParms ReadCcittParms(const S_PDF_Lex_Object* parms);
  std::vector<uint8_t> DecodeJbig2Globals(const S_PDF_Lex_Object* parms);

  C_PDF_XRefTable* m_table;
  C_PDF_Lexer* m_lexer;
  C_PDF_StreamDecrypter* m_securityHandler = nullptr;
  S_JpxSamples m_lastJpx;
  std::vector<S_PDF_ObjectId> m_loading;  // objects whose load is under way, innermost last
  int m_decodeDepth = 0;
  int64_t m_endstreamSearchFrom = -1;  // the last search for "endstream" and its result
  int64_t m_endstreamFound = -1;
};

// The process-wide decode buffers every filter stage writes into (limit 150 MiB each).
C_PDF_DecodeBuffer& DecodeBufferA();
C_PDF_DecodeBuffer& DecodeBufferB();
