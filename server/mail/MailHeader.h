#pragma once
// Header fields of a mail or of one MIME part, read the way mail readers do:
// field names and parameter names without case, folded lines joined.

#include <string>
#include <string_view>

// The value of the first field `name` in a header block (lines ending in
// CR LF or LF): the text after the colon and its folded continuation lines,
// line ends removed, tabs made blanks, outer white space trimmed. Empty when
// the field is absent.
[[nodiscard]] std::string HeaderFieldValue(std::string_view block, std::string_view name);

// A parameter of a structured field value such as
// `multipart/mixed; boundary="b1"`: a quoted string (backslash escapes
// undone) or a token that ends at ";" or white space. Empty when absent.
[[nodiscard]] std::string HeaderParameter(std::string_view fieldValue, std::string_view name);

// The field value up to its first ";", trimmed and lower-cased: the media
// type of a Content-Type, the disposition type of a Content-Disposition.
[[nodiscard]] std::string HeaderMainValue(std::string_view fieldValue);

// `text` lower-cased (ASCII letters only).
[[nodiscard]] std::string AsciiLower(std::string_view text);
