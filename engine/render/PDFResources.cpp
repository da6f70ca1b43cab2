/*
 * Turns a resource dictionary into a flat list of named, typed pointers and answers lookups on it.
 * Construction resolves the dictionary and asks the manager for its fonts, XObjects, colour spaces
 * and graphics states; the manager's caches own the results, so the entries are borrowed and must
 * not be used once those caches are emptied. Lookups try this list first and may then go one level
 * into the resources of its Forms and fonts.
 */
#include "engine/render/PDFResources.h"

#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFLexObject.h"
#include "engine/reader/PDFObjectReader.h"
#include "engine/render/PDFResourceManager.h"

namespace {

// Calls add for every pair of the sub-dictionary key of a resource dictionary.
template <typename Add>
void ForEachPair(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object& dictionary, std::string_view key, Add add) {
  const S_PDF_Lex_Object* value = dictionary.Find(key);
  if (value == nullptr) {
    return;
  }
  C_PDF_ResolvedView sub = reader->View(value);
  if (!sub || (sub->kind != PDF_KIND_DICTIONARY && sub->kind != PDF_KIND_STREAM)) {
    return;
  }
  for (const S_PDF_Dict_Pair* pair = sub->firstPair.get(); pair != nullptr; pair = pair->next.get()) {
    if (pair->key != nullptr && pair->value != nullptr) {
      add(*pair);
    }
  }
}

}  // namespace

C_PDF_Resources::C_PDF_Resources(const S_PDF_Lex_Object* dictionary, C_PDF_ObjectReader* reader,
                                 C_PDF_ResourceManager* manager)
    : m_dictionary(dictionary), m_reader(reader), m_manager(manager) {
  if (dictionary == nullptr || reader == nullptr || manager == nullptr) {
    return;
  }
  // Counted before the test and held until the constructor ends, even by an exception, so
  // dictionaries built while the entries below are read count as deeper. The outermost is level 1;
  // level 16 is still read and level 17 stays empty.
  C_PDF_ResourceManager::NestingGuard nesting(manager);
  if (manager->ResourceNesting() > C_PDF_ResourceManager::kMaxResourceNesting) {
    TraceMessage("resource dictionaries nested too deeply; left empty");
    return;
  }
  C_PDF_ResolvedView resolved = reader->View(dictionary);
  if (!resolved.IsKind(PDF_KIND_DICTIONARY) && !resolved.IsKind(PDF_KIND_STREAM)) {
    return;
  }
  const S_PDF_Lex_Object& dict = *resolved;
  // The manager receives this object while it is still being filled, so a lookup made through it
  // during reading meets only the entries added so far.
  ForEachPair(reader, dict, "Font",
              [&](const S_PDF_Dict_Pair& pair) { Add(pair.key->Text(), E_Kind::Font, manager->GetFont(this, pair)); });
  ForEachPair(reader, dict, "XObject", [&](const S_PDF_Dict_Pair& pair) {
    Add(pair.key->Text(), E_Kind::XObject, manager->GetXObject(this, pair));
  });
  ForEachPair(reader, dict, "ColorSpace", [&](const S_PDF_Dict_Pair& pair) {
    Add(pair.key->Text(), E_Kind::ColorSpace, manager->GetColorSpace(this, pair.value.get()));
  });
  ForEachPair(reader, dict, "ExtGState", [&](const S_PDF_Dict_Pair& pair) {
    Add(pair.key->Text(), E_Kind::ExtGState, manager->GetExtGState(pair));
  });
}

C_PDF_Resources::~C_PDF_Resources() = default;

// The pointer loses its type here, so kind must name the type it had: the lookups cast back by
// kind alone. Nulls are dropped, which lets a null from Find mean "not found".
void C_PDF_Resources::Add(std::string_view name, E_Kind kind, void* resource) {
  if (resource == nullptr) {
    return;
  }
  m_entries.push_back({std::string(name.substr(0, kMaxNameLength)), kind, resource});
}

// Kind is compared with the name, so a font and an XObject may share one; among duplicates the
// first added wins. Nested searches pass noRecurse as true, which keeps the descent to one level
// and ends it even where Forms refer to each other.
void* C_PDF_Resources::Find(std::string_view name, E_Kind kind, bool noRecurse) const {
  // Names are stored cut, so a long name compares by its stored part.
  const std::string_view key = name.substr(0, kMaxNameLength);
  for (const S_Entry& entry : m_entries) {
    if (entry.kind == kind && entry.name == key) {
      return entry.resource;
    }
  }
  if (noRecurse) {
    return nullptr;
  }
  for (const S_Entry& entry : m_entries) {
    if (entry.kind != E_Kind::XObject) {
      continue;
    }
    const auto* xObject = static_cast<const C_PDF_XObject*>(entry.resource);
    const C_PDF_Resources* nested = xObject->ownedResources.get();
    if (nested != nullptr && nested != this) {
      if (void* found = nested->Find(name, kind, true)) {
        return found;
      }
    }
  }
  for (const S_Entry& entry : m_entries) {
    if (entry.kind != E_Kind::Font) {
      continue;
    }
    const C_PDF_Resources* nested = static_cast<const C_PDF_Font*>(entry.resource)->resources.get();
    if (nested != nullptr && nested != this) {
      if (void* found = nested->Find(name, kind, true)) {
        return found;
      }
    }
  }
  return nullptr;
}

void* C_PDF_Resources::FindOrLog(std::string_view name, E_Kind kind) const {
  void* found = Find(name, kind, false);
  if (found == nullptr) {
    // One stray name must not end the page: the caller skips the
    // operation, and the log keeps the fault.
    WriteEngineError("Error:InternalError=" + FatalInternalErrorText(16));
  }
  return found;
}

C_PDF_Font* C_PDF_Resources::FindFont(std::string_view name) const {
  return static_cast<C_PDF_Font*>(FindOrLog(name, E_Kind::Font));
}

C_PDF_XObject* C_PDF_Resources::FindXObject(std::string_view name) const {
  return static_cast<C_PDF_XObject*>(FindOrLog(name, E_Kind::XObject));
}

S_PDF_ExtGStateEntry* C_PDF_Resources::FindExtGState(std::string_view name) const {
  return static_cast<S_PDF_ExtGStateEntry*>(FindOrLog(name, E_Kind::ExtGState));
}

// Built-in names are tested first, so an entry called "RGB" cannot replace the device space. Other
// names are sought in this list only, and a miss gives gray without a log line; null comes back
// only when there is no manager.
S_PDF_ColorSpaceEntry* C_PDF_Resources::FindColorSpace(std::string_view name) const {
  if (m_manager == nullptr) {
    return nullptr;
  }
  if (name == "DeviceGray" || name == "G" || name == "Pattern") {
    return m_manager->Gray();
  }
  if (name == "DeviceRGB" || name == "RGB") {
    return m_manager->Rgb();
  }
  if (name == "DeviceCMYK" || name == "CMYK") {
    return m_manager->Cmyk();
  }
  if (void* found = Find(name, E_Kind::ColorSpace, true)) {
    return static_cast<S_PDF_ColorSpaceEntry*>(found);
  }
  return m_manager->Gray();
}
