#pragma once
// One INI file in memory, read and edited the way the profile functions of
// the system expect: section and key names compare without case, names and
// values are trimmed, a value in matching quotes loses them, the first
// matching section and key win. Editing keeps every other line byte for byte
// (comments, blank lines, odd lines, the line ends of the file); new lines
// take the file's line end, "\r\n" for a file that has none yet.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniDocument {
 public:
  explicit IniDocument(std::string_view text = {});

  // The value of `key` in `section`, or nullopt when either is missing or the
  // line has no "=". A blanked key gives "".
  [[nodiscard]] std::optional<std::string> Get(std::string_view section, std::string_view key) const;

  // Sets the key, adding the key (and the section) when missing. False, and
  // nothing changed, for names or values that cannot be stored on one line:
  // an empty name, a line break, a key holding "=" or starting with "[" or ";".
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  // Remove the key or the whole section (header and lines up to the next
  // section); false when there was nothing to remove.
  bool DeleteKey(std::string_view section, std::string_view key);
  bool DeleteSection(std::string_view section);

  [[nodiscard]] std::string Text() const;
  [[nodiscard]] const std::string& LineEnd() const { return eol_; }

 private:
  struct Line {
    std::string text;
    std::string end;  // "\r\n", "\n", or "" for a last line without one
  };
  struct Range {
    size_t header;
    size_t begin;
    size_t end;
  };

  std::optional<Range> FindSection(std::string_view section) const;
  std::optional<size_t> FindKey(const Range& range, std::string_view key) const;
  void Insert(size_t at, std::string text);

  std::string bom_;
  std::vector<Line> lines_;
  std::string eol_ = "\r\n";
};

}  // namespace platform
