/*
 * Turns the resource values of a PDF document into parsed entries and keeps them, so that an
 * object referenced from many places is normally parsed once. A look-up takes the object id of the
 * reference, searches the matching cache, and on a miss resolves the value, fills an entry and
 * adds it. The caches own the entries and callers hold plain pointers, so a rebuild by CheckMemory
 * ends the use of fonts, XObjects and graphics states fetched before it. Image samples have a
 * shorter life than their entry: they are decoded when wanted, charged to the document's work
 * budget, dropped least recently used first, and decoded again through EnsureSamples. A separate
 * table numbers the fonts of the output by face, size and colour.
 */
#include "engine/render/PDFResourceManager.h"

#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFInputSource.h"
#include "engine/reader/PDFObjectReader.h"
#include "engine/reader/PDFPageSource.h"
#include "engine/reader/PDFPageTree.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFMemoryProbe.h"
#include "engine/render/PDFResources.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The id a cache keys a value by: the referenced object, or none for a value
// written in place.
S_PDF_ObjectId CacheId(const S_PDF_Lex_Object* value) {
  if (value != nullptr && value->kind == PDF_KIND_REFERENCE && value->objNum >= 0) {
    return value->Id();
  }
  return {};
}

// A stream passes too, because it carries a dictionary in front of its data.
bool IsDictionary(const S_PDF_Lex_Object* value) {
  return value != nullptr && (value->kind == PDF_KIND_DICTIONARY || value->kind == PDF_KIND_STREAM);
}

// The name text of a value, empty when it is no name.
std::string_view NameOf(const S_PDF_Lex_Object* value) {
  return value != nullptr && value->kind == PDF_KIND_NAME ? value->Text() : std::string_view();
}

}  // namespace

// The family name falls back to DeviceGray for a kind other than RGB and CMYK, while the kind
// itself is stored as given, so pass just the three device kinds.
std::unique_ptr<S_PDF_ColorSpaceEntry> MakeDeviceColorSpace(int kind) {
  auto entry = std::make_unique<S_PDF_ColorSpaceEntry>();
  entry->kind = kind;
  entry->family = kind == PDF_CS_DEVICE_RGB ? "DeviceRGB" : kind == PDF_CS_DEVICE_CMYK ? "DeviceCMYK" : "DeviceGray";
  entry->space = std::make_unique<C_PDF_ColorSpace>(kind);
  return entry;
}

template <typename T>
T* C_PDF_ResourceManager::S_Cache<T>::Find(const S_PDF_ObjectId& id) const {
  // Values written in place have no object number to tell them apart, so they must miss here;
  // otherwise one could be answered with the entry of another.
  if (id.objNum < 0) {
    return nullptr;
  }
  auto it = byId.find(id);
  return it == byId.end() ? nullptr : it->second;
}

template <typename T>
T* C_PDF_ResourceManager::S_Cache<T>::Add(std::unique_ptr<T> entry) {
  // The pointer stays good after the move below and while the list grows, since the entry itself
  // lives on the heap. GetFont and GetXObject rely on this to go on filling an entry they have
  // already added.
  T* raw = entry.get();
  // An entry without a number is still owned by the cache but cannot be found again, so each
  // look-up of such a value builds a new one.
  if (raw->id.objNum >= 0) {
    byId.emplace(raw->id, raw);
  }
  entries.push_back(std::move(entry));
  return raw;
}

C_PDF_ResourceManager::C_PDF_ResourceManager(C_PDF_Document* document, C_PDF_ObjectReader* reader)
    : m_document(document),
      m_reader(reader),
      m_probe(std::make_unique<C_PDF_MemoryProbe>()),
      m_gray(MakeDeviceColorSpace(PDF_CS_DEVICE_GRAY)),
      m_rgb(MakeDeviceColorSpace(PDF_CS_DEVICE_RGB)),
      m_cmyk(MakeDeviceColorSpace(PDF_CS_DEVICE_CMYK)) {
  // Colour conversion draws pseudo-random numbers (dithering); a fixed seed
  // keeps results repeatable from run to run.
  std::srand(22345);
}

