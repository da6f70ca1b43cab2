#include "engine/reader/PDFPageTree.h"

#include "engine/reader/PDFException.h"
#include "engine/reader/PDFObjectReader.h"
#include "engine/reader/PDFXRefTable.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

[[noreturn]] void Damaged() { throw C_PDF_Exception(PDF_ERR_DAMAGED_FILE); }

int ClampToInt(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The four corners of a box array, or false when it has fewer than four numbers.
bool ReadBox(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object* value, int corners[4]) {
  const C_PDF_ResolvedView box = reader->View(value);
  if (!box.IsKind(PDF_KIND_ARRAY)) {
    return false;
  }
  const S_PDF_Lex_Object* element = box->first.get();
  for (int i = 0; i < 4; ++i, element = element->next.get()) {
    if (element == nullptr) {
      return false;
    }
    const C_PDF_ResolvedView corner = reader->View(element);
    if (corner->kind != PDF_KIND_NUMBER) {
      return false;
    }
    corners[i] = corner->GetInt();
  }
  return true;
}

int ReadRotate(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object* value) {
  const C_PDF_ResolvedView rotate = reader->View(value);
  return rotate.IsKind(PDF_KIND_NUMBER) ? rotate->GetInt() : 0;
}

// A box with its corners in order: lower left, then upper right.
void Normalise(int corners[4]) {
  if (corners[0] > corners[2]) {
    std::swap(corners[0], corners[2]);
  }
  if (corners[1] > corners[3]) {
    std::swap(corners[1], corners[3]);
  }
}

bool EmptyBox(const int corners[4]) { return corners[0] == corners[2] || corners[1] == corners[3]; }

// The part of the page that is shown: the CropBox clipped to the MediaBox.
// A CropBox that is missing, unreadable, empty or lies wholly outside the
// MediaBox would hide every mark of the page: the MediaBox stands instead.
bool VisibleBox(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object* cropBox, const S_PDF_Lex_Object* mediaBox,
                int corners[4]) {
  int media[4];
  // A MediaBox of no area ([0 0 0 0]) would put every mark off the page:
  // it counts as missing.
  const bool haveMedia = mediaBox != nullptr && ReadBox(reader, mediaBox, media) && !EmptyBox(media);
  int crop[4];
  const bool haveCrop = cropBox != nullptr && ReadBox(reader, cropBox, crop) && !EmptyBox(crop);
  if (!haveMedia) {
    if (!haveCrop) {
      return false;
    }
    std::copy(crop, crop + 4, corners);
    return true;
  }
  Normalise(media);
  std::copy(media, media + 4, corners);
  if (haveCrop) {
    Normalise(crop);
    const int left = std::max(crop[0], media[0]);
    const int bottom = std::max(crop[1], media[1]);
    const int right = std::min(crop[2], media[2]);
    const int top = std::min(crop[3], media[3]);
    if (left < right && bottom < top) {
      corners[0] = left;
      corners[1] = bottom;
      corners[2] = right;
      corners[3] = top;
    }
  }
  return true;
}

void SetBox(C_PDF_PageSource& page, const int corners[4]) {
  page.cropX = corners[0];
  page.cropY = corners[1];
  page.width = ClampToInt(static_cast<int64_t>(corners[2]) - corners[0]);
  page.height = ClampToInt(static_cast<int64_t>(corners[3]) - corners[1]);
}

}  // namespace

struct C_PDF_PageTree::S_BuildState {
  int depth = 0;
  int nodes = 0;
  PDF_ObjectIdSet ancestors;  // the indirect nodes above the one being built, the root included
};

