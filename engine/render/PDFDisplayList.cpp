/*
 * Fills, measures and frees the records of a display list. Operand setters copy text into an
 * operation, and DrawOpBytes measures what that operation holds. The list carries the running
 * charge in chargedBytes: ReleaseOperations gives part of it back early and the destructor returns
 * the rest, so nothing is refunded twice.
 */
#include "engine/render/PDFDisplayList.h"
#include "engine/render/PDFPageCollector.h"

#include "engine/reader/PDFWorkBudget.h"
#include "engine/render/PDFResourceRecords.h"

#include <algorithm>

S_PDF_DrawOp::S_PDF_DrawOp(int code) : opcode(code) {}
// Defaulted here because the header only forward-declares C_PDF_XObject, and destroying the image
// pointer needs its full type.
S_PDF_DrawOp::S_PDF_DrawOp(S_PDF_DrawOp&&) noexcept = default;
S_PDF_DrawOp& S_PDF_DrawOp::operator=(S_PDF_DrawOp&&) noexcept = default;
S_PDF_DrawOp::~S_PDF_DrawOp() = default;

void S_PDF_DrawOp::SetName(int slot, std::string_view name) {
  const size_t end = name.find('\0');
  text.assign(end == std::string_view::npos ? name : name.substr(0, end));
  textSlot = slot;
}

// Unlike SetName this keeps NUL bytes; the slot is 1-based, so slot 3 writes index 2.
void S_PDF_DrawOp::SetString(int slot, std::string_view bytes) {
  text.assign(bytes);
  textSlot = slot;
  flags[static_cast<size_t>(slot - 1)] = 1;
  ints[static_cast<size_t>(slot - 1)] = static_cast<int>(bytes.size());
}

S_PDF_DisplayList::S_PDF_DisplayList(C_PDF_ResourceManager* resourceManager) : manager(resourceManager) {}

bool S_PDF_DisplayList::Paints() const {
  for (const S_PDF_DrawOp& op : ops) {
    const int group = op.opcode / 100;
    // Painting (4xx), text showing (9xx), shading, inline image, XObject.
    if (group == 4 || group == 9 || group == 12 || group == 13 || group == 14) {
      // n (410) falls in group 4 but only ends the path, so it doesn't count as painting.
      if (op.opcode != PDF_OP_END_PATH) {
        return true;
      }
    }
  }
  return false;
}

void S_PDF_DisplayList::ReleaseOperations() {
  int64_t kept = 0;
  for (S_PDF_DrawOp& op : ops) {
    if (op.image != nullptr) {
      kept += static_cast<int64_t>(op.image->data.capacity());
      if (op.image->dictionary != nullptr) {
        kept += static_cast<int64_t>(op.image->dictionary->text.capacity());
      }
      // The image must move out before ops is freed, or it would be destroyed with its operation.
      keptImages.push_back(std::move(op.image));
    }
  }
  // Swapping with an empty vector gives up the capacity, which clear() would keep.
  std::vector<S_PDF_DrawOp>().swap(ops);
  // The cap keeps the refund from going negative: with 1000 charged and 300 kept, 700 goes back
  // now and 300 in the destructor.
  kept = std::min(kept, chargedBytes);
  if (budget != nullptr) {
    budget->RefundListBytes(chargedBytes - kept);
  }
  chargedBytes = kept;
}

S_PDF_DisplayList::~S_PDF_DisplayList() {
  if (budget != nullptr) {
    budget->RefundListBytes(chargedBytes);
  }
}

int64_t DrawOpBytes(const S_PDF_DrawOp& op) {
  // Capacity is counted instead of size, as it is what the string has allocated.
  auto bytes = static_cast<int64_t>(sizeof(S_PDF_DrawOp) + op.text.capacity());
  if (op.array != nullptr) {
    for (const S_PDF_Lex_Object* element = op.array->first.get(); element != nullptr; element = element->next.get()) {
      bytes += static_cast<int64_t>(sizeof(S_PDF_Lex_Object) + element->text.capacity());
    }
  }
  if (op.image != nullptr) {
    // The data waiting to be decoded, or the samples.
    bytes += static_cast<int64_t>(op.image->data.capacity());
    if (op.image->dictionary != nullptr) {
      bytes += static_cast<int64_t>(op.image->dictionary->text.capacity());
    }
  }
  return bytes;
}
