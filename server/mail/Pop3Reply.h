#pragma once
// Reading the replies of a POP3 server. Pure functions over received bytes, so
// the session and the fuzzing harness share them; none of them trusts a byte.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pop3 {

// The status line begins with "+OK" in any case.
[[nodiscard]] bool IsPositiveReply(std::string_view statusLine);

// A reply that holds "timeoutprotection" (any case) after its first character:
// the sign of a local filter standing between the server and its mail server.
[[nodiscard]] bool MentionsTimeoutProtection(std::string_view reply);

// Where a multi-line reply's data ends. `data` begins at the start of the
// line after the status line.
struct MultiLineEnd {
  std::size_t contentEnd;  // the data is [0, contentEnd), its last CR LF included
  std::size_t replyEnd;    // after the terminating ".\r\n"
};
// The terminating line "." at a line start; nothing while it has not arrived.
// `searchFrom` lets a caller skip what an earlier look has already searched.
[[nodiscard]] std::optional<MultiLineEnd> FindMultiLineEnd(std::string_view data, std::size_t searchFrom = 0);

// "+OK count size": exact "+OK", then the two numbers, each after blanks or
// tabs. False for anything else, and for numbers beyond their types.
[[nodiscard]] bool ParseStatReply(std::string_view statusLine, int& count, std::int64_t& size);

// The lines of a LIST reply's data ("n size", more text after the size
// ignored): the sizes in listing order. False when a line is not of that form,
// a number is out of range, or the n-th line does not list message n.
[[nodiscard]] bool ParseListReply(std::string_view content, std::vector<std::uint32_t>& sizes);

// The lines of a UIDL reply's data ("n id"): the unique ids in listing
// order. An id is 1 to 70 characters from 0x21 to 0x7E. False when a line is
// not of that form or the n-th line does not name message n.
[[nodiscard]] bool ParseUidlReply(std::string_view content, std::vector<std::string>& ids);

// The data of a RETR reply with the server's byte-stuffing undone: a line
// that begins with a dot loses that dot.
[[nodiscard]] std::string UnstuffMessage(std::string_view content);

}  // namespace pop3
