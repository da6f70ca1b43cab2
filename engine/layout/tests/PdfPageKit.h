// Pages made by Ghostscript from small PostScript programs and drawn into
// their page layouts, for the tests of the layout and of the writers.
#pragma once

#include "engine/layout/PageLayout.h"
#include "engine/render/PDFDisplayList.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/textdraw/tests/TextDrawerFixture.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace layouttest {

// The PDF of a US Letter page (or pages) that postscript draws.
inline std::string PdfFromPostScript(const std::string& postscript) {
  testsupport::TempDir dir("layoutpdf");
  testsupport::WriteFile(dir / "page.ps", "<< /PageSize [612 792] >> setpagedevice\n" + postscript);
  const std::string pdf = (dir / "page.pdf").string();
  EXPECT_EQ(testsupport::RunShell(
                "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + testsupport::ShellQuote(pdf) + " " +
                testsupport::ShellQuote((dir / "page.ps").string()) + " >/dev/null 2>&1"),
            0);
  return testsupport::ReadFile(pdf);
}

// Draws page of drawing's document with the engine's page layouts in place
// of the renderer's own record; the page's layout (null when none was made).
inline CPageLayout* DrawIntoLayout(textdraw::GlyphDrawing& drawing, int page = 1) {
  C_PDF_ResourceManager* manager = ResourceManagerOf(drawing.Document());
  drawing.renderer->SetLayoutProvider([manager](S_PDF_DisplayList& list) { return PageLayoutOf(list, manager); });
  drawing.Draw(page);
  S_PDF_DisplayList* list = drawing.creator->GetDisplayList(page);
  return list != nullptr ? dynamic_cast<CPageLayout*>(list->layout.get()) : nullptr;
}

}  // namespace layouttest
