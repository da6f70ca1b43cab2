#pragma once

#include "engine/reader/PDFObjectId.h"
#include "engine/reader/PDFResourceOwner.h"
#include "engine/render/PDFResourceRecords.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class C_PDF_Document;
class C_PDF_MemoryProbe;
class C_PDF_ObjectReader;
class C_PDF_Resources;
struct S_PDF_Dict_Pair;
struct S_PDF_Lex_Object;

// The per-document owner of the resource caches (fonts, XObjects, colour
// spaces, graphics-state parameter sets) and of the output-font table. Each
// resource read from an indirect object is read once and shared by every
// resource dictionary that names it; one written in place (no object number)
// is read again each time it is met. Caches never drop single entries: when
// memory runs short the font, XObject and graphics-state caches are emptied
// as a whole, together with the pages' resource dictionaries that point into
// them.
class C_PDF_ResourceManager final : public I_PDF_ResourceOwner {
 public:
  // Memory load (per cent) above which CheckMemory rebuilds the caches.
  static constexpr unsigned kMemoryLoadLimit = 80;
  // Resource dictionaries of Forms and Type 3 fonts nested deeper than this
  // (each naming the next) are left empty rather than read.
  static constexpr int kMaxResourceNesting = 16;

  C_PDF_ResourceManager(C_PDF_Document* document, C_PDF_ObjectReader* reader);
  C_PDF_ResourceManager(const C_PDF_ResourceManager&) = delete;
  C_PDF_ResourceManager& operator=(const C_PDF_ResourceManager&) = delete;
  ~C_PDF_ResourceManager() override;

  // Unless forced, refreshes the memory probe; when the load is above
  // kMemoryLoadLimit, or when forced, empties the font, XObject and graphics-state caches and
  // releases every page's resource dictionary. True when it rebuilt.
  bool CheckMemory(bool force) override;
  // A view of a page's or the tree root's Resources over these caches.
  [[nodiscard]] PDF_ResourceView MakeView(const S_PDF_Lex_Object* resources) override;
  [[nodiscard]] uint64_t Rebuilds() const override { return m_rebuilds; }
  // Replaces the memory probe (tests point one at a prepared tree).
  void SetMemoryProbe(std::unique_ptr<C_PDF_MemoryProbe> probe);

  // The colour space a value names: the built-in spaces for their names
  // ("G"/"DeviceGray", "RGB"/"DeviceRGB", "CMYK"/"DeviceCMYK"), another name
  // through resources (gray without resources or when not found there), and
  // an array, dictionary or reference read into the colour-space cache.
  // A null value gives gray.
  S_PDF_ColorSpaceEntry* GetColorSpace(C_PDF_Resources* resources, const S_PDF_Lex_Object* value);
  // The cached resource for one dictionary entry, read on first use; null
  // when the value is not a dictionary. Throw C_PDF_Exception as reading does.
  S_PDF_ExtGStateEntry* GetExtGState(const S_PDF_Dict_Pair& pair);
  C_PDF_Font* GetFont(C_PDF_Resources* resources, const S_PDF_Dict_Pair& pair);
  // Throws C_PDF_Exception(PDF_ERR_DAMAGED_FILE) for an XObject without
  // Subtype, internal error 6 for a Form with Ref, Metadata and PieceInfo.
  C_PDF_XObject* GetXObject(C_PDF_Resources* resources, const S_PDF_Dict_Pair& pair);

  // Makes an image's samples available: decoded on first use, or again
  // after the image budget took them back; marks them as just used.
  void EnsureSamples(C_PDF_XObject& image);
  // An inline image whose data (stream, from C_PDF_ObjectReader::InlineStream)
  // is decoded when its samples are first wanted; data with a filter that
  // cannot be decoded is refused at once (C_PDF_Exception).
  void DeferSamples(C_PDF_XObject& image, std::unique_ptr<S_PDF_Lex_Object> stream);

  // The output-font id for a font at a size and colour; equal arguments give
  // the same id. Type 3 fonts are named at 8 points; a size below 1 repeats
  // the last size asked for. Ids start at 2.
  int GetOutputFontId(const C_PDF_Font* font, double size, int colour);
  [[nodiscard]] const S_PDF_OutputFont* FindOutputFont(int id) const;

