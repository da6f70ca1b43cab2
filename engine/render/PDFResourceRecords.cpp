#include "engine/render/PDFResourceRecords.h"

#include "engine/render/PDFResources.h"

const S_PDF_Lex_Object* S_PDF_ExtGStateEntry::Value(std::string_view key) const
{
    for (size_t k = 0; k < kPDFExtGStateKeys.size(); ++k) {
        if (kPDFExtGStateKeys[k] == key) {
            return values[k];
        }
    }
    return nullptr;
}

C_PDF_Font::C_PDF_Font() = default;
C_PDF_Font::~C_PDF_Font() = default;

C_PDF_XObject::C_PDF_XObject() = default;
C_PDF_XObject::~C_PDF_XObject() = default;
