#pragma once
// A small RTF reader for the tests: it reads a document the way an RTF
// reader does (groups, control words, "\'hh", "\uN" with its one fallback
// character, Windows-1252 bytes through iconv) and refuses unbalanced
// groups, so the writers' output is checked by structure, not by text.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct RtfGroup;

struct RtfWord {
  std::string name;  // control word, or the symbol for "\{" style escapes
  std::optional<long> param;
};

// One thing in a group: a control word, a run of text or a child group.
struct RtfItem {
  enum class Kind { Word, Text, Group } kind = Kind::Text;
  RtfWord word;
  std::u16string text;
  RtfGroup* group = nullptr;
  [[nodiscard]] const RtfWord* Word() const { return kind == Kind::Word ? &word : nullptr; }
  [[nodiscard]] const std::u16string* Text() const { return kind == Kind::Text ? &text : nullptr; }
  [[nodiscard]] const RtfGroup* Group() const { return kind == Kind::Group ? group : nullptr; }
};

struct RtfGroup {
  std::vector<RtfItem> items;
  std::vector<std::unique_ptr<RtfGroup>> owned;
  [[nodiscard]] const RtfWord* FirstWord() const;
  [[nodiscard]] bool IsDestination(const std::string& name) const;           // first word, after an optional "\*"
  [[nodiscard]] const RtfGroup* Find(const std::string& destination) const;  // depth first
  void FindAll(const std::string& destination, std::vector<const RtfGroup*>& out) const;
  [[nodiscard]] std::u16string Text() const;  // text of this group and its children
};

struct RtfDocument {
  std::unique_ptr<RtfGroup> root;
  std::map<long, std::u16string> fonts;     // \fN -> face name
  std::vector<std::array<int, 3>> colours;  // index 0 = the auto colour
  // The visible characters of the body (outside shapes and tables) with the
  // font and colour index in force for each.
  struct Char {
    char16_t c;
    long font;
    long colour;
    long halfPoints;
    bool underline;
  };
  std::vector<Char> body;
  [[nodiscard]] std::u16string BodyText() const;
};

// Reads text; nullopt with a reason in error when it is not well-formed.
std::optional<RtfDocument> ReadRtf(const std::string& text, std::string& error);

// Hex digits (pairs, whitespace ignored) to bytes; nullopt on a bad digit.
std::optional<std::vector<uint8_t>> HexBytes(const std::u16string& hex);
