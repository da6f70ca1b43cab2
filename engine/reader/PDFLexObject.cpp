/*
 * Holds parsed PDF values as trees of owned links: an array is a chain of elements joined by next,
 * a dictionary a chain of key and value pairs. Copying and releasing walk the chains in loops and
 * recurse only into nested values, so stack depth follows nesting, not length. Copy construction
 * also takes the elements that follow a value, while CopyOne leaves them out. Numbers stay as text
 * until they are asked for, and are parsed anew on each request.
 */
#include "engine/reader/PDFLexObject.h"

#include "engine/reader/PDFException.h"

#include <charconv>
#include <climits>
#include <cstdio>

namespace {

// Chains are released one link at a time: a long array must not turn into
// an equally deep recursion of destructors.
void ReleaseElements(std::unique_ptr<S_PDF_Lex_Object>& head) {
  std::unique_ptr<S_PDF_Lex_Object> current = std::move(head);
  while (current) {
    // Detaching the rest first leaves current with nothing after it, so the reset frees one link
    // and what is nested in it.
    std::unique_ptr<S_PDF_Lex_Object> following = std::move(current->next);
    current.reset();
    current = std::move(following);
  }
}

void ReleasePairs(std::unique_ptr<S_PDF_Dict_Pair>& head) {
  std::unique_ptr<S_PDF_Dict_Pair> current = std::move(head);
  while (current) {
    std::unique_ptr<S_PDF_Dict_Pair> following = std::move(current->next);
    current.reset();
    current = std::move(following);
  }
}

std::unique_ptr<S_PDF_Dict_Pair> CopyPairs(const S_PDF_Dict_Pair* source);

// Copies everything of one value except the element that follows it.
void CopyValue(S_PDF_Lex_Object& target, const S_PDF_Lex_Object& source);

std::unique_ptr<S_PDF_Lex_Object> CopyElements(const S_PDF_Lex_Object* source) {
  std::unique_ptr<S_PDF_Lex_Object> head;
  // Points at the empty link where the next copy goes, which keeps the order without walking the
  // new chain again.
  std::unique_ptr<S_PDF_Lex_Object>* tail = &head;
  for (; source != nullptr; source = source->next.get()) {
    *tail = std::make_unique<S_PDF_Lex_Object>();
    CopyValue(**tail, *source);
    tail = &(*tail)->next;
  }
  return head;
}

// The copy's next stays null, so a key or value does not bring along elements that followed the
// source.
std::unique_ptr<S_PDF_Lex_Object> CopyOne(const S_PDF_Lex_Object* source) {
  if (source == nullptr) {
    return nullptr;
  }
  auto copy = std::make_unique<S_PDF_Lex_Object>();
  CopyValue(*copy, *source);
  return copy;
}

std::unique_ptr<S_PDF_Dict_Pair> CopyPairs(const S_PDF_Dict_Pair* source) {
  std::unique_ptr<S_PDF_Dict_Pair> head;
  std::unique_ptr<S_PDF_Dict_Pair>* tail = &head;
  for (; source != nullptr; source = source->next.get()) {
    *tail = std::make_unique<S_PDF_Dict_Pair>();
    (*tail)->key = CopyOne(source->key.get());
    (*tail)->value = CopyOne(source->value.get());
    tail = &(*tail)->next;
  }
  return head;
}

void CopyValue(S_PDF_Lex_Object& target, const S_PDF_Lex_Object& source) {
  target.objNum = source.objNum;
  target.genNum = source.genNum;
  target.kind = source.kind;
  target.length = source.length;
  // A negative length means there is no text. Otherwise exactly length bytes are copied, zero
  // bytes included, so length must not exceed what text holds.
  if (source.length >= 0) {
    target.text.assign(source.text.data(), static_cast<size_t>(source.length));
  } else {
    target.text.clear();
  }
  target.first = CopyElements(source.first.get());
  target.firstPair = CopyPairs(source.firstPair.get());
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Covers space and the codes 9 to 13. The zero byte is not among them, so loops that skip white
// space stop at the end of the text.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void AppendEscapedString(std::string& out, std::string_view bytes) {
  out += '(';
  // Unsigned, because bytes from 0x80 up could otherwise be negative and fail the range tests and
  // the octal output.
  for (unsigned char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char octal[8];
      // Three digits are written even for small values, so a digit that follows is not taken into
      // the escape: byte 10 followed by '1' gives \0121.
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += ')';
}

void AppendName(std::string& out, std::string_view bytes) {
  out += '/';
  for (unsigned char c : bytes) {
    // The escape sign is itself escaped, so the output stays unambiguous: the name "A B" is
    // written /A#20B, and "A#B" is written /A#23B.
    if (c <= 0x20 || c >= 0x7f || c == '#' ||
        std::string_view("()<>[]{}/%").find(static_cast<char>(c)) != std::string_view::npos) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "#%02X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
}

void Describe(std::string& out, const S_PDF_Lex_Object& object) {
  switch (object.kind) {
    case PDF_KIND_STRING:
      AppendEscapedString(out, object.Text());
      break;
    case PDF_KIND_NAME:
      AppendName(out, object.Text());
      break;
    case PDF_KIND_REFERENCE:
      out += std::to_string(object.objNum) + " " + std::to_string(object.genNum) + " R";
      break;
    case PDF_KIND_ARRAY: {
      out += '[';
      bool firstElement = true;
      for (const S_PDF_Lex_Object* e = object.first.get(); e != nullptr; e = e->next.get()) {
        if (!firstElement) {
          out += ' ';
        }
        firstElement = false;
        Describe(out, *e);
      }
      out += ']';
      break;
    }
    case PDF_KIND_DICTIONARY:
    // A stream prints its dictionary and then its length; the data itself is left out.
    case PDF_KIND_STREAM:
      out += "<<";
      for (const S_PDF_Dict_Pair* p = object.firstPair.get(); p != nullptr; p = p->next.get()) {
        out += ' ';
        if (p->key) {
          Describe(out, *p->key);
        }
        out += ' ';
        if (p->value) {
          Describe(out, *p->value);
        }
      }
      out += " >>";
      if (object.kind == PDF_KIND_STREAM) {
        out += " stream(" + std::to_string(object.length) + " bytes)";
      }
      break;
    case PDF_KIND_NONE:
      out += "<none>";
      break;
    case PDF_KIND_END_DICTIONARY:
      out += ">>";
      break;
    case PDF_KIND_END_ARRAY:
      out += "]";
      break;
    // Kinds not named above print their text unchanged.
    default:
      out += object.Text();
      break;
  }
}

}  // namespace

S_PDF_Lex_Object::S_PDF_Lex_Object(const S_PDF_Lex_Object& source) {
  CopyValue(*this, source);
  next = CopyElements(source.next.get());
}

S_PDF_Lex_Object::S_PDF_Lex_Object(const S_PDF_Lex_Object* source) {
  if (source == nullptr) {
    // A null source leaves the object with its default values; nothing is thrown.
    TraceMessage("FATAL: S_PDF_Lex_Object copy constructor called with NULL");
    return;
  }
  CopyValue(*this, *source);
  next = CopyElements(source->next.get());
}

S_PDF_Lex_Object& S_PDF_Lex_Object::operator=(const S_PDF_Lex_Object& source) {
  if (this != &source) {
    // Copying before anything is released allows source to be a value nested in this object, and
    // leaves this object unchanged if an allocation fails.
    S_PDF_Lex_Object copy(source);
    *this = std::move(copy);
  }
  return *this;
}

S_PDF_Lex_Object::S_PDF_Lex_Object(S_PDF_Lex_Object&& source) noexcept
    : objNum(source.objNum),
      genNum(source.genNum),
      kind(source.kind),
      length(source.length),
      text(std::move(source.text)),
      next(std::move(source.next)),
      first(std::move(source.first)),
      firstPair(std::move(source.firstPair)) {
  // The links are already null after the move; resetting these two makes the source an empty value
  // that can be destroyed or assigned again.
  source.kind = PDF_KIND_NONE;
  source.length = -1;
}

S_PDF_Lex_Object& S_PDF_Lex_Object::operator=(S_PDF_Lex_Object&& source) noexcept {
  if (this != &source) {
    // The old content goes before the new is taken over, so source must not be a value still owned
    // by this object; move it out first.
    Clear();
    objNum = source.objNum;
    genNum = source.genNum;
    kind = source.kind;
    length = source.length;
    text = std::move(source.text);
    next = std::move(source.next);
    first = std::move(source.first);
    firstPair = std::move(source.firstPair);
    source.kind = PDF_KIND_NONE;
    source.length = -1;
  }
  return *this;
}

S_PDF_Lex_Object::~S_PDF_Lex_Object() { Clear(); }

// This includes the elements after this one, so dropping the head of a chain drops the whole
// chain.
void S_PDF_Lex_Object::ReleaseLinks() {
  ReleaseElements(first);
  ReleasePairs(firstPair);
  ReleaseElements(next);
}

void S_PDF_Lex_Object::SetText(std::string_view bytes) {
  text.assign(bytes.data(), bytes.size());
  // Keeps length in step with text, as CopyValue needs. Empty text gives 0, which is distinct from
  // the -1 of a value without text.
  length = static_cast<int>(bytes.size());
}

bool S_PDF_Lex_Object::Lookup(std::string_view key, S_PDF_Lex_Object*& value) {
  // The cast only takes back the const that Find adds; the object itself is not const in this
  // overload.
  value = const_cast<S_PDF_Lex_Object*>(Find(key));
  return value != nullptr;
}

bool S_PDF_Lex_Object::Lookup(std::string_view key, const S_PDF_Lex_Object*& value) const {
  value = Find(key);
  return value != nullptr;
}

const S_PDF_Lex_Object* S_PDF_Lex_Object::Find(std::string_view key) const {
  for (const S_PDF_Dict_Pair* pair = firstPair.get(); pair != nullptr; pair = pair->next.get()) {
    // With duplicate keys the first pair wins. A pair that has a key but no value returns null,
    // just like a missing key.
    if (pair->key && pair->key->Text() == key) {
      return pair->value.get();
    }
  }
  return nullptr;
}

double S_PDF_Lex_Object::GetNumber() const { return PDFTextToNumber(text.c_str()); }

int S_PDF_Lex_Object::GetInt() const { return PDFTextToInt(text.c_str()); }

void S_PDF_Lex_Object::AppendElement(std::unique_ptr<S_PDF_Lex_Object> element) {
  // Walks the whole chain on each call, so building an array of n elements this way takes time
  // proportional to n squared. An element that already has followers brings them along.
  std::unique_ptr<S_PDF_Lex_Object>* tail = &first;
  while (*tail) {
    tail = &(*tail)->next;
  }
  *tail = std::move(element);
}

void S_PDF_Lex_Object::AppendPair(std::unique_ptr<S_PDF_Lex_Object> key, std::unique_ptr<S_PDF_Lex_Object> value) {
  // Duplicates are not looked for: a key added twice stays in the chain twice, and Find keeps
  // returning the earlier value.
  std::unique_ptr<S_PDF_Dict_Pair>* tail = &firstPair;
  while (*tail) {
    tail = &(*tail)->next;
  }
  *tail = std::make_unique<S_PDF_Dict_Pair>();
  (*tail)->key = std::move(key);
  (*tail)->value = std::move(value);
}

S_PDF_Dict_Pair::S_PDF_Dict_Pair(const S_PDF_Dict_Pair& source)
    : key(CopyOne(source.key.get())), value(CopyOne(source.value.get())), next(CopyPairs(source.next.get())) {}

S_PDF_Dict_Pair::S_PDF_Dict_Pair(const S_PDF_Dict_Pair* source) {
  if (source == nullptr) {
    TraceMessage("FATAL: S_PDF_Dict_Pair copy constructor called with NULL");
    return;
  }
  key = CopyOne(source->key.get());
  value = CopyOne(source->value.get());
  next = CopyPairs(source->next.get());
}

S_PDF_Dict_Pair::~S_PDF_Dict_Pair() { Clear(); }

void S_PDF_Dict_Pair::Clear() {
  key.reset();
  value.reset();
  ReleasePairs(next);
}

// Reads optional white space, one sign and then digits, stopping at the first other character:
// "12abc" gives 12, and text without digits gives 0. The text must end in a zero byte and must not
// be null.
int PDFTextToInt(const char* text) {
  while (IsCSpace(*text)) {
    ++text;
  }
  bool negative = false;
  if (*text == '+' || *text == '-') {
    negative = *text == '-';
    ++text;
  }
  long long value = 0;
  for (; IsDigit(*text); ++text) {
    value = value * 10 + (*text - '0');
    // Capping at 2147483648 keeps the sum from overflowing however many digits follow, and still
    // lets the smallest int through. "99999999999" ends as 2147483647, and with a minus sign as
    // -2147483648.
    if (value > static_cast<long long>(INT_MAX) + 1) {
      value = static_cast<long long>(INT_MAX) + 1;
    }
  }
  if (negative) {
    value = -value;
  }
  if (value > INT_MAX) {
    return INT_MAX;
  }
  return static_cast<int>(value);
}

// Parses text with a point as a decimal and leaves other text to PDFTextToInt. Parsing ends at the
// first character that does not fit: "1.5.2" gives 1.5.
double PDFTextToNumber(const char* text) {
  const char* start = text;
  while (IsCSpace(*start)) {
    ++start;
  }
  const char* p = start;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // Only the decimal form counts: text such as "inf" or "0x1p3" must not
  // turn into a number here.
  const char* end = p;
  bool hasPoint = false;
  for (; *end != '\0'; ++end) {
    if (*end == '.' && !hasPoint) {
      hasPoint = true;
    } else if (!IsDigit(*end)) {
      break;
    }
  }
  bool textHasPoint = false;
  // Searches the whole text, not just the part accepted above, so "12x.5" takes the decimal path
  // and still gives 12.
  for (const char* q = text; *q != '\0'; ++q) {
    if (*q == '.') {
      textHasPoint = true;
      break;
    }
  }
  // Without a point the int limits apply: "3000000000" gives 2147483647, while "3000000000.0"
  // keeps its value.
  if (!textHasPoint) {
    return PDFTextToInt(text);
  }
  double value = 0.0;
  // The sign was skipped beforehand because from_chars does not accept a plus. Digits may be
  // missing on one side of the point: "-.5" gives -0.5.
  auto result = std::from_chars(p, end, value, std::chars_format::fixed);
  if (result.ec == std::errc::result_out_of_range) {
    return 0.0;
  }
  // A point without digits ends here and counts as zero.
  if (result.ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

std::string DescribePDFObject(const S_PDF_Lex_Object& object) {
  std::string out;
  Describe(out, object);
  return out;
}
