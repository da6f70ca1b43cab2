#pragma once
// The private CUPS scheduler scripts/peers/cupsd-start runs for tests, as its
// state file records it (QUORBIS_CUPSD_STATE, else peers/cupsd.state in the
// build folder). Tests only.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::spooler::testing {

struct CupsPeer {
  std::string server;               // its socket: the CUPS_SERVER of every client
  std::filesystem::path serverBin;  // its programs folder; backend/ is private to it
  std::filesystem::path dir;        // everything of it lives below this folder
  std::filesystem::path errorLog;
};

// nullopt when no scheduler was started (no state file, or one without a socket).
std::optional<CupsPeer> ReadCupsPeer();

// "CUPS_SERVER=..." and "CUPS_SERVERBIN=...", for a child's environment.
std::vector<std::string> CupsEnvironment(const CupsPeer& peer);

}  // namespace platform::spooler::testing