C_PDF_ResourceManager::~C_PDF_ResourceManager() = default;

std::unique_ptr<I_PDF_ResourceOwner> MakeResourceManager(C_PDF_Document& document, C_PDF_ObjectReader& reader) {
  return std::make_unique<C_PDF_ResourceManager>(&document, &reader);
}

// The cast gives null when the document has no resource owner or one of another class, so the
// result needs a check.
C_PDF_ResourceManager* ResourceManagerOf(const C_PDF_Document& document) {
  return dynamic_cast<C_PDF_ResourceManager*>(document.ResourceOwner());
}

// The caller owns the view. Its deleter travels with it, so a holder can destroy it without seeing
// the definition of C_PDF_Resources.
PDF_ResourceView C_PDF_ResourceManager::MakeView(const S_PDF_Lex_Object* resources) {
  return PDF_ResourceView(new C_PDF_Resources(resources, m_reader, this),
                          S_PDF_ResourceViewDeleter{[](C_PDF_Resources* view) { delete view; }});
}

void C_PDF_ResourceManager::SetMemoryProbe(std::unique_ptr<C_PDF_MemoryProbe> probe) {
  // A null probe is ignored and the present one kept, because CheckMemory uses the probe without
  // testing it.
  if (probe != nullptr) {
    m_probe = std::move(probe);
  }
}

// Returns true when the caches were emptied; pointers from GetFont, GetXObject and GetExtGState
// must then be fetched again. Colour spaces and the output font table are not part of a rebuild.
bool C_PDF_ResourceManager::CheckMemory(bool force) {
  // A forced rebuild does not depend on the load: the probe is read only
  // when it decides.
  if (!force) {
    m_probe->Refresh();
    // A load exactly at the limit still passes; the rebuild starts above it.
    if (m_probe->MemoryLoad() <= kMemoryLoadLimit) {
      return false;
    }
  }
  // The pages' dictionaries point into the caches: they go first.
  if (m_document != nullptr && m_document->PageTree() != nullptr) {
    m_document->PageTree()->ReleaseResources();
  }
  m_xObjects.Clear();
  m_fonts.Clear();
  m_extGStates.Clear();
  ++m_rebuilds;
  return true;
}

S_PDF_ColorSpaceEntry* C_PDF_ResourceManager::GetColorSpace(C_PDF_Resources* resources, const S_PDF_Lex_Object* value) {
  if (value == nullptr) {
    return m_gray.get();
  }
  if (value->kind == PDF_KIND_NAME) {
    const std::string_view name = value->Text();
    // The short names G, RGB and CMYK are the forms inline images may use. Device names are
    // settled before the resources are asked.
    if (name == "G" || name == "DeviceGray") {
      return m_gray.get();
    }
    if (name == "RGB" || name == "DeviceRGB") {
      return m_rgb.get();
    }
    if (name == "CMYK" || name == "DeviceCMYK") {
      return m_cmyk.get();
    }
    // Without resources a name cannot be looked up, so it counts as gray.
    return resources == nullptr ? m_gray.get() : resources->FindColorSpace(name);
  }
  const S_PDF_ObjectId id = CacheId(value);
  if (S_PDF_ColorSpaceEntry* cached = m_colorSpaces.Find(id)) {
    return cached;
  }
  auto entry = std::make_unique<S_PDF_ColorSpaceEntry>();
  entry->id = id;
  entry->definition = m_reader->Resolve(value);
  const S_PDF_Lex_Object* definition = entry->definition.get();
  // The family of an array is its first element: [/ICCBased 12 0 R] gives ICCBased, and a plain
  // name gives itself. Parsing below still gets the whole definition.
  if (definition->kind == PDF_KIND_ARRAY && definition->first != nullptr) {
    definition = definition->first.get();
  }
  entry->family = std::string(NameOf(definition));
  entry->space = C_PDF_ColorSpace::Parse(m_reader, entry->definition.get());
  // A definition that cannot be parsed is drawn as gray. Its entry is dropped rather than cached,
  // so the next request parses it again.
  if (entry->space == nullptr) {
    return m_gray.get();
  }
  entry->kind = entry->space->Kind();
  return m_colorSpaces.Add(std::move(entry));
}

