#pragma once
// Values from a PDF (its text, its font names) and from outside (the result's
// file name) pasted into an HTML page: each form here keeps its value inert
// in the place it is written, so no document can add markup, style or script
// to the page a user opens.

#include <string>
#include <string_view>

// Appends text as HTML character data or as a quoted attribute value: "&",
// "<", ">", "\"" and "'" become character references; control characters
// other than tab, CR and LF become U+FFFD; every other byte is kept (the text
// is UTF-8).
void AppendHtmlText(std::string& out, std::string_view text);

// Appends value as a CSS string, quotes included: only letters, digits,
// space, "-", "_", "." and "," stay as they are; every other byte becomes a
// CSS escape of its value, so the string cannot end early, close the style
// element or start a comment.
void AppendCssString(std::string& out, std::string_view value);

// Appends a relative path as a URL path: "/" and the unreserved bytes
// (letters, digits, "-", ".", "_", "~") stay, every other byte becomes %XX,
// so a file name with "#", "?", "%", quotes or markup reaches its own file and
// is safe inside a quoted attribute.
void AppendUrlPath(std::string& out, std::string_view path);

// The CSS font-family value of a face name: the first of Times, Courier,
// Arial, Tahoma, Garamond and Symbol the name contains, else the name as a
// CSS string; ",serif" is appended in every case.
[[nodiscard]] std::string CssFontFamily(std::string_view faceName);
