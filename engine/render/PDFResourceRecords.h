#pragma once

// The records the resource manager caches. Colour spaces and fonts (the
// font record lives with the reader, PDFFontRecord.h) are kept as what was
// read of their dictionaries; converting colours and drawing glyphs builds
// on these records.

#include "engine/colour/PDFColorSpace.h"
#include "engine/reader/PDFFontRecord.h"
#include "engine/reader/PDFLexObject.h"
#include "engine/reader/PDFObjectId.h"
#include "engine/render/PDFDisplayList.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class C_PDF_ImageBitmap;
class C_PDF_Resources;

// A colour space as the resource caches keep it: where it came from and the
// parsed space that converts its colours (colour-space kinds and COLORREF in
// PDFColorSpaceKinds.h).
struct S_PDF_ColorSpaceEntry {
  int kind = PDF_CS_UNCLASSIFIED;
  S_PDF_ObjectId id;  // (-1, -1) for a direct definition or a built-in space
  // The family: the name itself, or the first element of an array definition.
  std::string family;
  std::unique_ptr<S_PDF_Lex_Object> definition;  // resolved; null for a built-in space
  std::unique_ptr<C_PDF_ColorSpace> space;       // null only for an entry never parsed

  // The colour of components (those not given are -1.0); black without a space.
  PDF_COLORREF GetRGB(double c0, double c1 = -1.0, double c2 = -1.0, double c3 = -1.0);
  PDF_COLORREF GetRGB(std::span<const double> components);
  PDF_COLORREF GetInitialColor();
  // One image sample to blue, green and red bytes; the last conversion is
  // remembered, so runs of equal samples convert once.
  void ConvertSample(uint8_t* blue, uint8_t* green, uint8_t* red, int s0, int s1, int s2, int s3, int bitsPerComponent);
  // Operands a colour of this space takes (1 without a space).
  [[nodiscard]] int GetComponentCount() const;

 private:
  std::array<int, 5> m_lastSample{-1, -1, -1, -1, -1};  // s0..s3 and bits
  std::array<uint8_t, 3> m_lastBgr{};
};

// The graphics-state parameter keys kept by S_PDF_ExtGStateEntry, in order.
inline constexpr std::array<std::string_view, 27> kPDFExtGStateKeys = {
    "Type", "LW", "LC",  "LJ", "ML", "D",  "RI", "OP", "op",    "OPM", "Font", "BG",  "BG2", "UCR",
    "UCR2", "TR", "TR2", "HT", "FL", "SM", "SA", "BM", "SMask", "CA",  "ca",   "AIS", "TK"};

// One graphics-state parameter dictionary; nothing is interpreted here.
struct S_PDF_ExtGStateEntry {
  S_PDF_ObjectId id;
  std::unique_ptr<S_PDF_Lex_Object> dictionary;  // resolved
  // Borrowed from dictionary, one per key of kPDFExtGStateKeys; null when absent.
  std::array<const S_PDF_Lex_Object*, kPDFExtGStateKeys.size()> values{};

  [[nodiscard]] const S_PDF_Lex_Object* Value(std::string_view key) const;
};

// An image or Form XObject, or an inline image.
class C_PDF_XObject {
 public:
  C_PDF_XObject();
  C_PDF_XObject(const C_PDF_XObject&) = delete;
  C_PDF_XObject& operator=(const C_PDF_XObject&) = delete;
  ~C_PDF_XObject();

  [[nodiscard]] bool IsForm() const { return subtype == "Form"; }
  [[nodiscard]] bool IsImage() const { return subtype == "Image"; }
  // A Form's own resources, or null: a Form without them uses the
  // resources of whatever draws it.
  [[nodiscard]] C_PDF_Resources* OwnResources() const { return ownedResources.get(); }
  // The image's samples as a 32-bit bitmap, reduced when reduce is set or
  // a side exceeds 6,600 samples; colour paints an image mask. Null when
  // the image has no samples or a size that cannot make a bitmap. Defined
  // with the renderer (PDFImageBitmap.cpp).
  [[nodiscard]] std::unique_ptr<C_PDF_ImageBitmap> CreateBitmap(bool reduce, uint32_t colour) const;

  S_PDF_ObjectId id;    // (-1, -1) for an inline image
  std::string subtype;  // "Image", "Form", ... ; empty for an inline image
  // Where it was first found (not owned); valid only while it is read, as
  // that dictionary may be released before the cached XObject.
  C_PDF_Resources* resources = nullptr;
  std::unique_ptr<C_PDF_Resources> ownedResources;  // a Form's own Resources
  std::vector<uint8_t> data;                        // image samples, or a Form's content text
  int dataLength = -1;                              // -1 until decoded
  std::unique_ptr<S_PDF_Lex_Object> dictionary;     // resolved
  // True once reading finished; an XObject whose reading failed stays in the
  // cache unread (so references to it stay valid) and draws nothing.
  bool complete = false;

  // Form XObjects.
  std::vector<S_PDF_DrawOp> formOps;
  std::array<double, 4> bbox{-1.0, -1.0, -1.0, -1.0};
  std::array<double, 6> matrix{1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
  const S_PDF_Lex_Object* bboxObj = nullptr;
  const S_PDF_Lex_Object* matrixObj = nullptr;
  const S_PDF_Lex_Object* resourcesObj = nullptr;
  const S_PDF_Lex_Object* refObj = nullptr;
  const S_PDF_Lex_Object* metadataObj = nullptr;
  const S_PDF_Lex_Object* pieceInfoObj = nullptr;

  // Images.
  S_PDF_ColorSpaceEntry* colorSpace = nullptr;  // not owned
  int width = -1;
  int height = -1;
  int bitsPerComponent = -1;
  bool decodeInverted = false;
  bool imageMask = false;
  const S_PDF_Lex_Object* subtypeObj = nullptr;
  const S_PDF_Lex_Object* widthObj = nullptr;
  const S_PDF_Lex_Object* heightObj = nullptr;
  const S_PDF_Lex_Object* colorSpaceObj = nullptr;
  const S_PDF_Lex_Object* bitsObj = nullptr;
  const S_PDF_Lex_Object* imageMaskObj = nullptr;
  const S_PDF_Lex_Object* decodeObj = nullptr;

  // The manager that read it: an image's samples are decoded through it when
  // first wanted, and again when they were given back to the image budget.
  C_PDF_ResourceManager* manager = nullptr;
  // Display-list bytes of formOps charged to the document's budget, given
  // back when the XObject goes.
  C_PDF_WorkBudget* budget = nullptr;
  int64_t chargedListBytes = 0;
  // Decoded sample bytes counted in the document's image budget, and when
  // the samples were last used (a tick of the manager).
  int64_t heldSampleBytes = 0;
  uint64_t lastUse = 0;
  bool samplesReleased = false;
  // The samples are not decoded yet: a job whose results use no picture of
  // the image never decodes it (dictionary holds the stream to decode).
  bool samplesPending = false;
};

// Drawing a Form or a Type 3 glyph nests; a Form whose resources reach itself
// must stop somewhere. Renderers stop descending at this depth.
inline constexpr int kPDFMaxFormNesting = 12;

// One font of the output-font table the writers name text runs by.
struct S_PDF_OutputFont {
  int id = 0;
  double size = 12.0;  // points
  int colour = 0;      // as the caller passed it
  uint8_t style = 0;
  std::string faceName;  // at most kMaxFaceName bytes
  static constexpr size_t kMaxFaceName = 63;
};