S_PDF_ExtGStateEntry* C_PDF_ResourceManager::GetExtGState(const S_PDF_Dict_Pair& pair) {
  const S_PDF_ObjectId id = CacheId(pair.value.get());
  if (S_PDF_ExtGStateEntry* cached = m_extGStates.Find(id)) {
    return cached;
  }
  auto entry = std::make_unique<S_PDF_ExtGStateEntry>();
  entry->id = id;
  entry->dictionary = m_reader->Resolve(pair.value.get());
  // The null result is not cached either; callers must be ready for it.
  if (!IsDictionary(entry->dictionary.get())) {
    return nullptr;
  }
  for (size_t k = 0; k < kPDFExtGStateKeys.size(); ++k) {
    // Slot k belongs to key k of kPDFExtGStateKeys. The pointers lead into the entry's own
    // dictionary, so they live no longer than the entry.
    entry->values[k] = entry->dictionary->Find(kPDFExtGStateKeys[k]);
  }
  return m_extGStates.Add(std::move(entry));
}

C_PDF_Font* C_PDF_ResourceManager::GetFont(C_PDF_Resources* resources, const S_PDF_Dict_Pair& pair) {
  (void)resources;
  const S_PDF_ObjectId id = CacheId(pair.value.get());
  if (C_PDF_Font* cached = m_fonts.Find(id)) {
    return cached;
  }
  auto font = std::make_unique<C_PDF_Font>();
  font->id = id;
  font->dictionary = m_reader->Resolve(pair.value.get());
  if (!IsDictionary(font->dictionary.get())) {
    return nullptr;
  }
  // This reference outlives the move of the font into the cache, because just the owning pointer
  // changes hands.
  const S_PDF_Lex_Object& dictionary = *font->dictionary;
  {
    C_PDF_ResolvedView subtype = m_reader->View(dictionary.Find("Subtype"));
    font->subtype = std::string(NameOf(subtype.get()));
    C_PDF_ResolvedView baseFont = m_reader->View(dictionary.Find("BaseFont"));
    font->baseFont = std::string(NameOf(baseFont.get()));
  }
  font->isType3 = font->subtype == "Type3";
  // Entered before its resources are read: a Type 3 font whose resources
  // name the font itself finds this entry instead of reading it again.
  C_PDF_Font* raw = m_fonts.Add(std::move(font));
  if (raw->isType3) {
    // Type 3 glyphs are content streams that can name resources, which is why this kind of font
    // gets a view of its own.
    if (const S_PDF_Lex_Object* own = dictionary.Find("Resources")) {
      raw->resources = MakeView(own);
    }
  }
  return raw;
}

C_PDF_XObject* C_PDF_ResourceManager::GetXObject(C_PDF_Resources* resources, const S_PDF_Dict_Pair& pair) {
  const S_PDF_ObjectId id = CacheId(pair.value.get());
  if (C_PDF_XObject* cached = m_xObjects.Find(id)) {
    return cached;
  }
  auto created = std::make_unique<C_PDF_XObject>();
  created->id = id;
  created->manager = this;
  created->budget = m_document != nullptr ? &m_document->Budget() : nullptr;
  // These are the resources of the first requester. They resolve an image's colour space name and
  // serve a Form without Resources of its own; a later hit in the cache does not replace them.
  created->resources = resources;
  created->dictionary = m_reader->Resolve(pair.value.get());
  // Entered before anything else is read: a Form whose resources reach the
  // Form itself finds this entry rather than reading it again. Should
  // reading fail, the entry stays as an unread XObject that draws nothing.
  C_PDF_XObject& xObject = *m_xObjects.Add(std::move(created));
  const S_PDF_Lex_Object& dictionary = *xObject.dictionary;
  xObject.subtypeObj = dictionary.Find("Subtype");
  C_PDF_ResolvedView subtype = m_reader->View(xObject.subtypeObj);
  if (!subtype) {
    throw C_PDF_Exception(PDF_ERR_DAMAGED_FILE);
  }
  xObject.subtype = std::string(NameOf(subtype.get()));
  if (xObject.subtype == "Image") {
    ReadImage(xObject);
  } else if (xObject.subtype == "Form") {
    ReadForm(xObject);
  }
  // Set last, so an entry whose reading threw, or one met again while its own content is still
  // being read, does not yet carry the mark. Subtypes other than Image and Form get here with
  // nothing read.
  xObject.complete = true;
  return &xObject;
}

