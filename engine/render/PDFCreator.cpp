#include "engine/render/PDFCreator.h"

#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFInputSource.h"
#include "engine/reader/PDFLexer.h"
#include "engine/reader/PDFObjectReader.h"
#include "engine/reader/PDFPageSource.h"
#include "engine/reader/PDFWorkBudget.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/render/PDFResourceRecords.h"
#include "engine/render/PDFResources.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

namespace {

// What an operation keeps of its operands.
enum E_Shape : uint8_t {
  kNothing,      // the count is checked, nothing is kept
  kNumbers,      // numbers 1..expected
  kName1,        // text 1 = a resource or colour-space name
  kFont,         // Tf: text 1 = font name, number 2 = size
  kShow,         // Tj, ': string 1
  kQuote,        // ": numbers 1-2, string 3
  kArray,        // TJ: copy of the array
  kColor,        // SC, sc: 1, 3 or 4 numbers
  kColorN,       // SCN, scn: numbers and a pattern name, no count check
  kInlineImage,  // BI
  kUnchecked,    // no count check, nothing kept
  kIgnored,      // accepted, no operation made
};

struct S_Operator {
  std::string_view keyword;
  int16_t opcode;
  int8_t expected;
  uint8_t shape;
};

constexpr S_Operator kOperators[] = {
    {"w", PDF_OP_LINE_WIDTH, 1, kNumbers},
    {"J", PDF_OP_LINE_CAP, 1, kNumbers},
    {"j", PDF_OP_LINE_JOIN, 1, kNumbers},
    {"M", PDF_OP_MITER_LIMIT, 1, kNumbers},
    {"d", PDF_OP_DASH, 2, kNothing},
    {"ri", PDF_OP_INTENT, 1, kNothing},
    {"i", PDF_OP_FLATNESS, 1, kNothing},
    {"gs", PDF_OP_EXT_GSTATE, 1, kName1},
    {"q", PDF_OP_SAVE, 0, kNothing},
    {"Q", PDF_OP_RESTORE, 0, kNothing},
    {"cm", PDF_OP_CONCAT, 6, kNumbers},
    {"Qq", 0, 0, kIgnored},
    {"m", PDF_OP_MOVE_TO, 2, kNumbers},
    {"l", PDF_OP_LINE_TO, 2, kNumbers},
    {"c", PDF_OP_CURVE_TO, 6, kNumbers},
    {"v", PDF_OP_CURVE_V, 4, kNumbers},
    {"y", PDF_OP_CURVE_Y, 4, kNumbers},
    {"h", PDF_OP_CLOSE_PATH, 0, kNothing},
    {"re", PDF_OP_RECTANGLE, 4, kNumbers},
    {"S", PDF_OP_STROKE, 0, kNothing},
    {"s", PDF_OP_CLOSE_STROKE, 0, kNothing},
    {"f", PDF_OP_FILL, 0, kNothing},
    {"F", PDF_OP_FILL_OLD, 0, kNothing},
    {"f*", PDF_OP_FILL_EVEN_ODD, 0, kNothing},
    {"B", PDF_OP_FILL_STROKE, 0, kNothing},
    {"B*", PDF_OP_FILL_STROKE_EO, 0, kNothing},
    {"b", PDF_OP_CLOSE_FILL_STROKE, 0, kNothing},
    {"b*", PDF_OP_CLOSE_FILL_STROKE_EO, 0, kNothing},
    {"n", PDF_OP_END_PATH, 0, kNothing},
    {"W", PDF_OP_CLIP, 0, kNothing},
    {"W*", PDF_OP_CLIP_EVEN_ODD, 0, kNothing},
    {"BT", PDF_OP_BEGIN_TEXT, 0, kNothing},
    {"ET", PDF_OP_END_TEXT, 0, kNothing},
    {"Tc", PDF_OP_CHAR_SPACING, 1, kNumbers},
    {"Tw", PDF_OP_WORD_SPACING, 1, kNumbers},
    {"Tz", PDF_OP_HORIZ_SCALING, 1, kNumbers},
    {"TL", PDF_OP_LEADING, 1, kNumbers},
    {"Tf", PDF_OP_FONT, 2, kFont},
    {"Tr", PDF_OP_RENDER_MODE, 1, kNumbers},
    {"Ts", PDF_OP_RISE, 1, kNumbers},
    {"Td", PDF_OP_TEXT_MOVE, 2, kNumbers},
    {"TD", PDF_OP_TEXT_MOVE_LEADING, 2, kNumbers},
    {"Tm", PDF_OP_TEXT_MATRIX, 6, kNumbers},
    {"T*", PDF_OP_NEXT_LINE, 0, kNothing},
    {"Tj", PDF_OP_SHOW, 1, kShow},
    {"TJ", PDF_OP_SHOW_ARRAY, 1, kArray},
    {"'", PDF_OP_NEXT_LINE_SHOW, 1, kShow},
    {"\"", PDF_OP_SPACING_SHOW, 3, kQuote},
    {"d0", PDF_OP_GLYPH_WIDTH, 2, kNothing},
    {"d1", PDF_OP_GLYPH_WIDTH_BOX, 6, kNothing},
    {"cs", PDF_OP_FILL_SPACE, 1, kName1},
    {"CS", PDF_OP_STROKE_SPACE, 1, kName1},
    {"sc", PDF_OP_FILL_COLOR, 0, kColor},
    {"scn", PDF_OP_FILL_COLOR_N, 0, kColorN},
    {"SC", PDF_OP_STROKE_COLOR, 0, kColor},
    {"SCN", PDF_OP_STROKE_COLOR_N, 0, kColorN},
    {"g", PDF_OP_FILL_GRAY, 1, kNumbers},
    {"G", PDF_OP_STROKE_GRAY, 1, kNumbers},
    {"rg", PDF_OP_FILL_RGB, 3, kNumbers},
    {"RG", PDF_OP_STROKE_RGB, 3, kNumbers},
    {"k", PDF_OP_FILL_CMYK, 4, kNumbers},
    {"K", PDF_OP_STROKE_CMYK, 4, kNumbers},
    {"sh", PDF_OP_SHADING, 1, kNothing},
    {"BI", PDF_OP_INLINE_IMAGE, 0, kInlineImage},
    {"Do", PDF_OP_XOBJECT, 1, kName1},
    {"BMC", PDF_OP_BEGIN_MARKED, 1, kNothing},
    {"BDC", PDF_OP_BEGIN_MARKED_PROPS, 2, kNothing},
    {"EMC", PDF_OP_END_MARKED, 0, kNothing},
    {"MP", PDF_OP_MARK_POINT, 1, kNothing},
    {"DP", PDF_OP_MARK_POINT_PROPS, 2, kNothing},
    {"MC", PDF_OP_END_COMPAT, 0, kUnchecked},
    {"BML", PDF_OP_END_COMPAT, 0, kUnchecked},
    {"BMD", PDF_OP_END_COMPAT, 0, kUnchecked},
    {"MCD", PDF_OP_END_COMPAT, 0, kUnchecked},
    {"BX", PDF_OP_BEGIN_COMPAT, 0, kNothing},
    {"EX", PDF_OP_END_COMPAT, 0, kNothing},
};
constexpr size_t kOperatorCount = std::size(kOperators);

// The most operations room is made for before interpretation starts.
constexpr int64_t kMaxReservedOps = 65536;

// Operators are one to three bytes: packed big-endian into one number they
// sort like the keywords and compare in one step.
constexpr uint32_t PackKeyword(std::string_view keyword) {
  uint32_t key = 0;
  for (size_t k = 0; k < 3; ++k) {
    key = (key << 8) | (k < keyword.size() ? static_cast<unsigned char>(keyword[k]) : 0u);
  }
  return key;
}

struct S_Key {
  uint32_t key;
  uint8_t index;
};

constexpr std::array<S_Key, kOperatorCount> MakeKeyTable() {
  std::array<S_Key, kOperatorCount> table{};
  for (size_t k = 0; k < kOperatorCount; ++k) {
    table[k] = {PackKeyword(kOperators[k].keyword), static_cast<uint8_t>(k)};
  }
  std::sort(table.begin(), table.end(), [](const S_Key& a, const S_Key& b) { return a.key < b.key; });
  return table;
}

constexpr std::array<S_Key, kOperatorCount> kKeyTable = MakeKeyTable();

const S_Operator* FindOperator(std::string_view keyword) {
  if (keyword.empty() || keyword.size() > 3) {
    return nullptr;
  }
  const uint32_t key = PackKeyword(keyword);
  const auto* it = std::lower_bound(kKeyTable.begin(), kKeyTable.end(), key,
                                    [](const S_Key& entry, uint32_t value) { return entry.key < value; });
  if (it == kKeyTable.end() || it->key != key) {
    return nullptr;
  }
  return &kOperators[it->index];
}

void TraceCountViolation(int opcode) {
  char message[64] = "FATAL: Parameter Number Violation in: ";
  const size_t prefix = std::char_traits<char>::length(message);
  auto result = std::to_chars(message + prefix, message + sizeof(message), opcode);
  TraceMessage(std::string_view(message, static_cast<size_t>(result.ptr - message)));
}

bool IsName(const S_PDF_Lex_Object& object) { return object.kind == PDF_KIND_NAME; }

}  // namespace

