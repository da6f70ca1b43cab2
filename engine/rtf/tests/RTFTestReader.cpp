/*
 * Parses RTF text into a tree of groups, then derives the font table, the colour table and the
 * formatted body characters from that tree. ReadRtf drives it: Parser consumes the text once from
 * left to right, and CollectBody then walks the finished tree with the character formatting in
 * force. Text is already decoded to UTF-16 while parsing, so later steps never see escapes. A
 * structural error stops the reading with a reason, and no partial document is returned. HexBytes
 * is separate and turns the hex text of a group into bytes.
 */
#include "engine/rtf/tests/RTFTestReader.h"

#include <iconv.h>

#include <cctype>
#include <cstring>

namespace {

// Windows-1252 as iconv reads it; bytes it lacks become U+FFFD.
const std::array<char16_t, 256>& Cp1252() {
  // The table is built on first use and shared by all later calls.
  static const std::array<char16_t, 256> table = [] {
    std::array<char16_t, 256> t{};
    // If the converter cannot be opened, the whole table becomes U+FFFD, so decoded text compares
    // unequal instead of the reader crashing.
    iconv_t cd = iconv_open("UTF-16LE", "CP1252");
    for (int b = 0; b < 256; ++b) {
      char in = static_cast<char>(b);
      char out[4] = {};
      char* inp = &in;
      char* outp = out;
      size_t inLeft = 1;
      size_t outLeft = sizeof out;
      if (cd != reinterpret_cast<iconv_t>(-1) && iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1)) {
        // The output is little-endian, low byte first: 0x80 gives the bytes AC 20, which combine
        // to 0x20AC, the euro sign.
        t[b] = static_cast<char16_t>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
      } else {
        t[b] = 0xFFFD;
      }
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      iconv_close(cd);
    }
    return t;
  }();
  return table;
}

class Parser {
 public:
  explicit Parser(const std::string& text) : m_text(text) {}

  std::unique_ptr<RtfGroup> Parse(std::string& error) {
    SkipNewlines();
    if (m_at >= m_text.size() || m_text[m_at] != '{') {
      error = "document does not start with a group";
      return nullptr;
    }
    // ParseGroup expects to start just behind the opening brace, so it is consumed here for the
    // root and by ParseGroup itself for children.
    ++m_at;
    auto root = std::make_unique<RtfGroup>();
    if (!ParseGroup(*root, 1, error)) {
      return nullptr;
    }
    SkipNewlines();
    // A surplus closing brace ends the root group early and leaves text behind, which is how that
    // kind of imbalance is caught.
    if (m_at != m_text.size()) {
      error = "text after the document's group at offset " + std::to_string(m_at);
      return nullptr;
    }
    return root;
  }

 private:
  void SkipNewlines() {
    while (m_at < m_text.size() && (m_text[m_at] == '\r' || m_text[m_at] == '\n')) {
      ++m_at;
    }
  }

  static void AddChar(RtfGroup& g, char16_t c) {
    // Consecutive characters share one Text item, whether they came from raw bytes or escapes. A
    // control word or child group in between starts a new item, which keeps the order of text and
    // formatting. A new item is of kind Text by default.
    if (g.items.empty() || g.items.back().kind != RtfItem::Kind::Text) {
      g.items.emplace_back();
    }
    g.items.back().text.push_back(c);
  }

  static void AddWord(RtfGroup& g, RtfWord word) {
    RtfItem item;
    item.kind = RtfItem::Kind::Word;
    item.word = std::move(word);
    g.items.push_back(std::move(item));
  }

  // Skips the one fallback character after "\uN".
  void SkipFallback() {
    // A hex escape such as \'3f counts as one fallback character and takes four bytes. Otherwise
    // one plain byte is skipped. A brace or another backslash is left in place, so a missing
    // fallback does not swallow document structure.
    if (m_at + 3 < m_text.size() && m_text[m_at] == '\\' && m_text[m_at + 1] == '\'') {
      m_at += 4;
    } else if (m_at < m_text.size() && m_text[m_at] != '\\' && m_text[m_at] != '{' && m_text[m_at] != '}') {
      ++m_at;
    }
  }

