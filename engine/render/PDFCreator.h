#pragma once

#include "engine/reader/PDFLexObject.h"
#include "engine/render/PDFDisplayList.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class C_PDF_Document;
class C_PDF_InputSource;
class C_PDF_Lexer;
class C_PDF_PageSource;
class C_PDF_Resources;

// The operands waiting for the next operator; at most kSlots. The slots are
// reused token after token, so their buffers are allocated once.
class C_PDF_OperandStack {
 public:
  static constexpr int kSlots = 50;

  // Frees the operands' contents (keeping the buffers) and empties the stack.
  void Clear() {
    for (int k = 0; k < count; ++k) {
      slots[static_cast<size_t>(k)].Clear();
    }
    count = 0;
  }
  // Takes token's value as the next operand (token gets an old buffer back);
  // a full stack is emptied first.
  void Push(S_PDF_Lex_Object& token) {
    if (count == kSlots) {
      Clear();
    }
    SwapValues(token, slots[static_cast<size_t>(count)]);
    ++count;
  }
  // Operand 1 is the first pushed.
  [[nodiscard]] const S_PDF_Lex_Object& operator[](int slot) const { return slots[static_cast<size_t>(slot - 1)]; }

  int count = 0;
  std::array<S_PDF_Lex_Object, kSlots> slots;

 private:
  // Member by member: cheaper than moving through a temporary object.
  static void SwapValues(S_PDF_Lex_Object& a, S_PDF_Lex_Object& b) noexcept {
    std::swap(a.objNum, b.objNum);
    std::swap(a.genNum, b.genNum);
    std::swap(a.kind, b.kind);
    std::swap(a.length, b.length);
    a.text.swap(b.text);
    a.next.swap(b.next);
    a.first.swap(b.first);
    a.firstPair.swap(b.firstPair);
  }
};

// Turns content streams into display lists: one per page, cached by page
// number, and the operation lists of Form XObjects and Type 3 glyph
// procedures. It checks operand counts and copies operands; it draws nothing
// and keeps no graphics state. Interpretation never fails as a whole: a token
// that cannot be read or an operator that fails is skipped.
class C_PDF_Creator {
 public:
  explicit C_PDF_Creator(C_PDF_Document* document);
  C_PDF_Creator(const C_PDF_Creator&) = delete;
  C_PDF_Creator& operator=(const C_PDF_Creator&) = delete;
  ~C_PDF_Creator();

  // The display list of page (from 1), interpreted on first request and
  // cached; null when the document has no such page. The creator keeps it.
  S_PDF_DisplayList* GetDisplayList(int page);
  // Frees the cached list of page, except the first list ever made.
  void ReleaseDisplayList(int page);
  // The cached list of page, or null: nothing is interpreted.
  [[nodiscard]] const S_PDF_DisplayList* CachedList(int page) const;

  // Interprets the current page's content text (nested false; source is
  // ignored) or source (nested true) into a new current list.
  void InterpretPage(bool nested, std::unique_ptr<C_PDF_InputSource> source);
  // Interprets content text with resources (for inline colour spaces) into a
  // list of its own (page -1): for Form XObjects and glyph procedures.
  std::unique_ptr<S_PDF_DisplayList> InterpretContent(std::string_view content, C_PDF_Resources* resources);

  // Runs the operator keyword on the operand stack: true when it is one
  // (an operation may have been appended), false when it is unknown.
  bool ExecuteOperator(std::string_view keyword);

  // Marks the document image-only when fewer than 3 in 10 of its first (up
  // to) 10 pages show text.
  void DetectImageOnly();

  [[nodiscard]] int HighestPage() const { return m_highestPage; }
  [[nodiscard]] size_t CachedLists() const { return m_cache.size(); }

 private:
  void ReadInlineImage();
  void StoreOperands(S_PDF_DrawOp& op, int shape, int expected);
  // Charges op's bytes to the document's budget; throws C_PDF_BudgetExceeded.
  void Charge(const S_PDF_DrawOp& op);

  C_PDF_Document* m_document;
  C_PDF_PageSource* m_currentPageSource = nullptr;
  std::unique_ptr<C_PDF_PageSource> m_scratchPage;  // the page source of InterpretContent
  C_PDF_OperandStack m_operands;
  S_PDF_Lex_Object m_token;
  C_PDF_Lexer* m_lexer = nullptr;  // only during an interpretation
  int m_highestPage = 0;
  std::vector<std::unique_ptr<S_PDF_DisplayList>> m_cache;
  std::unique_ptr<S_PDF_DisplayList> m_current;
};

// Readable form of one operation, e.g. "203 cm [1 0 0 1 0 0]" or
// "901 Tj (Hello)": the opcode, its operator and what it kept.
[[nodiscard]] std::string DescribeDrawOp(const S_PDF_DrawOp& op);
// The operator keyword of an opcode ("?" for none).
[[nodiscard]] std::string_view OperatorOfOpcode(int opcode);