void C_PDF_ResourceManager::DecodeInto(C_PDF_XObject& xObject) {
  xObject.dataLength = m_reader->DecodeStream(xObject.data, xObject.dictionary.get());
}

void C_PDF_ResourceManager::HoldSamples(C_PDF_XObject& image) {
  image.lastUse = ++m_useTick;
  if (image.budget == nullptr) {
    return;
  }
  C_PDF_WorkBudget& budget = *image.budget;
  // The capacity is charged, not the size, since that is the memory the buffer really takes.
  image.heldSampleBytes = static_cast<int64_t>(image.data.capacity());
  budget.heldImageBytes += image.heldSampleBytes;
  ++budget.imageDecodes;
  // With a limit of 100, 80 held and 30 arriving, the total of 110 makes older images give way.
  // The new image is spared because its caller is about to use it, so a single image of 150 stays
  // and the total remains above the limit.
  if (budget.heldImageBytes > budget.Limits().imageBytes) {
    ReleaseSamples(&image);
  }
  // The peak is taken after the release, so the brief excess before it does not count.
  budget.peakImageBytes = std::max(budget.peakImageBytes, budget.heldImageBytes);
}

// Frees samples from the least recently used image on and stops once the total fits. With a limit
// of 100 and images of 40, 40 and a kept 30, dropping the oldest leaves 70 and the second stays.
// Candidates come from the XObject cache alone.
void C_PDF_ResourceManager::ReleaseSamples(const C_PDF_XObject* keep) {
  std::vector<C_PDF_XObject*> held;
  for (const auto& entry : m_xObjects.entries) {
    if (entry.get() != keep && entry->heldSampleBytes > 0 && entry->budget != nullptr) {
      held.push_back(entry.get());
    }
  }
  std::sort(held.begin(), held.end(),
            [](const C_PDF_XObject* a, const C_PDF_XObject* b) { return a->lastUse < b->lastUse; });
  for (C_PDF_XObject* image : held) {
    C_PDF_WorkBudget& budget = *image->budget;
    if (budget.heldImageBytes <= budget.Limits().imageBytes) {
      break;
    }
    // Swapping with an empty vector gives the memory back, which clear would not do. The data
    // length is left as it was, for EnsureSamples to compare with.
    std::vector<uint8_t>().swap(image->data);
    budget.heldImageBytes -= image->heldSampleBytes;
    image->heldSampleBytes = 0;
    image->samplesReleased = true;
  }
}

// Call this before reading an image's samples. They may be not yet decoded, present, or released;
// the present case just renews the time of last use, so that the image is released later than idle
// ones.
void C_PDF_ResourceManager::EnsureSamples(C_PDF_XObject& image) {
  if (image.samplesPending) {
    DecodeSamples(image);
    return;
  }
  if (!image.samplesReleased) {
    image.lastUse = ++m_useTick;
    return;
  }
  image.samplesReleased = false;
  const int length = image.dataLength;
  DecodeInto(image);
  if (image.dataLength != length) {
    // The stream decodes as it did the first time; anything else draws nothing.
    image.data.clear();
    image.dataLength = -1;
  }
  // Charged even after a mismatch, because clear keeps the buffer's capacity.
  HoldSamples(image);
}

