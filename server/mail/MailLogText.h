#pragma once
// Values from a mail or a mail server written into a log line. Sender
// addresses, attachment names and server texts come from outside: escaped, no
// such value can split a line or forge another one.

#include <string>
#include <string_view>

// Every control character (below 0x20, and 0x7f) and every backslash becomes
// "\xHH"; all other bytes stay as they are.
std::string EscapeLogValue(std::string_view value);
