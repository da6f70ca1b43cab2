#pragma once
// A name from outside (a sender address, an attachment name) made into one
// path component: it can never climb out of the folder it is joined to.

#include <string>
#include <string_view>

namespace platform {

// Every "/", "\" and control character becomes "_"; a name that is empty or
// only dots ("." and ".." above all) becomes `fallback`; the result is cut to
// 255 bytes without splitting a UTF-8 character.
std::string MakeSafePathComponent(std::string_view name, std::string_view fallback);

// The folder name for a mail sender's files under the failed-files folder.
std::string SenderFolderName(std::string_view senderAddress);

}  // namespace platform
