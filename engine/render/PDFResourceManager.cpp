#include "engine/render/PDFResourceManager.h"

C_PDF_ResourceManager::C_PDF_ResourceManager(C_PDF_Document* document, C_PDF_ObjectReader* reader)
    : m_document(document), m_reader(reader)
{
}

C_PDF_ResourceManager::~C_PDF_ResourceManager() = default;

bool C_PDF_ResourceManager::CheckMemory(bool force)
{
    // No caches are kept yet, so there is nothing to rebuild; a forced check
    // still reports a rebuild as the callers expect.
    return force;
}
