#pragma once
// File names of mailed attachments as mailers write them: RFC 2047 encoded
// words (in any charset iconv knows), RFC 2231 extended and continued
// parameters, and raw 8-bit names. Everything comes out as UTF-8; bytes that
// fit no charset become "_" rather than being dropped, so a name never loses
// its extension to a bad byte.

#include <string>
#include <string_view>

// `bytes` in `charset` as UTF-8. An unknown charset, or UTF-8 that is not
// valid, is read as Windows-1252 (what an unlabelled 8-bit name most often
// is); a byte that even that cannot map becomes "_".
[[nodiscard]] std::string CharsetToUtf8(std::string_view bytes, std::string_view charset);

// Header text with its encoded words ("=?charset?B|Q?text?=") decoded; blanks
// between two encoded words are dropped, adjacent words of one charset are
// joined before conversion (a character may be split between them). Text
// outside encoded words stays as it is, made valid UTF-8.
[[nodiscard]] std::string DecodeEncodedWords(std::string_view text);

// The value of parameter `name` of a structured header field value, decoded:
// RFC 2231 `name*=charset'lang'%XX..` or its continuations `name*0*=`,
// `name*1*=`, `name*2=`... (taken before the plain parameter, as RFC 2231
// asks), else the plain `name=` with its encoded words decoded. Empty when
// the field has neither.
[[nodiscard]] std::string DecodedParameter(std::string_view fieldValue, std::string_view name);