C_PDF_Creator::C_PDF_Creator(C_PDF_Document* document) : m_document(document) {}

C_PDF_Creator::~C_PDF_Creator() = default;

S_PDF_DisplayList* C_PDF_Creator::GetDisplayList(int page) {
  for (const auto& list : m_cache) {
    if (list->page == page) {
      return list.get();
    }
  }
  if (m_document == nullptr) {
    return nullptr;
  }
  // The interpretation looks names up in the page's resources (an inline
  // image's colour space), and its list is kept for every later drawing:
  // the page gets its resource view whoever asks first.
  C_PDF_PageSource* source = m_document->GetPageWithResources(page, true);
  if (source == nullptr) {
    return nullptr;
  }
  m_currentPageSource = source;
  m_highestPage = std::max(m_highestPage, page);
  InterpretPage(false, nullptr);
  // Keyed by the number asked for, which a stand-in page may not carry.
  m_current->page = page;
  m_cache.push_back(std::move(m_current));
  return m_cache.back().get();
}

const S_PDF_DisplayList* C_PDF_Creator::CachedList(int page) const {
  for (const auto& list : m_cache) {
    if (list->page == page) {
      return list.get();
    }
  }
  return nullptr;
}

void C_PDF_Creator::ReleaseDisplayList(int page) {
  // The first list ever made stays until the creator goes.
  for (size_t k = 1; k < m_cache.size(); ++k) {
    if (m_cache[k]->page == page) {
      m_cache.erase(m_cache.begin() + static_cast<std::ptrdiff_t>(k));
      return;
    }
  }
}

