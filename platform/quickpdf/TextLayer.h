#pragma once
// A PDF that gets invisible text drawn over its pages (the searchable PDF
// result), served by the PDF library module libquorbis_quickpdf.so. The
// module, and qpdf with the libraries it pulls in, is loaded when the first
// text layer is made: programs that never make one start without them.

#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::quickpdf {

// The QuickPdf calls of a text layer, as QuickPdf documents them.
class ITextLayer {
 public:
  virtual ~ITextLayer() = default;
  virtual std::error_code LoadFromFile(const std::string& path, int& id) = 0;
  virtual std::error_code SelectPage(int page) = 0;
  virtual std::error_code PageHeight(double& height) const = 0;
  virtual std::error_code SetTextMode(int mode) = 0;
  virtual std::error_code DrawTextBox(double left, double top, double width, double height,
                                      std::string_view utf8) = 0;
  virtual std::error_code SaveToFile(const std::string& path) = 0;
  virtual std::error_code RemoveDocument(int id) = 0;
};

// A new, empty text layer; an error (and no layer) when the module cannot
// be loaded.
std::error_code MakeTextLayer(std::unique_ptr<ITextLayer>& layer);

}  // namespace platform::quickpdf