C_PDF_PageTree::C_PDF_PageTree(const S_PDF_Lex_Object* pagesValue, C_PDF_ObjectReader* reader,
                               I_PDF_ResourceOwner* resourceOwner, bool firstPageOnly, int maxNodes)
    : m_reader(reader),
      m_resourceOwner(resourceOwner),
      m_firstPageOnly(firstPageOnly),
      m_maxNodes(std::min(maxNodes, kMaxNodes)) {
  if (pagesValue == nullptr) {
    throw C_PDF_Exception(PDF_ERR_OBJECT_NOT_FOUND);
  }
  m_root = m_reader->Resolve(pagesValue);
  if (m_root->kind != PDF_KIND_DICTIONARY) {
    Damaged();
  }
  m_kids = m_root->Find("Kids");
  m_count = m_root->Find("Count");
  m_resources = m_root->Find("Resources");
  m_mediaBox = m_root->Find("MediaBox");
  m_cropBox = m_root->Find("CropBox");
  m_rotate = m_root->Find("Rotate");
  if (m_count == nullptr || m_kids == nullptr) {
    Damaged();
  }
  m_pageCount = std::max(0, m_reader->Resolve(m_count)->GetInt());
  m_declaredCount = m_pageCount;
  if (m_resources != nullptr) {
    m_rootResources = MakeView(m_resources);
  }
  S_BuildState state;
  if (pagesValue->kind == PDF_KIND_REFERENCE) {
    state.ancestors.insert(pagesValue->Id());
  }
  BuildChildren(m_kids, nullptr, m_nodes, state);
  BoundPageCount();
}

void C_PDF_PageTree::BoundPageCount() {
  // Every page is an object of its own in the file, so the file's objects
  // bound the pages before the tree is walked in full; after, the walk knows
  // them, and a page the tree does not hold is not there.
  if (!WalkedInFull()) {
    const auto objects = static_cast<int64_t>(m_reader->Table()->Entries().size());
    m_pageCount = static_cast<int>(std::min<int64_t>(m_pageCount, objects + kCountMargin));
  } else {
    m_pageCount = std::min(m_pageCount, m_pageCounter);
  }
}

C_PDF_PageTree::~C_PDF_PageTree() = default;

void C_PDF_PageTree::BuildChildren(const S_PDF_Lex_Object* kidsValue, C_PDF_PageSource* parent,
                                   std::vector<std::unique_ptr<C_PDF_PageSource>>& into, S_BuildState& state) {
  if (kidsValue == nullptr) {
    return;
  }
  const C_PDF_ResolvedView kids = m_reader->View(kidsValue);
  if (kids->kind != PDF_KIND_ARRAY) {
    Damaged();
  }
  for (const S_PDF_Lex_Object* element = kids->first.get(); element != nullptr && !Done();
       element = element->next.get()) {
    into.push_back(BuildNode(*element, parent, state));
  }
}

std::unique_ptr<C_PDF_PageSource> C_PDF_PageTree::BuildNode(const S_PDF_Lex_Object& element, C_PDF_PageSource* parent,
                                                            S_BuildState& state) {
  if (++state.nodes > m_maxNodes) {
    Damaged();
  }
  // Only a node that is its own ancestor makes a cycle. A node listed again
  // elsewhere (a page shown twice) is built again: the node budget bounds a
  // tree whose shared nodes fan out.
  const bool indirect = element.kind == PDF_KIND_REFERENCE;
  if (indirect && !state.ancestors.insert(element.Id()).second) {
    Damaged();
  }
  struct S_LeaveNode {
    S_BuildState& state;
    const S_PDF_Lex_Object& element;
    bool indirect;
    ~S_LeaveNode() {
      if (indirect) {
        state.ancestors.erase(element.Id());
      }
    }
  } leave{state, element, indirect};
  const C_PDF_ResolvedView dictionary = m_reader->View(&element);
  if (dictionary->kind != PDF_KIND_DICTIONARY || dictionary->firstPair == nullptr) {
    Damaged();
  }
  auto node = std::make_unique<C_PDF_PageSource>();
  node->reader = m_reader;
  node->tree = this;

  const S_PDF_Lex_Object* type = dictionary->Find("Type");
  const S_PDF_Lex_Object* resources = dictionary->Find("Resources");
  const S_PDF_Lex_Object* mediaBox = dictionary->Find("MediaBox");
  const S_PDF_Lex_Object* cropBox = dictionary->Find("CropBox");
  const S_PDF_Lex_Object* rotate = dictionary->Find("Rotate");

  if (resources != nullptr) {
    node->m_DV_Resources = std::make_shared<const S_PDF_Lex_Object>(*resources);
  } else if (parent != nullptr && parent->m_DV_Resources != nullptr) {
    node->m_DV_Resources = parent->m_DV_Resources;
  } else {
    node->resources = parent != nullptr ? parent->resources : m_rootResources.get();
  }
  node->m_DV_MediaBox = mediaBox != nullptr ? mediaBox : parent != nullptr ? parent->m_DV_MediaBox : m_mediaBox;
  node->m_DV_CropBox = cropBox != nullptr ? cropBox : parent != nullptr ? parent->m_DV_CropBox : m_cropBox;
  node->m_DV_Rotate = rotate != nullptr ? rotate : parent != nullptr ? parent->m_DV_Rotate : m_rotate;

  // A node without Type counts as a Pages node when it has Kids or Count.
  const bool typePage = type != nullptr && type->kind == PDF_KIND_NAME && type->Text() == "Page";
  const S_PDF_Lex_Object* kids = dictionary->Find("Kids");
  if (!typePage && (kids != nullptr || dictionary->Find("Count") != nullptr)) {
    if (state.depth >= kMaxDepth) {
      Damaged();
    }
    ++state.depth;
    BuildChildren(kids, node.get(), node->children, state);
    --state.depth;
  } else {
    FinishPage(*node, *dictionary);
  }
  // The effective values point into dictionaries that end with the build.
  node->m_DV_MediaBox = nullptr;
  node->m_DV_CropBox = nullptr;
  node->m_DV_Rotate = nullptr;
  return node;
}

