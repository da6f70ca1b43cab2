// The module side of ITextLayer: QuickPdf behind the interface, made by the
// one entry point the loader looks up.
#include "platform/quickpdf/QuickPdf.h"
#include "platform/quickpdf/TextLayer.h"

namespace {

// Owns one QuickPdf that lives as long as the layer; the overrides pass arguments and error codes
// through unchanged.
class CTextLayer final : public platform::quickpdf::ITextLayer {
 public:
  std::error_code LoadFromFile(const std::string& path, int& id) override { return m_pdf.LoadFromFile(path, id); }
  std::error_code SelectPage(int page) override { return m_pdf.SelectPage(page); }
  std::error_code PageHeight(double& height) const override { return m_pdf.PageHeight(height); }
  std::error_code SetTextMode(int mode) override { return m_pdf.SetTextMode(mode); }
  std::error_code DrawTextBox(double left, double top, double width, double height,
                              std::string_view utf8) override {
    return m_pdf.DrawTextBox(left, top, width, height, utf8);
  }
  std::error_code SaveToFile(const std::string& path) override { return m_pdf.SaveToFile(path); }
  std::error_code RemoveDocument(int id) override { return m_pdf.RemoveDocument(id); }

 private:
  platform::quickpdf::QuickPdf m_pdf;
};

}  // namespace

// C linkage keeps the name unmangled, so it has to match the string the loader gives to dlsym;
// default visibility exports it even when the module is built with hidden symbols. The caller owns
// the returned pointer, which MakeTextLayer puts straight into its unique_ptr.
extern "C" __attribute__((visibility("default"))) platform::quickpdf::ITextLayer* QuorbisMakeTextLayer() {
  return new CTextLayer();
}
