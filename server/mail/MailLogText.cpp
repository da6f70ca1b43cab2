/*
 * Passes the value straight to platform::EscapeControlCharacters and adds no escaping itself.
 */
#include "server/mail/MailLogText.h"

#include "platform/dailylog/DailyLogFile.h"

std::string EscapeLogValue(std::string_view value) { return platform::EscapeControlCharacters(value); }
