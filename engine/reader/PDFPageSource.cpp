/*
 * Joins a page's decoded content streams into m_textContents and keeps its label and resource
 * view. LoadContents works out whether Contents is one stream or an array and hands what it finds
 * to AppendStream, which decodes and appends a stream or logs that it was skipped. The two share
 * the first flag, which decides where a separating space goes.
 */
#include "engine/reader/PDFPageSource.h"

#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFObjectReader.h"
#include "engine/reader/PDFWorkBudget.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Three significant digits, without a trailing decimal point.
std::string Inches(int points) {
  // 612 points give 8.5 and 792 give 11; at 1000 inches the format turns to exponent form, 1e+03.
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%.3g", points / 72.0);
  std::string text = buffer;
  if (!text.empty() && text.back() == '.') {
    text.pop_back();
  }
  return text;
}

void LogSkippedStream(int pageNumber, const S_PDF_Lex_Object& element) {
  std::string line = "Error:MSG_CONTENT_STREAM_SKIPPED=Page " + std::to_string(pageNumber) +
                     ": a content stream could not be decoded and was left out";
  if (element.kind == PDF_KIND_REFERENCE) {
    line += " (object " + std::to_string(element.objNum) + " " + std::to_string(element.genNum) + ")";
  }
  WriteEngineError(line);
}

}  // namespace

C_PDF_PageSource::~C_PDF_PageSource() = default;

// Reads pageNumber, width and height, so they must be set first: page 3 of 12 at 612 by 792 points
// ends in "8.5x11 in".
void C_PDF_PageSource::BuildLabel(int pageCount) {
  label = std::to_string(pageNumber) + " of " + std::to_string(pageCount) + "     " + Inches(width) + "x" +
          Inches(height) + " in";
  if (label.size() > kMaxLabelLength) {
    label.resize(kMaxLabelLength);
  }
  labelLength = static_cast<int>(label.size());
}

void C_PDF_PageSource::SetOwnedResources(PDF_ResourceView view) {
  ownedResources = std::move(view);
  resources = ownedResources.get();
}

bool C_PDF_PageSource::AppendStream(const S_PDF_Lex_Object& element, const S_PDF_Lex_Object* resolved, bool& first) {
  try {
    C_PDF_ResolvedView view;
    // Declared outside the if so that the object behind resolved lives until decoding ends.
    if (resolved == nullptr) {
      view = reader->View(&element);
      resolved = view.get();
    }
    if (resolved->kind == PDF_KIND_STREAM) {
      std::vector<uint8_t> decoded;
      if (reader->DecodeStream(decoded, resolved) >= 0) {
        // Contents arrays may name one stream any number of times: the
        // page's text is bounded as a whole, as one stream's is.
        if (m_textContents.size() + decoded.size() > kMaxContentBytes) {
          ThrowBudgetExceeded("Error: the content of page " + std::to_string(pageNumber) + " is larger than " +
                              std::to_string(kMaxContentBytes >> 20) + " MB; the document is not converted");
        }
        // The space keeps the last token of one stream from fusing with the first of the next. As
        // first is cleared on success alone, a skipped opening stream leaves no leading space.
        if (!first) {
          m_textContents += ' ';
        }
        first = false;
        m_textContents.append(reinterpret_cast<const char*>(decoded.data()), decoded.size());
        contentLength = static_cast<int>(std::min<size_t>(m_textContents.size(), INT32_MAX));
        return true;
      }
    }
  } catch (const C_PDF_Exception&) {
    // A missing object or an unknown filter spoils this stream only.
  }
  LogSkippedStream(pageNumber, element);
  return false;
}

void C_PDF_PageSource::LoadContents() {
  if (!m_isPageEmpty || contents == nullptr || reader == nullptr) {
    return;
  }
  m_textContents.clear();
  contentLength = 0;
  // Cleared before any decoding, so a page whose streams all fail counts as loaded with empty text
  // and is not tried again.
  m_isPageEmpty = false;
  bool first = true;
  if (contents->kind != PDF_KIND_ARRAY) {
    std::unique_ptr<S_PDF_Lex_Object> resolved;
    try {
      resolved = reader->Resolve(contents.get());
    } catch (const C_PDF_Exception&) {
      LogSkippedStream(pageNumber, *contents);
      return;
    }
    if (resolved->kind != PDF_KIND_ARRAY) {
      // Passing both spares a second resolve and lets the log give the object number held in
      // contents.
      AppendStream(*contents, resolved.get(), first);
      return;
    }
    // A reference to an array: the page keeps the array itself from now on.
    contents = std::move(resolved);
  }
  for (const S_PDF_Lex_Object* element = contents->first.get(); element != nullptr; element = element->next.get()) {
    AppendStream(*element, nullptr, first);
  }
}