  bool ParseGroup(RtfGroup& group, int depth, std::string& error) {
    // The root has depth 1. The limit bounds the recursion, so runaway nesting gives an error
    // instead of exhausting the stack.
    if (depth > 200) {
      error = "groups nested too deep";
      return false;
    }
    while (m_at < m_text.size()) {
      const char c = m_text[m_at++];
      if (c == '}') {
        return true;
      }
      if (c == '{') {
        auto child = std::make_unique<RtfGroup>();
        if (!ParseGroup(*child, depth + 1, error)) {
          return false;
        }
        RtfItem item;
        item.kind = RtfItem::Kind::Group;
        // The item keeps a plain pointer while the group's owned list holds the child. Moving the
        // unique_ptr below does not move the child itself, so the pointer stays valid as long as
        // the parent exists.
        item.group = child.get();
        group.items.push_back(std::move(item));
        group.owned.push_back(std::move(child));
      } else if (c == '\\') {
        if (!ParseControl(group, error)) {
          return false;
        }
      } else if (c != '\r' && c != '\n') {
        // Raw line breaks are dropped as layout of the file. Any other raw byte is text and is
        // decoded as Windows-1252, so 0xe9 becomes U+00E9.
        AddChar(group, Cp1252()[static_cast<unsigned char>(c)]);
      }
    }
    error = "group not closed";
    return false;
  }

  bool ParseControl(RtfGroup& group, std::string& error) {
    if (m_at >= m_text.size()) {
      error = "backslash at the end";
      return false;
    }
    const char c = m_text[m_at];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++m_at;
      if (c == '\\' || c == '{' || c == '}') {
        AddChar(group, static_cast<char16_t>(c));
      } else if (c == '\'') {
        // The length is tested before the two digits are read, so an escape cut off at the end of
        // the text is reported as an error.
        if (m_at + 2 > m_text.size() || !std::isxdigit(static_cast<unsigned char>(m_text[m_at])) ||
            !std::isxdigit(static_cast<unsigned char>(m_text[m_at + 1]))) {
          error = "bad \\' escape";
          return false;
        }
        const auto byte = std::stoi(m_text.substr(m_at, 2), nullptr, 16);
        m_at += 2;
        AddChar(group, Cp1252()[static_cast<size_t>(byte)]);
      } else {
        // Other symbols become words without a parameter. This is how \* gets the name "*" that
        // IsDestination and Skipped look for.
        AddWord(group, RtfWord{std::string(1, c), std::nullopt});
      }
      return true;
    }
    RtfWord word;
    while (m_at < m_text.size() && std::isalpha(static_cast<unsigned char>(m_text[m_at]))) {
      word.name.push_back(m_text[m_at++]);
    }
    const size_t numberStart = m_at;
    if (m_at < m_text.size() && m_text[m_at] == '-') {
      ++m_at;
    }
    while (m_at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_at]))) {
      ++m_at;
    }
    // A minus sign counts only when a digit follows. Otherwise the position goes back to the end
    // of the name, and the minus is read as ordinary text.
    if (m_at > numberStart && m_text[m_at - 1] != '-') {
      word.param = std::stol(m_text.substr(numberStart, m_at - numberStart));
    } else {
      m_at = numberStart;
    }
    // One space ends a control word and belongs to it. A second space is text, so "\tab  b" yields
    // a tab, a space and b.
    if (m_at < m_text.size() && m_text[m_at] == ' ') {
      ++m_at;
    }
    if (word.name == "u" && word.param) {
      // The parameter is a signed 16-bit number, so values below zero are shifted up: -3 + 65536 =
      // 65533, which is U+FFFD.
      AddChar(group, static_cast<char16_t>(*word.param < 0 ? *word.param + 65536 : *word.param));
      SkipFallback();
    } else if (word.name == "tab") {
      // A tab is visible content, so it is stored as a character and shows up in the body text.
      AddChar(group, u'\t');
    } else {
      AddWord(group, std::move(word));
    }
    return true;
  }

  // Held by reference: the text must outlive the parser. The finished tree copies what it needs.
  const std::string& m_text;
  size_t m_at = 0;
};

// Formatting before any control word has been seen: no font chosen, the automatic colour and RTF's
// default size of 24 half-points, that is 12 points.
struct RunState {
  long font = -1;
  long colour = 0;
  long halfPoints = 24;
  bool underline = false;
};

// These groups hold data or shapes, not body text. The "*" test leaves out every group marked as
// an optional destination, whatever name follows.
bool Skipped(const RtfGroup& g) {
  const RtfWord* first = g.FirstWord();
  return first != nullptr && (first->name == "*" || first->name == "fonttbl" || first->name == "colortbl" ||
                              first->name == "shp" || first->name == "pict");
}

