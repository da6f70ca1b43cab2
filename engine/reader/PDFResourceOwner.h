#pragma once

#include <cstdint>
#include <memory>

class C_PDF_Document;
class C_PDF_ObjectReader;
class C_PDF_Resources;
struct S_PDF_Lex_Object;

// The reader keeps the resource views of its pages, but what a view holds,
// and the caches behind it, belong to the layer that draws pages. That layer
// makes them through this interface; a document opened without an owner
// (reading only) gives its pages no views.

// Destroys a view through the layer that made it.
struct S_PDF_ResourceViewDeleter {
  void (*destroy)(C_PDF_Resources*) = nullptr;
  void operator()(C_PDF_Resources* view) const { destroy(view); }
};
using PDF_ResourceView = std::unique_ptr<C_PDF_Resources, S_PDF_ResourceViewDeleter>;

class I_PDF_ResourceOwner {
 public:
  virtual ~I_PDF_ResourceOwner() = default;
  // A view of a Resources value (a dictionary or a reference to one).
  [[nodiscard]] virtual PDF_ResourceView MakeView(const S_PDF_Lex_Object* resources) = 0;
  // When memory runs short, or when forced, empties the caches and releases
  // every page's view. True when it did.
  virtual bool CheckMemory(bool force) = 0;
  // How often the caches were emptied: whoever keeps something made from a
  // cached record drops it when this changes.
  [[nodiscard]] virtual uint64_t Rebuilds() const = 0;
};

// Makes the owner of a document's resources once its object reader exists.
using PDF_ResourceOwnerMaker = std::unique_ptr<I_PDF_ResourceOwner> (*)(C_PDF_Document& document,
                                                                        C_PDF_ObjectReader& reader);