std::unique_ptr<S_PDF_DisplayList> C_PDF_Creator::InterpretContent(std::string_view content,
                                                                   C_PDF_Resources* resources) {
  if (m_scratchPage == nullptr) {
    m_scratchPage = std::make_unique<C_PDF_PageSource>();
  }
  m_scratchPage->resources = resources;
  m_currentPageSource = m_scratchPage.get();
  InterpretPage(true, std::make_unique<C_PDF_MemorySource>(content.data(), static_cast<int64_t>(content.size())));
  m_scratchPage->resources = nullptr;
  m_currentPageSource = nullptr;
  return std::move(m_current);
}

void C_PDF_Creator::InterpretPage(bool nested, std::unique_ptr<C_PDF_InputSource> source) {
  C_PDF_ResourceManager* manager = m_document != nullptr ? ResourceManagerOf(*m_document) : nullptr;
  m_current = std::make_unique<S_PDF_DisplayList>(manager);
  m_current->budget = m_document != nullptr ? &m_document->Budget() : nullptr;
  m_operands.Clear();
  if (!nested) {
    source.reset();
    if (m_currentPageSource == nullptr) {
      return;
    }
    m_current->page = m_currentPageSource->pageNumber;
    if (m_currentPageSource->m_isPageEmpty) {
      return;
    }
    if (m_currentPageSource->contentLength < 0) {
      TraceMessage("CASE: m_isPageEmpty == false, m_currentPageSource->m_textContents == NULL");
      return;
    }
    const std::string& text = m_currentPageSource->m_textContents;
    source = std::make_unique<C_PDF_MemorySource>(text.data(), static_cast<int64_t>(text.size()));
  }
  if (source == nullptr) {
    return;
  }
  C_PDF_Lexer lexer(source.get());
  m_lexer = &lexer;
  // A spent budget ends the interpretation from inside an operator.
  struct S_EndInterpretation {
    C_PDF_Creator& creator;
    ~S_EndInterpretation() {
      creator.m_lexer = nullptr;
      creator.m_operands.Clear();
      creator.m_token.Clear();
    }
  } end{*this};
  // Growing the list moves every operation made so far; text-heavy pages
  // make about one operation per 12 content bytes, so room for that many
  // (within a bound) is made at once and what stays unused is given back.
  if (auto* memory = dynamic_cast<C_PDF_MemorySource*>(source.get())) {
    m_current->ops.reserve(static_cast<size_t>(std::min<int64_t>(memory->Length() / 12, kMaxReservedOps)));
  }
  for (;;) {
    const int64_t before = lexer.position;
    bool read = false;
    try {
      read = lexer.ReadObject(&m_token, false);
    } catch (const C_PDF_Exception&) {
      // What was read so far is taken as it stands; a read that
      // consumed nothing cannot get further.
      read = lexer.position != before;
    }
    if (!read) {
      break;
    }
    if (m_token.kind == PDF_KIND_KEYWORD) {
      bool known = false;
      try {
        known = ExecuteOperator(m_token.Text());
      } catch (const C_PDF_Exception&) {
        continue;  // the operator is skipped; its operands stay
      }
      if (known) {
        m_operands.Clear();
        continue;
      }
    }
    m_operands.Push(m_token);
  }
  if (m_current->ops.size() < m_current->ops.capacity() / 2) {
    m_current->ops.shrink_to_fit();
  }
}

