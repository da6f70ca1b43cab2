#pragma once
// The post-processing steps of a PDF that Ghostscript has written: page
// resizing, stitching two pages on one, splitting into one file per page,
// the user-defined watermark, the viewer settings and encryption. Each step
// reads its option record and, when it changed the document, saves it back
// to the path. They work on the documents of one library object, which the
// caller owns from InitPDFLibrary to UnInitPDFLibrary and passes to every
// step; results are nonzero for success, 0 otherwise.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pdfsettings/PdfOptions.h"

namespace platform::quickpdf {
class QuickPdf;
}

namespace pdfsettings {

struct QuickPdfDriver {
  QuickPdfDriver();
  ~QuickPdfDriver();
  QuickPdfDriver(const QuickPdfDriver&) = delete;
  QuickPdfDriver& operator=(const QuickPdfDriver&) = delete;
  std::unique_ptr<platform::quickpdf::QuickPdf> library;
};

// Creates the library object; 1, or 0 when it cannot be created.
int InitPDFLibrary(QuickPdfDriver* driver);
// Releases it with every document it holds.
void UnInitPDFLibrary(QuickPdfDriver* driver);

// Removes the document `*documentId` names (when nonzero) and loads `path`
// in its place; 1 and the new id, or 0 (id then 0).
int LoadFromFileUsingISed(QuickPdfDriver* driver, const std::string& path, int* documentId);
// Every page redrawn on the page size of g_pdfPageSetup, scaled by Scaling,
// top-left; 1 when saved, 0 when nothing was to be done (letter, portrait,
// 100 %) or it failed.
int ResizePDFPagesUsingISed(QuickPdfDriver* driver, const std::string& path);
// Two pages side by side on each page of the set page size when Stitch is
// on; 1 when saved, 0 when off, with fewer than two pages, or failed.
int StitchPDFPagesUsingISed(QuickPdfDriver* driver, const std::string& path);
// Saves every page of the selected document as CreateSplitPDFFileName(n);
// returns the page count. The document stays selected and unchanged.
int SplitPDFPagesUsingISed(QuickPdfDriver* driver, const std::string& path);
// "<folder>/<name>_page<n><extension>"; returns the name's length.
int CreateSplitPDFFileName(int pageNumber, const std::string& pdfPath, std::string& name);
// Stamps the watermark chosen by g_pdfWatermarkSettings; 1 when stamped and
// saved, 0 when none is chosen, it cannot be placed, or the save failed.
int AddUserDefinedWatermark(QuickPdfDriver* driver, const std::string& path);
// True when the chosen watermark is one that stamps: a page number or a text
// entry of the list, of a size above 0. An image or composite entry, a size
// of 0 or no entry at all stamp nothing, and a job that asked for one of
// them has nothing missing.
bool WatermarkStamps();
// Viewer preferences, page mode and layout, open action; the save result.
int AddDisplayOptions(QuickPdfDriver* driver, const std::string& path);
// RC4 encryption with g_pdfSecInfo's passwords and permissions; the save
// result, or 0 when nothing was encrypted. With only an open password the
// owner password is a random one, so the permissions hold.
int EncryptPDFUsingISed(QuickPdfDriver* driver, const std::string& path);

// The target page size of resizing and stitching, in points.
std::pair<double, double> TargetPageSize(const _PDF_PAGE_SETUP& setup);
// Where a text of tw x th points, rotated by the entry's angle, starts on a
// W x H page under the entry's placement; nullopt for a placement that is
// not defined (PosNo outside 0..9, or 2..9 with an angle above 360).
std::optional<std::pair<double, double>> PlaceWatermark(double W, double H, double tw, double th,
                                                        const _PDF_WATERMARK_TEXT& entry);

}  // namespace pdfsettings
