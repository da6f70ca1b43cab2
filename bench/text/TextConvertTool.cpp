// Converts every PDF named on the command line to text with the engine's Text
// variant, writing <outdir>/<name>.txt, as pdftotext does for the same files:
// the benchmark script runs both over one folder.
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFWorkBudget.h"
#include "engine/text/EngineText.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTDIR FILE.pdf...\n", argv[0]);
    return 2;
  }
  const std::filesystem::path outDir = argv[1];
  int converted = 0;
  for (int k = 2; k < argc; ++k) {
    const std::filesystem::path pdf = argv[k];
    try {
      C_PDF_Document document{MakeResourceManager};
      if (!document.Open(pdf.string())) {
        std::fprintf(stderr, "cannot open %s\n", argv[k]);
        continue;
      }
      const std::string text = DocumentText(document, "");
      std::ofstream(outDir / (pdf.stem().string() + ".txt"), std::ios::binary) << text;
      ++converted;
    } catch (const C_PDF_Exception& e) {
      std::fprintf(stderr, "failed %s: code %d\n", argv[k], e.code);
    } catch (const C_PDF_BudgetExceeded& e) {
      std::fprintf(stderr, "failed %s: %s\n", argv[k], e.Reason().c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "failed %s: %s\n", argv[k], e.what());
    }
  }
  std::fprintf(stderr, "\nconverted %d of %d\n", converted, argc - 2);
  return 0;
}
