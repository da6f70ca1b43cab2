#pragma once
// Protection of secrets kept in files (mail passwords in configuration
// documents): a value is sealed with a key that belongs to this machine, so
// every program of the installation can read it and a copy of the file on
// another machine cannot.
//
// The key is 32 random bytes in the file "quorbis-machine.key" in the system
// folder, mode 0600, made on first use. A protected value is text:
//   "qprot1:" + base64(24-byte nonce + secretbox(value))
// A value without that marker was written before values were protected and is
// read as it stands.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::protect {

inline constexpr std::string_view kProtectedMarker = "qprot1:";

enum class ProtectError {
  KeyUnavailable = 1,  // the key file cannot be made or read, or is damaged
  DamagedValue,        // marked value that is not base64 or too short
  WrongKey,            // marked value that this machine's key does not open
};

const std::error_category& ProtectCategory();
std::error_code make_error_code(ProtectError e);

std::filesystem::path MachineKeyPath();

[[nodiscard]] bool IsProtectedValue(std::string_view stored);

// Seals `plain` into `stored`; on an error `stored` is left empty.
std::error_code ProtectValue(std::string_view plain, std::string& stored);

// Opens a marked value, or copies an unmarked (older, plain) one. On an error
// `plain` is left empty; nothing of the value is ever put into a message.
std::error_code UnprotectValue(std::string_view stored, std::string& plain);

}  // namespace platform::protect

template <>
struct std::is_error_code_enum<platform::protect::ProtectError> : std::true_type {};
