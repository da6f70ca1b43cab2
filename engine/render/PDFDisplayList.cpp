#include "engine/render/PDFDisplayList.h"
#include "engine/render/PDFPageCollector.h"

#include "engine/render/PDFResourceRecords.h"

S_PDF_DrawOp::S_PDF_DrawOp(int code) : opcode(code) {}
S_PDF_DrawOp::S_PDF_DrawOp(S_PDF_DrawOp&&) noexcept = default;
S_PDF_DrawOp& S_PDF_DrawOp::operator=(S_PDF_DrawOp&&) noexcept = default;
S_PDF_DrawOp::~S_PDF_DrawOp() = default;

void S_PDF_DrawOp::SetName(int slot, std::string_view name) {
  const size_t end = name.find('\0');
  text.assign(end == std::string_view::npos ? name : name.substr(0, end));
  textSlot = slot;
}

void S_PDF_DrawOp::SetString(int slot, std::string_view bytes) {
  text.assign(bytes);
  textSlot = slot;
  flags[static_cast<size_t>(slot - 1)] = 1;
  ints[static_cast<size_t>(slot - 1)] = static_cast<int>(bytes.size());
}

S_PDF_DisplayList::S_PDF_DisplayList(C_PDF_ResourceManager* resourceManager) : manager(resourceManager) {}

S_PDF_DisplayList::~S_PDF_DisplayList() = default;
