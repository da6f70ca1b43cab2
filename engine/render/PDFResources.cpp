#include "engine/render/PDFResources.h"

C_PDF_Resources::C_PDF_Resources(const S_PDF_Lex_Object* dictionary, C_PDF_ObjectReader* reader,
                                 C_PDF_ResourceManager* manager)
    : m_dictionary(dictionary), m_reader(reader), m_manager(manager)
{
}

C_PDF_Resources::~C_PDF_Resources() = default;
