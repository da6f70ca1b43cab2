#pragma once

#include "engine/reader/PDFObjectId.h"

#include <memory>
#include <string>
#include <string_view>

// Kinds of S_PDF_Lex_Object.
inline constexpr int PDF_KIND_NONE = 0;
inline constexpr int PDF_KIND_BOOLEAN = 1;
inline constexpr int PDF_KIND_NUMBER = 2;
inline constexpr int PDF_KIND_STRING = 3;
inline constexpr int PDF_KIND_NAME = 4;
inline constexpr int PDF_KIND_ARRAY = 5;
inline constexpr int PDF_KIND_DICTIONARY = 6;
inline constexpr int PDF_KIND_STREAM = 7;
inline constexpr int PDF_KIND_NULL = 8;
inline constexpr int PDF_KIND_REFERENCE = 9;
inline constexpr int PDF_KIND_KEYWORD = 10;
inline constexpr int PDF_KIND_END_DICTIONARY = 101;  // ">>" read; only a parse result
inline constexpr int PDF_KIND_END_ARRAY = 102;       // "]" read; only a parse result

struct S_PDF_Dict_Pair;

// One PDF value: a token, a string, a whole array or dictionary, or a stream.
// Values stay text exactly as the file spells them and are converted on use.
//
// Ownership: an array owns its first element and every element owns the one
// after it (next); a dictionary or stream owns its first pair. Lookups hand out
// borrowed pointers that live as long as the holding object.
struct S_PDF_Lex_Object {
  int objNum = -1;  // indirect object this was loaded as, or the referenced one
  int genNum = -1;
  int kind = PDF_KIND_NONE;
  int length = -1;  // bytes in text; -1 when the value has no text
  // The value's bytes (string bytes after escapes, name without "/", stream
  // data, number text, ...). May hold NUL bytes; c_str() is always terminated.
  // Clear() keeps its capacity so a reused object reads without allocating.
  std::string text;
  std::unique_ptr<S_PDF_Lex_Object> next;      // following element of an array
  std::unique_ptr<S_PDF_Lex_Object> first;     // first element of an array
  std::unique_ptr<S_PDF_Dict_Pair> firstPair;  // first entry of a dictionary or stream

  S_PDF_Lex_Object() = default;
  // Deep copies: numbers, kind, text, and the element chain after the source,
  // its elements and its pairs. A null source gives an empty object.
  S_PDF_Lex_Object(const S_PDF_Lex_Object& source);
  explicit S_PDF_Lex_Object(const S_PDF_Lex_Object* source);
  S_PDF_Lex_Object& operator=(const S_PDF_Lex_Object& source);
  S_PDF_Lex_Object(S_PDF_Lex_Object&& source) noexcept;
  S_PDF_Lex_Object& operator=(S_PDF_Lex_Object&& source) noexcept;
  ~S_PDF_Lex_Object();

  // Frees elements, pairs and following elements; kind none, length -1.
  // Keeps the text buffer, the object number and the generation.
  void Clear() {
    if (first || firstPair || next) {
      ReleaseLinks();
    }
    kind = PDF_KIND_NONE;
    length = -1;
  }

  // Sets text and length together.
  void SetText(std::string_view bytes);
  [[nodiscard]] std::string_view Text() const {
    return length < 0 ? std::string_view() : std::string_view(text.data(), static_cast<size_t>(length));
  }

  // First pair whose key equals key byte for byte; the value is borrowed.
  // A reference value is returned as the reference.
  bool Lookup(std::string_view key, S_PDF_Lex_Object*& value);
  bool Lookup(std::string_view key, const S_PDF_Lex_Object*& value) const;
  [[nodiscard]] const S_PDF_Lex_Object* Find(std::string_view key) const;

  // The text as a number: like atof when it holds ".", otherwise like atoi
  // (saturated to the int range); trailing non-number characters are ignored.
  [[nodiscard]] double GetNumber() const;
  // The text read like atoi (saturated); "612.5" reads as 612.
  [[nodiscard]] int GetInt() const;

  // Appends an element to an array (keeps file order; walks to the tail).
  void AppendElement(std::unique_ptr<S_PDF_Lex_Object> element);
  // Appends an entry to a dictionary or stream.
  void AppendPair(std::unique_ptr<S_PDF_Lex_Object> key, std::unique_ptr<S_PDF_Lex_Object> value);

  [[nodiscard]] bool IsKind(int k) const { return kind == k; }
  // The object this was loaded as, or the one a reference names.
  [[nodiscard]] S_PDF_ObjectId Id() const { return {objNum, genNum}; }

 private:
  void ReleaseLinks();
};

// One dictionary entry; owns its key (a name), its value and the next entry.
struct S_PDF_Dict_Pair {
  std::unique_ptr<S_PDF_Lex_Object> key;
  std::unique_ptr<S_PDF_Lex_Object> value;
  std::unique_ptr<S_PDF_Dict_Pair> next;

  S_PDF_Dict_Pair() = default;
  // Deep copy of key, value and the following pairs; null gives an empty pair.
  S_PDF_Dict_Pair(const S_PDF_Dict_Pair& source);
  explicit S_PDF_Dict_Pair(const S_PDF_Dict_Pair* source);
  S_PDF_Dict_Pair& operator=(const S_PDF_Dict_Pair&) = delete;
  ~S_PDF_Dict_Pair();

  // Frees key, value and every following pair.
  void Clear();
};

// Number conversions as the engine uses them on PDF text.
[[nodiscard]] int PDFTextToInt(const char* text);        // atoi, saturated
[[nodiscard]] double PDFTextToNumber(const char* text);  // atof with ".", else PDFTextToInt

// Readable form for diagnostics and test failures, e.g. "[1 /A (x) 3 0 R]".
[[nodiscard]] std::string DescribePDFObject(const S_PDF_Lex_Object& object);
