/*
 * Wraps a pugixml tree in light node handles, with stricter parsing, text gathering and safe file
 * replacement around it. A handle holds only pugixml's internal node pointer, so it is usable only
 * while the document still owns that tree; a new load or create, or the document's destruction,
 * ends it. Loading a file reads the bytes and passes them to the string parser, which checks the
 * top level and empties the tree on failure. Saving first turns the tree into a string, then
 * writes that to a temporary file renamed into place.
 */
#include "platform/xml/XmlDocument.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/UniqueFd.h"
#include "platform/base/WholeFile.h"

namespace platform::xml {

namespace {

// Comments, processing instructions and the declaration become nodes;
// white-space-only text is not kept (no parse_ws_pcdata); the DOCTYPE is
// skipped over (no parse_doctype), and pugixml never reads a DTD or expands
// anything but the predefined and character entities.
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                                   pugi::parse_eol | pugi::parse_pi | pugi::parse_comments | pugi::parse_declaration;

// A null pointer becomes pugixml's null node, whose accessors give empty results, so the methods
// below can skip null checks.
pugi::xml_node Wrap(pugi::xml_node_struct* node) { return pugi::xml_node(node); }

bool IsTextLike(pugi::xml_node_type type) { return type == pugi::node_pcdata || type == pugi::node_cdata; }

// One root element, and beside it only the declaration, processing
// instructions and comments: pugixml alone accepts several roots. (Text
// outside the root it discards unseen; that costs nothing here.)
std::string CheckTopLevel(const pugi::xml_document& doc) {
  // Zero elements need no test here: without parse_fragment pugixml itself fails such a document.
  // For "<a/><b/>" the count reaches 2 at the second element.
  int elements = 0;
  for (pugi::xml_node child = doc.first_child(); child; child = child.next_sibling()) {
    switch (child.type()) {
      case pugi::node_element:
        if (++elements > 1) return "more than one top-level element";
        break;
      case pugi::node_declaration:
      case pugi::node_pi:
      case pugi::node_comment:
        break;
      default:
        return "text outside the document element";
    }
  }
  return {};
}

}  // namespace

NodeType XmlNode::type() const {
  switch (Wrap(node_).type()) {
    case pugi::node_document:
      return NodeType::Document;
    case pugi::node_element:
      return NodeType::Element;
    case pugi::node_pcdata:
      return NodeType::Text;
    case pugi::node_cdata:
      return NodeType::CData;
    case pugi::node_comment:
      return NodeType::Comment;
    case pugi::node_pi:
      return NodeType::ProcessingInstruction;
    case pugi::node_declaration:
      return NodeType::Declaration;
    // Null also covers node kinds with no counterpart here, so it does not prove that the handle
    // itself is null.
    default:
      return NodeType::Null;
  }
}

std::string XmlNode::nodeName() const {
  const pugi::xml_node node = Wrap(node_);
  switch (node.type()) {
    case pugi::node_document:
      return "#document";
    case pugi::node_pcdata:
      return "#text";
    case pugi::node_cdata:
      return "#cdata-section";
    case pugi::node_comment:
      return "#comment";
    case pugi::node_null:
      return {};
    default:
      return node.name();
  }
}

std::string XmlNode::nodeValue() const {
  const pugi::xml_node node = Wrap(node_);
  switch (node.type()) {
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment:
    case pugi::node_pi:
      return node.value();
    default:
      return {};
  }
}

std::string XmlNode::text() const {
  const pugi::xml_node start = Wrap(node_);
  if (!start) return {};
  if (start.type() != pugi::node_element && start.type() != pugi::node_document) return nodeValue();
  // Walked without recursion: a deeply nested document must not exhaust the stack.
  std::string out;
  // For "<a>one<b>two<c>three</c></b>four</a>" the walk goes down through b and c, then climbs
  // from "three" to b, whose next sibling is "four".
  pugi::xml_node node = start.first_child();
  while (node) {
    if (IsTextLike(node.type())) out += node.value();
    if (node.type() == pugi::node_element && node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && node != start && !node.next_sibling()) node = node.parent();
    // Back at the start every descendant has been visited; stepping to the next sibling from there
    // would pull in text from outside the element.
    if (!node || node == start) break;
    node = node.next_sibling();
  }
  return out;
}

XmlNode XmlNode::firstChild() const { return XmlNode(Wrap(node_).first_child().internal_object()); }

XmlNode XmlNode::nextSibling() const { return XmlNode(Wrap(node_).next_sibling().internal_object()); }

XmlNode XmlNode::parentNode() const { return XmlNode(Wrap(node_).parent().internal_object()); }

std::vector<XmlNode> XmlNode::childNodes() const {
  std::vector<XmlNode> children;
  // The vector is a snapshot: children appended later do not show up in it.
  for (pugi::xml_node child = Wrap(node_).first_child(); child; child = child.next_sibling())
    children.push_back(XmlNode(child.internal_object()));
  return children;
}

// The comparison respects the view's length, so a slice of a longer path works without a
// terminator.
XmlNode XmlNode::childElement(std::string_view name) const {
  for (pugi::xml_node child = Wrap(node_).first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && name == child.name()) return XmlNode(child.internal_object());
  return {};
}

// An empty path returns this node. Each step commits to the first child of that name and does not
// come back to try a later one.
XmlNode XmlNode::selectSingleNode(std::string_view path) const {
  XmlNode node = *this;
  while (node && !path.empty()) {
    const std::size_t slash = path.find('/');
    node = node.childElement(path.substr(0, slash));
    // The last segment needs its own case: npos + 1 wraps to 0, which would leave the path
    // unchanged and the loop searching for the same name again.
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return node;
}

std::optional<std::string> XmlNode::getAttribute(std::string_view name) const {
  const pugi::xml_node node = Wrap(node_);
  // pugixml keeps the declaration's version and encoding as attributes too; this test hides them
  // from callers.
  if (node.type() != pugi::node_element) return std::nullopt;
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    if (name == a.name()) return std::string(a.value());
  return std::nullopt;
}

bool XmlNode::hasAttribute(std::string_view name) const { return getAttribute(name).has_value(); }

void XmlNode::setAttribute(std::string_view name, std::string_view value) {
  pugi::xml_node node = Wrap(node_);
  // pugixml takes null-terminated strings, which a view does not promise, hence the copies here
  // and in the methods below.
  const std::string key(name);
  pugi::xml_attribute a = node.attribute(key.c_str());
  if (!a) a = node.append_attribute(key.c_str());
  a.set_value(std::string(value).c_str());
}

void XmlNode::setText(std::string_view value) {
  pugi::xml_node node = Wrap(node_);
  while (node.first_child()) node.remove_child(node.first_child());
  // The value is stored as plain text; pugixml puts in the entities when the tree is written.
  if (!value.empty()) node.append_child(pugi::node_pcdata).set_value(std::string(value).c_str());
}

XmlNode XmlNode::appendElement(std::string_view name) {
  return XmlNode(Wrap(node_).append_child(std::string(name).c_str()).internal_object());
}

XmlNode XmlNode::appendComment(std::string_view value) {
  pugi::xml_node comment = Wrap(node_).append_child(pugi::node_comment);
  comment.set_value(std::string(value).c_str());
  return XmlNode(comment.internal_object());
}

XmlDocument::XmlDocument() : doc_(std::make_unique<pugi::xml_document>()) {}
// Defined here because the header only forward-declares pugi::xml_document, and unique_ptr needs
// the complete type to delete it.
XmlDocument::~XmlDocument() = default;
// The pugixml document stays at its heap address, so existing handles remain valid and now depend
// on the destination. The source is left without a tree and must be assigned a new one before
// further use.
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

bool XmlDocument::loadXML(std::string_view text) {
  error_.clear();
  // load_buffer parses a copy, so `text` need not outlive the call.
  const pugi::xml_parse_result result = doc_->load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  if (!result) {
    error_ = std::string(result.description()) + " at offset " + std::to_string(result.offset);
  } else {
    error_ = CheckTopLevel(*doc_);
  }
  if (!error_.empty()) {
    // After an error pugixml keeps the nodes parsed so far, and a second root is found only after
    // a full parse; both trees are dropped here.
    doc_->reset();
    return false;
  }
  return true;
}

bool XmlDocument::load(const std::filesystem::path& file) {
  error_.clear();
  // Emptied before reading, so an unreadable file does not leave the previous document in place.
  doc_->reset();
  std::error_code ec;
  const std::optional<std::string> bytes = platform::ReadWholeFile(file, kMaxFileBytes, ec);
  if (!bytes) {
    error_ = file.string() + ": " + (ec == std::errc::file_too_large ? std::string("file too large") : ec.message());
    return false;
  }
  return loadXML(*bytes);
}

XmlNode XmlDocument::documentNode() const { return XmlNode(doc_->internal_object()); }

XmlNode XmlDocument::documentElement() const { return XmlNode(doc_->document_element().internal_object()); }

XmlNode XmlDocument::create(std::string_view rootName, bool standalone) {
  error_.clear();
  doc_->reset();
  // Appended before the root because nodes are written in tree order and the declaration must come
  // first.
  pugi::xml_node decl = doc_->append_child(pugi::node_declaration);
  decl.append_attribute("version").set_value("1.0");
  decl.append_attribute("encoding").set_value("UTF-8");
  if (standalone) decl.append_attribute("standalone").set_value("yes");
  return XmlNode(doc_->append_child(std::string(rootName).c_str()).internal_object());
}

std::string XmlDocument::xml(bool indent) const {
  std::ostringstream out;
  // pugixml adds a default declaration to a tree without one unless this flag is set; a
  // declaration node in the tree is written either way.
  const unsigned flags = pugi::format_no_declaration | (indent ? pugi::format_indent : pugi::format_raw);
  doc_->save(out, "\t", flags, pugi::encoding_utf8);
  return out.str();
}

std::error_code XmlDocument::save(const std::filesystem::path& file, bool indent) const {
  const std::string text = xml(indent);
  // The same folder means the same file system, which rename needs in order to replace the target
  // in one step.
  std::string temp = file.string() + ".XXXXXX";
  UniqueFd fd(::mkstemp(temp.data()));
  if (!fd) return ErrnoCode();
  struct stat old {};
  // mkstemp creates the file with mode 0600, so the old file's bits, or 0644 for a new file, are
  // set explicitly.
  const mode_t mode = ::stat(file.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  std::error_code ec;
  if (::fchmod(fd.get(), mode) != 0) ec = ErrnoCode();
  std::size_t done = 0;
  // write may take only part of the data: after 100 of 250 bytes the next call starts at offset
  // 100 with 150 left.
  while (!ec && done < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      ec = ErrnoCode();
    else
      done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so that the final name does not come to stand for data not yet on
  // disk.
  if (!ec && ::fsync(fd.get()) != 0) ec = ErrnoCode();
  // Closed even after an earlier error, but the first error is the one reported.
  if (!fd.Close() && !ec) ec = ErrnoCode();
  if (!ec && ::rename(temp.c_str(), file.c_str()) != 0) ec = ErrnoCode();
  // On failure only the temporary file goes; the target keeps its old content.
  if (ec) ::unlink(temp.c_str());
  return ec;
}

// Each input character is handled once, so the "&" of an inserted entity is not escaped again,
// while text that is already escaped is: "&lt;" becomes "&amp;lt;". UTF-8 multi-byte sequences
// pass through unchanged.
std::string EscapeText(std::string_view text, Quotes quotes) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += quotes == Quotes::kKeep ? "\"" : "&quot;";
        break;
      case '\'':
        out += quotes == Quotes::kBoth ? "&apos;" : "'";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace platform::xml