  [[nodiscard]] S_PDF_ColorSpaceEntry* Gray() const { return m_gray.get(); }
  [[nodiscard]] S_PDF_ColorSpaceEntry* Rgb() const { return m_rgb.get(); }
  [[nodiscard]] S_PDF_ColorSpaceEntry* Cmyk() const { return m_cmyk.get(); }

  [[nodiscard]] C_PDF_Document* Document() const { return m_document; }
  [[nodiscard]] C_PDF_ObjectReader* Reader() const { return m_reader; }

  // Cache sizes, for diagnostics.
  [[nodiscard]] size_t FontCount() const { return m_fonts.size(); }
  [[nodiscard]] size_t XObjectCount() const { return m_xObjects.size(); }
  [[nodiscard]] size_t ColorSpaceCount() const { return m_colorSpaces.size(); }
  [[nodiscard]] size_t ExtGStateCount() const { return m_extGStates.size(); }

  // How deep resource dictionaries are being built inside each other now.
  [[nodiscard]] int ResourceNesting() const { return m_resourceNesting; }
  // Counts one level of nesting for as long as it lives.
  class NestingGuard {
   public:
    explicit NestingGuard(C_PDF_ResourceManager* manager) : m_manager(manager) {
      if (m_manager != nullptr) {
        ++m_manager->m_resourceNesting;
      }
    }
    ~NestingGuard() {
      if (m_manager != nullptr) {
        --m_manager->m_resourceNesting;
      }
    }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

   private:
    C_PDF_ResourceManager* m_manager;
  };

 private:
  template <typename T>
  struct S_Cache {
    std::vector<std::unique_ptr<T>> entries;
    PDF_ObjectIdMap<T*> byId;
    [[nodiscard]] size_t size() const { return entries.size(); }
    T* Find(const S_PDF_ObjectId& id) const;
    T* Add(std::unique_ptr<T> entry);
    void Clear() {
      byId.clear();
      entries.clear();
    }
  };

  void ReadImage(C_PDF_XObject& xObject);
  void ReadForm(C_PDF_XObject& xObject);
  void DecodeInto(C_PDF_XObject& xObject);
  // Decodes the samples (an image's codestream may name its colour space
  // and depth) and holds them in the image budget.
  void DecodeSamples(C_PDF_XObject& xObject);
  // Counts an image's decoded samples in the document's image budget; past
  // it, the least recently used other images give theirs back.
  void HoldSamples(C_PDF_XObject& image);
  void ReleaseSamples(const C_PDF_XObject* keep);

  C_PDF_Document* m_document;
  C_PDF_ObjectReader* m_reader;
  std::unique_ptr<C_PDF_MemoryProbe> m_probe;
  std::unique_ptr<S_PDF_ColorSpaceEntry> m_gray;
  std::unique_ptr<S_PDF_ColorSpaceEntry> m_rgb;
  std::unique_ptr<S_PDF_ColorSpaceEntry> m_cmyk;
  S_Cache<S_PDF_ColorSpaceEntry> m_colorSpaces;
  S_Cache<S_PDF_ExtGStateEntry> m_extGStates;
  S_Cache<C_PDF_Font> m_fonts;
  uint64_t m_rebuilds = 0;
  S_Cache<C_PDF_XObject> m_xObjects;
  std::vector<S_PDF_OutputFont> m_outputFonts;
  double m_lastOutputSize = 12.0;
  int m_lastOutputId = 1;
  int m_resourceNesting = 0;
  uint64_t m_useTick = 0;
};

// A built-in device colour space of the given kind.
[[nodiscard]] std::unique_ptr<S_PDF_ColorSpaceEntry> MakeDeviceColorSpace(int kind);

// Makes the resource manager of a document opened for drawing: hand it to
// C_PDF_Document.
std::unique_ptr<I_PDF_ResourceOwner> MakeResourceManager(C_PDF_Document& document, C_PDF_ObjectReader& reader);
// The resource manager of a document opened with MakeResourceManager, or null.
[[nodiscard]] C_PDF_ResourceManager* ResourceManagerOf(const C_PDF_Document& document);
