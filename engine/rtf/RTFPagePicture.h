#pragma once
// The steps the RTF writers take around a page's cells: the page picture
// (the page's graphics drawn without text, or its paths as vector shapes),
// the pictures of image cells, and what the column-group search needs of
// the page.

#include "engine/layout/ColumnGroups.h"
#include "engine/rtf/RTFPictureWriter.h"
#include "engine/rtf/RTFVectorShapes.h"
#include "platform/imaging/Image.h"

#include <deque>
#include <vector>

class C_PDF_PageSource;
class C_PDF_Renderer;
class C_PDF_Resources;
class CTextLine;

// Draws page pageNumber at the geometry's size and scale with no text;
// images only while g_bImagesToBackground is set. Unpainted parts are white.
// An empty image when the geometry has no size. Throws C_PDF_Exception.
[[nodiscard]] platform::Image DrawPagePicture(C_PDF_Renderer& renderer, int pageNumber,
                                              const S_RTFPagePictureGeometry& geometry);

// The page-picture step: page is the page record the size comes from,
// pageNumber the page drawn. With the ticket's VectorGraphicsToRTF 1 the
// paths this drawing exported become shapes and no picture is written;
// otherwise the page picture, cropped by the ticket's margins. Either way
// the picture numbers advance by one.
void WritePagePictureStep(C_PDF_Renderer& renderer, const C_PDF_PageSource& page, int pageNumber,
                          C_RTFPictureWriter& pictures, C_RTFVectorShapeWriter& shapes);

// The path records a drawing added to a page's export list (newest first),
// in the order they were added; before is the list's size before it.
[[nodiscard]] std::vector<S_PDF_PathSegment> AddedPathSegments(const std::deque<S_PDF_PathSegment>& list,
                                                               size_t before);

// The image an object cell stands for: its named XObject in resources (may
// be null), else the cell's own object, as the image's samples lie (first
// row on top). Empty when there is none or it cannot be made.
[[nodiscard]] platform::Image ImageOfCell(const CTextLine& cell, const C_PDF_Resources* resources);

// Writes an image cell's picture at the cell's place, less the ticket's
// margins, turned or flipped by its orientation.
void WriteImageCell(C_RTFPictureWriter& pictures, const CTextLine& cell, const C_PDF_Resources* resources);

// The horizontal rules the page's drawings left and the page's height, for
// the column-group search.
[[nodiscard]] S_ColumnPage ColumnPageOf(const C_PDF_Renderer& renderer, const C_PDF_PageSource& page, int pageNumber);
