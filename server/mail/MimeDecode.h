#pragma once
// The transfer encodings of mailed attachments. Decoding never fails: what
// does not fit the encoding is skipped (base64) or kept as it stands
// (quoted-printable), and the result is never longer than the input.

#include <string>
#include <string_view>

// Groups of four base64 characters (A-Z, a-z, 0-9, "+", "/") give three
// bytes, a last group of two or three characters one or two; every other
// character (line ends, blanks, "=") is skipped.
[[nodiscard]] std::string DecodeBase64(std::string_view input);

// "=" and two hexadecimal digits (either case) give one byte; "=" at a line
// end (trailing blanks allowed) is a soft line break and gives nothing, as
// does a "=" that ends the data; any other "=" and every other byte are kept.
[[nodiscard]] std::string DecodeQuotedPrintable(std::string_view input);
