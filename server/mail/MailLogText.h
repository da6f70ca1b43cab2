#pragma once
// Values from a mail or a mail server written into a log line. Sender
// addresses, attachment names and server texts come from outside: escaped, no
// such value can split a line or forge another one.

#include <string>
#include <string_view>

// Control characters are written escaped, as in every log line of the server.
std::string EscapeLogValue(std::string_view value);
