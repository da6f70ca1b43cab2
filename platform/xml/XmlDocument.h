#pragma once
// A small DOM over pugixml with the reading rules the configuration and ticket
// documents were written for:
//  - comments and processing instructions stay in the tree as nodes, named
//    "#comment" and by their target, so a walk over child nodes sees them;
//  - text nodes holding only white space are dropped;
//  - the text of an element is all of its descendant text and CDATA joined in
//    document order, entities decoded, white space kept as written;
//  - the bytes are UTF-8 whatever the declaration names;
//  - a DOCTYPE is skipped: no DTD, internal subset or external entity is
//    ever read or expanded, so an undeclared entity reference stays literal text.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pugi {
struct xml_node_struct;
class xml_document;
}  // namespace pugi

namespace platform::xml {

enum class NodeType { Null, Document, Element, Text, CData, Comment, ProcessingInstruction, Declaration };

class XmlNode {
 public:
  XmlNode() = default;

  explicit operator bool() const { return node_ != nullptr; }
  [[nodiscard]] NodeType type() const;
  // "#text", "#cdata-section", "#comment", "#document", the element name or
  // the processing instruction's target ("xml" for the declaration).
  [[nodiscard]] std::string nodeName() const;
  // Character data of a text, CDATA, comment or processing-instruction node;
  // empty for elements.
  [[nodiscard]] std::string nodeValue() const;
  // Descendant text and CDATA joined; for a text-like node its own value.
  [[nodiscard]] std::string text() const;

  [[nodiscard]] XmlNode firstChild() const;
  [[nodiscard]] XmlNode nextSibling() const;
  [[nodiscard]] XmlNode parentNode() const;
  [[nodiscard]] std::vector<XmlNode> childNodes() const;
  // The first child element of that exact name.
  [[nodiscard]] XmlNode childElement(std::string_view name) const;
  // A relative path of element names separated by "/" ("Email/SMTP/Port"):
  // the first element reached along it, or a null node.
  [[nodiscard]] XmlNode selectSingleNode(std::string_view path) const;

  // nullopt when the attribute is absent (an empty value is present).
  [[nodiscard]] std::optional<std::string> getAttribute(std::string_view name) const;
  [[nodiscard]] bool hasAttribute(std::string_view name) const;

  // Building documents.
  void setAttribute(std::string_view name, std::string_view value);
  // Replaces the element's children by one text node (none for an empty text).
  void setText(std::string_view value);
  XmlNode appendElement(std::string_view name);
  XmlNode appendComment(std::string_view value);

  friend bool operator==(const XmlNode& a, const XmlNode& b) { return a.node_ == b.node_; }

 private:
  friend class XmlDocument;
  explicit XmlNode(pugi::xml_node_struct* node) : node_(node) {}
  pugi::xml_node_struct* node_ = nullptr;
};

class XmlDocument {
 public:
  // Largest file `load` reads: a bigger one is refused rather than held whole in memory.
  static constexpr std::size_t kMaxFileBytes = 64u << 20;

  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;
  XmlDocument(XmlDocument&&) noexcept;
  XmlDocument& operator=(XmlDocument&&) noexcept;

  // Parses `text` (UTF-8) and replaces the document; false when it is not
  // well-formed, with `parseError()` telling why. A failed load leaves an
  // empty document.
  bool loadXML(std::string_view text);
  // Reads and parses a file; false when it cannot be read or is not well-formed.
  bool load(const std::filesystem::path& file);
  [[nodiscard]] const std::string& parseError() const { return error_; }

  [[nodiscard]] XmlNode documentNode() const;
  [[nodiscard]] XmlNode documentElement() const;
  // Starts an empty document with `<?xml version="1.0" encoding="UTF-8"?>`
  // (plus standalone="yes" when asked) and a root element; returns the root.
  XmlNode create(std::string_view rootName, bool standalone = false);

  // The document as text: the declaration it has (none added when it has
  // none), no indentation unless asked for (tabs).
  [[nodiscard]] std::string xml(bool indent = false) const;
  // Writes `xml()` to a temporary file beside `file` and renames it over.
  std::error_code save(const std::filesystem::path& file, bool indent = false) const;

 private:
  std::unique_ptr<pugi::xml_document> doc_;
  std::string error_;
};

// Text as it goes into a written document: "&", "<" and ">" always become
// entities; quotes only where they would end a value (kDouble: '"' as in an
// attribute; kBoth: '"' and "'").
enum class Quotes { kKeep, kDouble, kBoth };
[[nodiscard]] std::string EscapeText(std::string_view text, Quotes quotes);

}  // namespace platform::xml
