// Loads arbitrary bytes as a document and exercises every read the
// configuration and ticket readers make, then writes the tree back out and
// reads that again: a document that loads once must load after a save.
#include "platform/xml/XmlDocument.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using platform::xml::XmlDocument;
using platform::xml::XmlNode;

namespace {

void Walk(const XmlNode& root) {
  // Breadth of each level only; depth is covered by text(), which walks all.
  for (const XmlNode& child : root.childNodes()) {
    (void)child.nodeName();
    (void)child.nodeValue();
    (void)child.getAttribute("count");
    for (const XmlNode& grandchild : child.childNodes()) (void)grandchild.nodeName();
  }
  (void)root.text();
  (void)root.selectSingleNode("Email/SMTP/Password");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  XmlDocument doc;
  if (!doc.loadXML(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  Walk(doc.documentElement());
  const std::string saved = doc.xml();
  XmlDocument again;
  if (!again.loadXML(saved)) std::abort();
  return 0;
}
