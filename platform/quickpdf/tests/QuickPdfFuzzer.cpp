// Outside PDFs through every step of the layer: whatever the bytes, a step
// fails with an error code and the process goes on.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/quickpdf/QuickPdf.h"

namespace {

std::string TempPath(const char* name) { return "/tmp/quickpdf-fuzz-" + std::to_string(::getpid()) + "-" + name; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string input = TempPath("in.pdf");
  static const std::string output = TempPath("out.pdf");
  if (std::FILE* f = std::fopen(input.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  platform::quickpdf::QuickPdf pdf;
  int id = 0;
  if (!pdf.LoadFromFile(input, id)) {
    double w = 0, h = 0;
    pdf.PageSize(1, w, h);
    int copy = 0;
    if (!pdf.CopyPagesToNewDocument(1, 1, copy)) pdf.SelectDocument(id);
    platform::quickpdf::TextStamp stamp;
    stamp.text = "Fuzz";
    pdf.StampText(1, stamp);
    // Text boxes on whatever page boxes and Rotate the file has, with the
    // input's first bytes as the text.
    if (!pdf.SelectPage(1)) {
      double height = 0;
      pdf.PageHeight(height);
      pdf.SetTextMode(3);
      pdf.DrawTextBox(10, height - 10, 100, 12, "Größe λόγος Привет");
      pdf.DrawTextBox(10, height - 30, 100, 12,
                      std::string(reinterpret_cast<const char*>(data), size < 64 ? size : 64));
    }
    pdf.StitchPages(612, 792);
    pdf.ResizePages(595, 842, 1.0);
    pdf.SetOpenAction(1, 100);
    pdf.SaveToFile(output);
  }
  ::unlink(input.c_str());
  ::unlink(output.c_str());
  return 0;
}
