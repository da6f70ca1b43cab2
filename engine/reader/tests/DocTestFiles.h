// Small helpers for tests that make their PDFs at run time with real tools
// (qpdf, pikepdf, Ghostscript) in a private temporary folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "testsupport/TestSupport.h"

namespace doc_test {

namespace fs = std::filesystem;

// A private temporary folder removed with everything in it at the end of the
// test; the paths of files in it come as strings, the way the tools' command
// lines and the reader take them.
class TempDir {
 public:
  [[nodiscard]] const fs::path& Path() const { return m_dir.path(); }
  [[nodiscard]] std::string operator/(std::string_view name) const { return (m_dir / name).string(); }

 private:
  testsupport::TempDir m_dir{"quorbis-doc"};
};

}  // namespace doc_test
