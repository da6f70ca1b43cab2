// pexmora_pdfcheck FILE: opens a PDF the way the engine does and prints its
// page count and, per page, the page box, the rotation and the length of the
// joined content text, for comparison with other readers (pdfinfo -box, qpdf).
// Exit status: 0 read, 1 the file cannot be opened, 2 the engine refused it
// (its code is printed), 3 usage.
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFException.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// Error lines go to standard error so a refusal shows its cause.
class StderrLog : public CEngineErrorLog {
 public:
  void Write(std::string_view text) override { std::cerr << text << '\n'; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: pexmora_pdfcheck FILE\n";
    return 3;
  }
  StderrLog log;
  SetEngineErrorLog(&log);
  int status = 0;
  try {
    C_PDF_Document document;
    if (!document.Open(argv[1])) {
      std::cerr << "cannot open " << argv[1] << '\n';
      status = 1;
    } else {
      document.BuildPageTree(false);
      std::cout << "Pages: " << document.PageCount() << '\n';
      if (document.SecurityHandler() != nullptr) {
        std::cout << "Encrypted: RC4 " << document.SecurityHandler()->KeyLengthBits() << " bits, revision "
                  << document.SecurityHandler()->Revision() << '\n';
      }
      for (int n = 1; n <= document.PageCount(); ++n) {
        const C_PDF_PageSource* page = document.GetPage(n, true);
        const bool standIn = document.PageTree()->FindPage(n) == nullptr;
        std::cout << "Page " << n << ": box " << page->cropX << ' ' << page->cropY << ' '
                  << static_cast<long long>(page->cropX) + page->width << ' '
                  << static_cast<long long>(page->cropY) + page->height << " size " << page->width << " x "
                  << page->height << " rot " << page->rotate << " contents " << page->contentLength
                  << (standIn ? " missing" : "") << " label \"" << page->label << "\"\n";
      }
    }
  } catch (const C_PDF_Exception& e) {
    std::cout << "Refused: code " << e.code << '\n';
    status = 2;
  }
  SetEngineErrorLog(nullptr);
  return status;
}
