#pragma once

struct S_PDF_Lex_Object;
class C_PDF_ObjectReader;
class C_PDF_ResourceManager;

// A view over one resource dictionary (a page's, a Form XObject's or a Type 3
// font's) whose entries point into the resource manager's caches. For now it
// only records which dictionary it was built over.
class C_PDF_Resources {
public:
    // dictionary is borrowed and must outlive the view.
    C_PDF_Resources(const S_PDF_Lex_Object* dictionary, C_PDF_ObjectReader* reader, C_PDF_ResourceManager* manager);
    C_PDF_Resources(const C_PDF_Resources&) = delete;
    C_PDF_Resources& operator=(const C_PDF_Resources&) = delete;
    ~C_PDF_Resources();

    [[nodiscard]] const S_PDF_Lex_Object* Dictionary() const { return m_dictionary; }
    [[nodiscard]] C_PDF_ObjectReader* Reader() const { return m_reader; }
    [[nodiscard]] C_PDF_ResourceManager* Manager() const { return m_manager; }

private:
    const S_PDF_Lex_Object* m_dictionary;
    C_PDF_ObjectReader* m_reader;
    C_PDF_ResourceManager* m_manager;
};