void C_PDF_ResourceManager::ReadImage(C_PDF_XObject& xObject) {
  const S_PDF_Lex_Object& dictionary = *xObject.dictionary;
  xObject.widthObj = dictionary.Find("Width");
  xObject.heightObj = dictionary.Find("Height");
  xObject.imageMaskObj = dictionary.Find("ImageMask");
  xObject.decodeObj = dictionary.Find("Decode");
  xObject.bitsObj = dictionary.Find("BitsPerComponent");
  xObject.colorSpaceObj = dictionary.Find("ColorSpace");
  {
    C_PDF_ResolvedView width = m_reader->View(xObject.widthObj);
    // A missing width, height or bit depth is recorded as -1, which tells it apart from a written
    // 0.
    xObject.width = width ? width->GetInt() : -1;
    C_PDF_ResolvedView height = m_reader->View(xObject.heightObj);
    xObject.height = height ? height->GetInt() : -1;
    C_PDF_ResolvedView decode = m_reader->View(xObject.decodeObj);
    // The first element decides: [1 0] is inverted, [0 1] is not. The test is on its text, so 1.0
    // counts like 1.
    xObject.decodeInverted =
        decode.IsKind(PDF_KIND_ARRAY) && decode->first != nullptr && decode->first->Text().starts_with("1");
  }
  C_PDF_ResolvedView mask = m_reader->View(xObject.imageMaskObj);
  if (mask && mask->Text() == "true") {
    // A mask has one bit per sample by definition, so its own BitsPerComponent and ColorSpace are
    // not consulted.
    xObject.bitsPerComponent = 1;
    xObject.colorSpace = m_gray.get();
    xObject.imageMask = true;
  } else {
    C_PDF_ResolvedView bits = m_reader->View(xObject.bitsObj);
    xObject.bitsPerComponent = bits ? bits->GetInt() : -1;
    // Without a ColorSpace this gives gray, which DecodeSamples may replace once the codestream is
    // known.
    xObject.colorSpace = GetColorSpace(xObject.resources, xObject.colorSpaceObj);
  }
  // Decoding waits until the samples are wanted; a stream that would be
  // refused is refused now, as it always was.
  bool deferred = false;
  try {
    deferred = xObject.dictionary->kind == PDF_KIND_STREAM && m_reader->CanDecode(*xObject.dictionary);
  } catch (const C_PDF_Exception&) {
    deferred = false;
  }
  xObject.samplesPending = true;
  if (!deferred) {
    DecodeSamples(xObject);
  }
}

// Takes over the stream as the dictionary of an image built by the caller. The image is not
// entered in the cache here, so its owner must keep it alive.
void C_PDF_ResourceManager::DeferSamples(C_PDF_XObject& image, std::unique_ptr<S_PDF_Lex_Object> stream) {
  image.manager = this;
  image.dictionary = std::move(stream);
  image.samplesPending = true;
  if (!m_reader->CanDecode(*image.dictionary)) {
    DecodeSamples(image);
  }
}

void C_PDF_ResourceManager::DecodeSamples(C_PDF_XObject& xObject) {
  // Cleared before decoding, so a decode that throws is not tried again by the next EnsureSamples.
  xObject.samplesPending = false;
  DecodeInto(xObject);
  // An inline image (no subtype) takes nothing from a codestream.
  if (!xObject.subtype.empty() && !xObject.imageMask &&
      (xObject.colorSpaceObj == nullptr || xObject.bitsObj == nullptr)) {
    // A JPXDecode image may leave both to its codestream.
    const C_PDF_ObjectReader::S_JpxSamples jpx = m_reader->LastJpxSamples();
    if (xObject.colorSpaceObj == nullptr && jpx.components > 0) {
      // One component means gray, three RGB, four CMYK. Another count, such as 2, leaves the space
      // chosen before.
      xObject.colorSpace = jpx.components == 1   ? m_gray.get()
                           : jpx.components == 3 ? m_rgb.get()
                           : jpx.components == 4 ? m_cmyk.get()
                                                 : xObject.colorSpace;
    }
    if (xObject.bitsObj == nullptr && jpx.precision > 0) {
      xObject.bitsPerComponent = jpx.precision;
    }
  }
  HoldSamples(xObject);
}

