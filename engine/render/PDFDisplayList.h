#pragma once

#include "engine/reader/PDFLexObject.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class C_PDF_ResourceManager;
class C_PDF_WorkBudget;
class C_PDF_XObject;

// Opcodes of drawing operations: the operator group times 100 plus the
// operator's place in its group.
enum E_PDF_Opcode : int {
  PDF_OP_LINE_WIDTH = 101,            // w
  PDF_OP_LINE_CAP = 102,              // J
  PDF_OP_LINE_JOIN = 103,             // j
  PDF_OP_MITER_LIMIT = 104,           // M
  PDF_OP_DASH = 105,                  // d
  PDF_OP_INTENT = 106,                // ri
  PDF_OP_FLATNESS = 107,              // i
  PDF_OP_EXT_GSTATE = 108,            // gs
  PDF_OP_SAVE = 201,                  // q
  PDF_OP_RESTORE = 202,               // Q
  PDF_OP_CONCAT = 203,                // cm
  PDF_OP_MOVE_TO = 301,               // m
  PDF_OP_LINE_TO = 302,               // l
  PDF_OP_CURVE_TO = 303,              // c
  PDF_OP_CURVE_V = 304,               // v
  PDF_OP_CURVE_Y = 305,               // y
  PDF_OP_CLOSE_PATH = 306,            // h
  PDF_OP_RECTANGLE = 307,             // re
  PDF_OP_STROKE = 401,                // S
  PDF_OP_CLOSE_STROKE = 402,          // s
  PDF_OP_FILL = 403,                  // f
  PDF_OP_FILL_OLD = 404,              // F
  PDF_OP_FILL_EVEN_ODD = 405,         // f*
  PDF_OP_FILL_STROKE = 406,           // B
  PDF_OP_FILL_STROKE_EO = 407,        // B*
  PDF_OP_CLOSE_FILL_STROKE = 408,     // b
  PDF_OP_CLOSE_FILL_STROKE_EO = 409,  // b*
  PDF_OP_END_PATH = 410,              // n
  PDF_OP_CLIP = 501,                  // W
  PDF_OP_CLIP_EVEN_ODD = 502,         // W*
  PDF_OP_BEGIN_TEXT = 601,            // BT
  PDF_OP_END_TEXT = 602,              // ET
  PDF_OP_CHAR_SPACING = 701,          // Tc
  PDF_OP_WORD_SPACING = 702,          // Tw
  PDF_OP_HORIZ_SCALING = 703,         // Tz
  PDF_OP_LEADING = 704,               // TL
  PDF_OP_FONT = 705,                  // Tf
  PDF_OP_RENDER_MODE = 706,           // Tr
  PDF_OP_RISE = 707,                  // Ts
  PDF_OP_TEXT_MOVE = 801,             // Td
  PDF_OP_TEXT_MOVE_LEADING = 802,     // TD
  PDF_OP_TEXT_MATRIX = 803,           // Tm
  PDF_OP_NEXT_LINE = 804,             // T*
  PDF_OP_SHOW = 901,                  // Tj
  PDF_OP_NEXT_LINE_SHOW = 902,        // '
  PDF_OP_SPACING_SHOW = 903,          // "
  PDF_OP_SHOW_ARRAY = 904,            // TJ
  PDF_OP_GLYPH_WIDTH = 1001,          // d0
  PDF_OP_GLYPH_WIDTH_BOX = 1002,      // d1
  PDF_OP_STROKE_SPACE = 1101,         // CS
  PDF_OP_FILL_SPACE = 1102,           // cs
  PDF_OP_STROKE_COLOR = 1103,         // SC
  PDF_OP_STROKE_COLOR_N = 1104,       // SCN
  PDF_OP_FILL_COLOR = 1105,           // sc
  PDF_OP_FILL_COLOR_N = 1106,         // scn
  PDF_OP_STROKE_GRAY = 1107,          // G
  PDF_OP_FILL_GRAY = 1108,            // g
  PDF_OP_STROKE_RGB = 1109,           // RG
  PDF_OP_FILL_RGB = 1110,             // rg
  PDF_OP_STROKE_CMYK = 1111,          // K
  PDF_OP_FILL_CMYK = 1112,            // k
  PDF_OP_SHADING = 1201,              // sh
  PDF_OP_INLINE_IMAGE = 1301,         // BI ... ID ... EI
  PDF_OP_XOBJECT = 1401,              // Do
  PDF_OP_MARK_POINT = 1501,           // MP
  PDF_OP_MARK_POINT_PROPS = 1502,     // DP
  PDF_OP_BEGIN_MARKED = 1503,         // BMC
  PDF_OP_BEGIN_MARKED_PROPS = 1504,   // BDC
  PDF_OP_END_MARKED = 1505,           // EMC
  PDF_OP_BEGIN_COMPAT = 1601,         // BX
  PDF_OP_END_COMPAT = 1602,           // EX (also MC, BML, BMD, MCD)
};

