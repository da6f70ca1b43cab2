#pragma once

class C_PDF_Document;
class C_PDF_ObjectReader;

// The per-document owner of the resource caches (fonts, XObjects, colour
// spaces, graphics-state parameter sets). For now it only carries what the
// document and its page tree need of it; the caches come with the renderer.
class C_PDF_ResourceManager {
public:
    C_PDF_ResourceManager(C_PDF_Document* document, C_PDF_ObjectReader* reader);
    C_PDF_ResourceManager(const C_PDF_ResourceManager&) = delete;
    C_PDF_ResourceManager& operator=(const C_PDF_ResourceManager&) = delete;
    ~C_PDF_ResourceManager();

    // Rebuilds the caches when memory runs short, or always when forced;
    // true when they were rebuilt.
    bool CheckMemory(bool force);

    [[nodiscard]] C_PDF_Document* Document() const { return m_document; }
    [[nodiscard]] C_PDF_ObjectReader* Reader() const { return m_reader; }

private:
    C_PDF_Document* m_document;
    C_PDF_ObjectReader* m_reader;
};
