#pragma once

class CTextLine;
class C_PDF_Document;

// Finds the column lines of a page for an Excel template that asks for
// automatic columns: x positions (points) where the page's text leaves a
// gap between two well-filled stretches. A column line at 0 always comes
// first; every line gets the type "D" and its counter cleared. Items are the
// page's selected non-object items from firstItem on.
//
// A position counts as filled while more than `high` of the fullest
// position's items cover it; a gap is where fewer than `low` do. Returns
// false, leaving the template as it was, when the page has no such items
// or an item reaches above the page's first point.
bool DetectColumnLines(const CTextLine* firstItem, C_PDF_Document& document, double low = 0.2, double high = 0.45);