bool C_PDF_Creator::ExecuteOperator(std::string_view keyword) {
  const S_Operator* entry = FindOperator(keyword);
  if (entry == nullptr) {
    return false;
  }
  if (entry->shape == kIgnored) {
    return true;
  }
  if (entry->shape == kInlineImage) {
    if (m_operands.count != 0) {
      TraceCountViolation(entry->opcode);
    }
    ReadInlineImage();
    return true;
  }
  if (entry->shape != kColorN && entry->shape != kColor && entry->shape != kUnchecked &&
      m_operands.count != entry->expected) {
    TraceCountViolation(entry->opcode);
  }
  S_PDF_DrawOp& op = m_current->Append(entry->opcode);
  StoreOperands(op, entry->shape, entry->expected);
  Charge(op);
  return true;
}

void C_PDF_Creator::Charge(const S_PDF_DrawOp& op) {
  if (m_current->budget == nullptr) {
    return;
  }
  const int64_t bytes = DrawOpBytes(op);
  m_current->chargedBytes += bytes;
  m_current->budget->ChargeListBytes(bytes);
}

void C_PDF_Creator::StoreOperands(S_PDF_DrawOp& op, int shape, int expected) {
  const C_PDF_OperandStack& operands = m_operands;
  const int count = operands.count;
  auto numbers = [&](int last) {
    for (int k = 1; k <= last; ++k) {
      op.SetNumber(k, operands[k].GetNumber());
    }
  };
  switch (shape) {
    case kNumbers:
      numbers(std::min(count, expected));
      break;
    case kName1:
      if (count >= 1) {
        op.SetName(1, operands[1].Text());
      }
      break;
    case kFont:
      if (count >= 1) {
        op.SetName(1, operands[1].Text());
      }
      if (count >= 2) {
        op.SetNumber(2, operands[2].GetNumber());
      }
      break;
    case kShow:
      if (count >= 1) {
        op.SetString(1, operands[1].Text());
      }
      break;
    case kQuote:
      numbers(std::min(count, 2));
      if (count >= 3) {
        op.SetString(3, operands[3].Text());
      }
      break;
    case kArray:
      if (count >= 1) {
        op.array = std::make_unique<S_PDF_Lex_Object>(operands[1]);
        for (const S_PDF_Lex_Object* element = op.array->first.get(); element != nullptr;
             element = element->next.get()) {
          if (element->kind == PDF_KIND_STRING) {
            m_current->MarkText();
            break;
          }
        }
      }
      break;
    case kColor:
      if (count == 1 || count == 3 || count == 4) {
        numbers(count);
      } else {
        TraceCountViolation(op.opcode);
      }
      break;
    case kColorN:
      switch (count) {
        case 1:
        case 3:
          numbers(count);
          break;
        case 2:
          numbers(1);
          if (IsName(operands[2])) {
            op.SetName(2, operands[2].Text());
          }
          break;
        case 4:
          if (IsName(operands[4])) {
            numbers(3);
            op.SetName(4, operands[4].Text());
          } else {
            numbers(4);
          }
          break;
        case 5:
          numbers(4);
          op.SetName(5, operands[5].Text());
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

void C_PDF_Creator::ReadInlineImage() {
  C_PDF_Lexer& lexer = *m_lexer;
  C_PDF_InputSource& source = *lexer.Source();
  C_PDF_ResourceManager* manager = m_document != nullptr ? ResourceManagerOf(*m_document) : nullptr;
  if (manager == nullptr) {
    throw C_PDF_Exception(PDF_ERR_INTERNAL);
  }
  auto image = std::make_unique<C_PDF_XObject>();
  std::unique_ptr<S_PDF_Lex_Object> filter;
  std::unique_ptr<S_PDF_Lex_Object> decodeParms;
  S_PDF_Lex_Object key;
  S_PDF_Lex_Object value;
  // The image dictionary: keys and values up to ID. Data cut off before ID
  // is no image; the token is abandoned.
  auto next = [&](S_PDF_Lex_Object& into) {
    if (!lexer.ReadObject(&into, false)) {
      throw C_PDF_Exception(PDF_ERR_DAMAGED_FILE);
    }
  };
  for (;;) {
    next(key);
    const std::string_view name = key.Text();
    if (name == "ID") {
      break;
    }
    if (name == "Height" || name == "H") {
      next(value);
      image->height = value.GetInt();
    } else if (name == "Width" || name == "W") {
      next(value);
      image->width = value.GetInt();
    } else if (name == "ImageMask" || name == "IM") {
      next(value);
      if (value.Text() == "true") {
        image->bitsPerComponent = 1;
        image->colorSpace = manager->Gray();
        image->imageMask = true;
      }
    } else if (name == "Decode" || name == "D") {
      next(value);
      if (value.kind == PDF_KIND_ARRAY) {
        image->decodeInverted = value.first != nullptr && value.first->Text().starts_with("1");
      }
    } else if (name == "ColorSpace" || name == "CS") {
      next(value);
      image->colorSpace =
          manager->GetColorSpace(m_currentPageSource != nullptr ? m_currentPageSource->resources : nullptr, &value);
    } else if (name == "BitsPerComponent" || name == "BPC") {
      next(value);
      image->bitsPerComponent = value.GetInt();
    } else if (name == "Filter" || name == "F") {
      next(value);
      filter = std::make_unique<S_PDF_Lex_Object>(value);
    } else if (name == "DecodeParms" || name == "DP") {
      next(value);
      decodeParms = std::make_unique<S_PDF_Lex_Object>(value);
    }
  }
  // The data starts after "ID" and one white-space byte. It ends before
  // "EI" that is followed by white space (or the end of the content) and
  // preceded by white space, or followed by "Q": so "EI" inside binary
  // data is kept as data. The white space before "EI" separates and is no
  // data. Without such an "EI" the data runs to the end of the content,
  // and nothing past it is read.
  const int64_t start = lexer.position + 2;
  auto whiteOrEnd = [&source](int64_t at, bool alsoQ) {
    unsigned char c = 0;
    return !source.ReadByte(c, at) || C_PDF_Lexer::IsPDFWhitespace(c) || (alsoQ && c == 'Q');
  };
  int64_t end = 0;
  int64_t resume = 0;
  for (int64_t p = start + 1;; ++p) {
    unsigned char c0 = 0;
    if (!source.ReadByte(c0, p)) {
      end = p;
      resume = p - 1;
      break;
    }
    unsigned char c = 0;
    if (!source.ReadByte(c, p + 1) || c != 'E' || !source.ReadByte(c, p + 2) || c != 'I' || !whiteOrEnd(p + 3, false)) {
      continue;
    }
    const bool separated = C_PDF_Lexer::IsPDFWhitespace(c0);
    if (separated || whiteOrEnd(p + 4, true)) {
      end = separated ? p : p + 1;
      resume = p + 2;
      break;
    }
  }
  std::string data;
  if (end > start) {
    data.resize(static_cast<size_t>(end - start));
    data.resize(source.Read(start, reinterpret_cast<unsigned char*>(data.data()), data.size()));
  }
  lexer.position = resume;
  manager->DeferSamples(*image, C_PDF_ObjectReader::InlineStream(std::move(data), std::move(filter),
                                                                  std::move(decodeParms)));
  image->complete = true;
  S_PDF_DrawOp& op = m_current->Append(PDF_OP_INLINE_IMAGE);
  op.image = std::move(image);
  Charge(op);
}

std::string_view OperatorOfOpcode(int opcode) {
  for (const S_Operator& entry : kOperators) {
    if (entry.opcode == opcode && entry.shape != kUnchecked) {
      return entry.keyword;
    }
  }
  return "?";
}

std::string DescribeDrawOp(const S_PDF_DrawOp& op) {
  std::string out = std::to_string(op.opcode);
  out += ' ';
  out += OperatorOfOpcode(op.opcode);
  // Slots after the last one set are left out; unset ones before it show "_".
  int last = 0;
  for (int k = 1; k <= S_PDF_DrawOp::kSlots; ++k) {
    if (op.HasText(k) || op.Number(k) != -1.0) {
      last = k;
    }
  }
  for (int k = 1; k <= last; ++k) {
    out += ' ';
    if (op.HasText(k)) {
      out += op.Flag(k) != 0 ? "(" + std::string(op.Text(k)) + ")" : "/" + std::string(op.Text(k));
    } else if (op.Number(k) != -1.0) {
      char number[32];
      std::snprintf(number, sizeof(number), "%g", op.Number(k));
      out += number;
    } else {
      out += '_';
    }
  }
  if (op.array != nullptr) {
    out += ' ' + DescribePDFObject(*op.array);
  }
  if (op.image != nullptr) {
    const C_PDF_XObject& image = *op.image;
    out += " image " + std::to_string(image.width) + "x" + std::to_string(image.height) + " bpc " +
           std::to_string(image.bitsPerComponent) + " cs " +
           (image.colorSpace != nullptr ? image.colorSpace->family : std::string("none")) + " bytes " +
           std::to_string(image.dataLength) + (image.imageMask ? " mask" : "") +
           (image.decodeInverted ? " inverted" : "");
  }
  return out;
}

void C_PDF_Creator::DetectImageOnly() {
  if (m_document == nullptr) {
    return;
  }
  const int pages = std::min(10, m_document->PageCount());
  if (pages <= 0) {
    return;
  }
  int withText = 0;
  for (int page = 1; page <= pages; ++page) {
    const S_PDF_DisplayList* list = GetDisplayList(page);
    if (list != nullptr && list->hasText) {
      ++withText;
    }
  }
  if (static_cast<double>(withText) / static_cast<double>(pages) < 0.3) {
    m_document->imageOnly = true;
  }
}