void C_PDF_PageTree::FinishPage(C_PDF_PageSource& page, const S_PDF_Lex_Object& node) {
  page.isPage = true;
  if (const S_PDF_Lex_Object* contents = node.Find("Contents"); contents != nullptr) {
    page.contents = std::make_unique<S_PDF_Lex_Object>(*contents);
  }
  page.rotate = ReadRotate(m_reader, page.m_DV_Rotate);
  if (page.m_DV_MediaBox == nullptr || (page.m_DV_Resources == nullptr && page.resources == nullptr)) {
    TraceMessage("m_DV_MediaBox or m_DV_Resources is NULL!!!!");
  }
  int corners[4];
  if (!VisibleBox(m_reader, page.m_DV_CropBox, page.m_DV_MediaBox, corners)) {
    int media[4];
    if (page.m_DV_MediaBox == nullptr || !ReadBox(m_reader, page.m_DV_MediaBox, media)) {
      Damaged();  // no page box, or one with fewer than four numbers
    }
    // Only boxes of no area: the page has the default letter size.
    corners[0] = corners[1] = 0;
    corners[2] = 612;
    corners[3] = 792;
  }
  SetBox(page, corners);
  page.pageNumber = ++m_pageCounter;
  m_firstPageFound = true;
  m_pages.push_back(&page);
  page.BuildLabel(m_pageCount);
}

C_PDF_PageSource* C_PDF_PageTree::FindPage(int n) const {
  if (n < 1 || n > static_cast<int>(m_pages.size())) {
    return nullptr;
  }
  return m_pages[static_cast<size_t>(n - 1)];
}

PDF_ResourceView C_PDF_PageTree::MakeView(const S_PDF_Lex_Object* resources) const {
  return m_resourceOwner != nullptr ? m_resourceOwner->MakeView(resources) : PDF_ResourceView{};
}

void C_PDF_PageTree::EnsureResources(C_PDF_PageSource* page) {
  if (page == nullptr || page->resources != nullptr) {
    return;
  }
  if (page->m_DV_Resources != nullptr) {
    page->SetOwnedResources(MakeView(page->m_DV_Resources.get()));
  } else if (m_resources != nullptr) {
    page->SetOwnedResources(MakeView(m_resources));
  }
}

void C_PDF_PageTree::ReleaseResources() {
  // Owners free their views; nodes that shared a view only forget it.
  std::vector<C_PDF_PageSource*> pending;
  for (const auto& node : m_nodes) {
    pending.push_back(node.get());
  }
  while (!pending.empty()) {
    C_PDF_PageSource* node = pending.back();
    pending.pop_back();
    node->resources = nullptr;
    node->ownedResources.reset();
    for (const auto& child : node->children) {
      pending.push_back(child.get());
    }
  }
  m_rootResources.reset();
}