void C_PDF_ResourceManager::ReadForm(C_PDF_XObject& xObject) {
  const S_PDF_Lex_Object& dictionary = *xObject.dictionary;
  xObject.bboxObj = dictionary.Find("BBox");
  xObject.matrixObj = dictionary.Find("Matrix");
  xObject.resourcesObj = dictionary.Find("Resources");
  xObject.refObj = dictionary.Find("Ref");
  xObject.metadataObj = dictionary.Find("Metadata");
  xObject.pieceInfoObj = dictionary.Find("PieceInfo");
  if (xObject.resourcesObj != nullptr) {
    xObject.ownedResources = std::make_unique<C_PDF_Resources>(xObject.resourcesObj, m_reader, this);
  }
  // Just the three keys together are refused, and that before the content is decoded; one or two
  // of them pass.
  if (xObject.refObj != nullptr && xObject.metadataObj != nullptr && xObject.pieceInfoObj != nullptr) {
    ThrowFatalInternalError(6);
  }
  // Reads up to count numbers of an array value into out.
  auto readNumbers = [this](const S_PDF_Lex_Object* value, double* out, size_t count) {
    // Numbers not supplied keep the defaults in out: a Matrix of four elements sets the first four
    // and leaves the last two. Surplus elements are ignored, and a value that is no array changes
    // nothing.
    C_PDF_ResolvedView array = m_reader->View(value);
    if (!array.IsKind(PDF_KIND_ARRAY)) {
      return;
    }
    size_t k = 0;
    for (const S_PDF_Lex_Object* element = array->first.get(); element != nullptr && k < count;
         element = element->next.get()) {
      C_PDF_ResolvedView number = m_reader->View(element);
      // An element that does not resolve becomes 0 instead of being skipped, so the ones after it
      // keep their places.
      out[k++] = number ? number->GetNumber() : 0.0;
    }
  };
  readNumbers(xObject.bboxObj, xObject.bbox.data(), xObject.bbox.size());
  readNumbers(xObject.matrixObj, xObject.matrix.data(), xObject.matrix.size());
  DecodeInto(xObject);
  // A Form with empty or undecodable content keeps an empty operation list and so draws nothing.
  if (xObject.dataLength <= 0 || m_document == nullptr) {
    return;
  }
  C_PDF_Creator creator(m_document);
  std::unique_ptr<S_PDF_DisplayList> list = creator.InterpretContent(
      std::string_view(reinterpret_cast<const char*>(xObject.data.data()), xObject.data.size()),
      xObject.ownedResources ? xObject.ownedResources.get() : xObject.resources);
  xObject.formOps = std::move(list->ops);
  // The operations' charge goes with them.
  xObject.chargedListBytes = list->chargedBytes;
  list->chargedBytes = 0;
}

// Gives equal combinations of face, size and colour the same id. Type 3 fonts count as size 8, and
// a size below 1 takes that of the previous call: 12 followed by 0.5 yields 12 twice.
int C_PDF_ResourceManager::GetOutputFontId(const C_PDF_Font* font, double size, int colour) {
  if (font != nullptr && font->isType3) {
    size = 8.0;
  } else if (size < 1.0) {
    size = m_lastOutputSize;
  }
  m_lastOutputSize = size;
  std::string_view face = font != nullptr && font->exactMapping ? std::string_view(font->windowsFaceName)
                                                                : std::string_view("Times New Roman");
  // Shortened before the search, since the table stores shortened names; a long face would
  // otherwise miss its entry and get a new id at each call.
  face = face.substr(0, S_PDF_OutputFont::kMaxFaceName);
  constexpr uint8_t style = 0;
  for (const S_PDF_OutputFont& entry : m_outputFonts) {
    if (entry.size == size && entry.colour == colour && entry.style == style && entry.faceName == face) {
      return entry.id;
    }
  }
  S_PDF_OutputFont& entry = m_outputFonts.emplace_back();
  entry.id = ++m_lastOutputId;
  entry.size = size;
  entry.colour = colour;
  entry.style = style;
  entry.faceName = std::string(face);
  return entry.id;
}

// Returns null for an id that GetOutputFontId has not handed out.
const S_PDF_OutputFont* C_PDF_ResourceManager::FindOutputFont(int id) const {
  for (const S_PDF_OutputFont& entry : m_outputFonts) {
    if (entry.id == id) {
      return &entry;
    }
  }
  return nullptr;
}