// True for the four text-showing opcodes.
[[nodiscard]] constexpr bool IsTextShowingOpcode(int opcode) {
  return opcode >= PDF_OP_SHOW && opcode <= PDF_OP_SHOW_ARRAY;
}

// One drawing operation: an operator and what it keeps of its operands.
// Operand slots are numbered 1 to 6 in operand order. No operator keeps more
// than one text operand, so the record holds one text with its slot number
// instead of six text pointers.
class I_PDF_PageLayout;

struct S_PDF_DrawOp {
  static constexpr int kSlots = 6;

  int opcode = 0;
  // Numeric operands; -1.0 in every slot the operation does not set.
  std::array<double, kSlots> numbers{-1.0, -1.0, -1.0, -1.0, -1.0, -1.0};
  // 1 in the slot whose text is a string operand (Tj, ' in slot 1, " in slot 3).
  std::array<uint8_t, kSlots> flags{};
  // The byte length of the string in the same slot.
  std::array<int, kSlots> ints{};
  int textSlot = 0;                         // 1-6, 0 when no text is kept
  std::string text;                         // a name without the slash, or the string bytes
  std::unique_ptr<C_PDF_XObject> image;     // the inline image of BI
  std::unique_ptr<S_PDF_Lex_Object> array;  // copy of the array operand of TJ

  explicit S_PDF_DrawOp(int code);
  S_PDF_DrawOp(S_PDF_DrawOp&&) noexcept;
  S_PDF_DrawOp& operator=(S_PDF_DrawOp&&) noexcept;
  S_PDF_DrawOp(const S_PDF_DrawOp&) = delete;
  S_PDF_DrawOp& operator=(const S_PDF_DrawOp&) = delete;
  ~S_PDF_DrawOp();

  [[nodiscard]] double Number(int slot) const { return numbers[static_cast<size_t>(slot - 1)]; }
  void SetNumber(int slot, double value) { numbers[static_cast<size_t>(slot - 1)] = value; }
  [[nodiscard]] bool HasText(int slot) const { return textSlot == slot && slot != 0; }
  // The text of slot, empty when the slot holds none.
  [[nodiscard]] std::string_view Text(int slot) const {
    return HasText(slot) ? std::string_view(text) : std::string_view();
  }
  [[nodiscard]] int Int(int slot) const { return ints[static_cast<size_t>(slot - 1)]; }
  [[nodiscard]] uint8_t Flag(int slot) const { return flags[static_cast<size_t>(slot - 1)]; }
  // A name operand: its bytes up to the first NUL.
  void SetName(int slot, std::string_view name);
  // A string operand: every byte, with its length and the string flag.
  void SetString(int slot, std::string_view bytes);
};

// One page's operations in content-stream order (or those of a Form XObject
// or a Type 3 glyph procedure, which take the operations over).
struct S_PDF_DisplayList {
  explicit S_PDF_DisplayList(C_PDF_ResourceManager* manager);
  S_PDF_DisplayList(const S_PDF_DisplayList&) = delete;
  S_PDF_DisplayList& operator=(const S_PDF_DisplayList&) = delete;
  ~S_PDF_DisplayList();

  // Appends an operation and hands it out for its operands. Tj, ' and "
  // mark the list as showing text (an empty string too); TJ does so only
  // when its array holds a string (MarkText), as an array of only numbers
  // shows nothing.
  S_PDF_DrawOp& Append(int opcode) {
    if (IsTextShowingOpcode(opcode) && opcode != PDF_OP_SHOW_ARRAY) {
      hasText = true;
    }
    return ops.emplace_back(opcode);
  }
  void MarkText() { hasText = true; }

  [[nodiscard]] bool Empty() const { return ops.empty(); }
  // False when no operation can leave a mark on the page (no painting, text,
  // image, XObject or shading): its picture is blank.
  [[nodiscard]] bool Paints() const;
  // Frees the operations once the page's items are collected and nothing
  // will draw the page again; its inline images stay, as items may name them.
  void ReleaseOperations();

  C_PDF_ResourceManager* manager;
  std::vector<S_PDF_DrawOp> ops;
  int page = -1;         // from 1; -1 for a Form or a glyph procedure
  bool hasText = false;  // a text-showing operation was appended
  // The page's layout analyser, made by whoever draws the page first; it
  // lives and dies with the page's operations.
  std::unique_ptr<I_PDF_PageLayout> layout;
  // Inline images of released operations.
  std::vector<std::unique_ptr<C_PDF_XObject>> keptImages;
  // The document budget the operations' bytes are charged to (null: none);
  // the list gives back what it holds when it goes.
  C_PDF_WorkBudget* budget = nullptr;
  int64_t chargedBytes = 0;
};

// The bytes one operation holds, as charged to the document's budget.
[[nodiscard]] int64_t DrawOpBytes(const S_PDF_DrawOp& op);