// The state is passed by value, so a change inside a group ends at its closing brace and the text
// after it gets the outer formatting back.
void CollectBody(const RtfGroup& group, RunState state, std::vector<RtfDocument::Char>& out) {
  for (const RtfItem& item : group.items) {
    if (const auto* word = item.Word()) {
      const long p = word->param.value_or(1);
      if (word->name == "f")
        state.font = p;
      else if (word->name == "cf")
        state.colour = p;
      else if (word->name == "fs")
        state.halfPoints = p;
      else if (word->name == "ul")
        state.underline = p != 0;
      else if (word->name == "ulnone")
        state.underline = false;
    } else if (const auto* text = item.Text()) {
      for (const char16_t c : *text) {
        out.push_back({c, state.font, state.colour, state.halfPoints, state.underline});
      }
    } else {
      const RtfGroup& child = *item.Group();
      if (!Skipped(child)) {
        CollectBody(child, state, out);
      }
    }
  }
}

}  // namespace

const RtfWord* RtfGroup::FirstWord() const {
  if (items.empty()) {
    return nullptr;
  }
  return items.front().Word();
}

bool RtfGroup::IsDestination(const std::string& name) const {
  const RtfWord* first = FirstWord();
  if (first == nullptr) {
    return false;
  }
  // In {\*\shpinst ...} the name is the second item, because the marker is a word of its own.
  if (first->name == "*" && items.size() > 1) {
    const auto* second = items[1].Word();
    return second != nullptr && second->name == name;
  }
  return first->name == name;
}

const RtfGroup* RtfGroup::Find(const std::string& destination) const {
  std::vector<const RtfGroup*> all;
  FindAll(destination, all);
  return all.empty() ? nullptr : all.front();
}

void RtfGroup::FindAll(const std::string& destination, std::vector<const RtfGroup*>& out) const {
  if (IsDestination(destination)) {
    // A match does not stop the descent, so destinations nested inside it are listed after it, and
    // Find returns the outermost first.
    out.push_back(this);
  }
  for (const RtfItem& item : items) {
    if (const auto* child = item.Group()) {
      child->FindAll(destination, out);
    }
  }
}

std::u16string RtfGroup::Text() const {
  std::u16string text;
  for (const RtfItem& item : items) {
    if (const auto* t = item.Text()) {
      text += *t;
    } else if (const auto* child = item.Group()) {
      text += child->Text();
    }
  }
  return text;
}

std::u16string RtfDocument::BodyText() const {
  std::u16string text;
  for (const Char& c : body) {
    text.push_back(c.c);
  }
  return text;
}

std::optional<RtfDocument> ReadRtf(const std::string& text, std::string& error) {
  Parser parser(text);
  RtfDocument doc;
  doc.root = parser.Parse(error);
  if (!doc.root) {
    return std::nullopt;
  }
  if (const RtfGroup* fonts = doc.root->Find("fonttbl")) {
    for (const RtfItem& item : fonts->items) {
      const auto* entry = item.Group();
      if (entry == nullptr) {
        continue;
      }
      const RtfWord* number = entry->FirstWord();
      std::u16string name = entry->Text();
      // An entry must begin with \fN and its text must end with a semicolon, which is removed
      // before the name is stored.
      if (number == nullptr || number->name != "f" || !number->param || name.empty() || name.back() != u';') {
        error = "bad font table entry";
        return std::nullopt;
      }
      name.pop_back();
      doc.fonts[*number->param] = name;
    }
  }
  if (const RtfGroup* colours = doc.root->Find("colortbl")) {
    std::array<int, 3> colour{};
    for (const RtfItem& item : colours->items) {
      if (const auto* word = item.Word()) {
        const int v = static_cast<int>(word->param.value_or(0));
        if (word->name == "red")
          colour[0] = v;
        else if (word->name == "green")
          colour[1] = v;
        else if (word->name == "blue")
          colour[2] = v;
      } else if (const auto* t = item.Text()) {
        for (const char16_t c : *t) {
          if (c == u';') {
            // Each semicolon closes one entry. In ";\red1\green2\blue3;" the first yields 0,0,0 at
            // index 0 and the second 1,2,3 at index 1. The reset keeps components from carrying
            // over into the next entry.
            doc.colours.push_back(colour);
            colour = {};
          }
        }
      }
    }
  }
  CollectBody(*doc.root, RunState{}, doc.body);
  return doc;
}

std::optional<std::vector<uint8_t>> HexBytes(const std::u16string& hex) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (const char16_t c : hex) {
    if (c == u' ' || c == u'\t') {
      continue;
    }
    int v;
    if (c >= u'0' && c <= u'9')
      v = c - u'0';
    else if (c >= u'a' && c <= u'f')
      v = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      v = c - u'A' + 10;
    else
      return std::nullopt;
    // Digits are paired through high, where -1 means that no first digit is waiting: "4a" gives 4
    // * 16 + 10 = 74. A space or tab may even split a pair.
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  // A first digit left without a partner means an odd number of digits, and the input is refused.
  if (high >= 0) {
    return std::nullopt;
  }
  return bytes;
}
