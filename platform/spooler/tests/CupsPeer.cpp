/*
 * Turns the scheduler's state file into a CupsPeer, and a CupsPeer into the environment its
 * clients need.
 */
#include "platform/spooler/tests/CupsPeer.h"

#include <cstdlib>
#include <map>

#include "testsupport/TestSupport.h"

namespace platform::spooler::testing {

std::optional<CupsPeer> ReadCupsPeer() {
  const char* env = std::getenv("QUORBIS_CUPSD_STATE");
  std::map<std::string, std::string> values =
      testsupport::ReadPeerState(env && *env ? env : QUORBIS_TEST_CUPSD_STATE);
  // operator[] yields an empty string for a missing key, so a missing file, key or value ends here
  // alike.
  if (values["CUPS_SERVER"].empty()) return std::nullopt;
  return CupsPeer{values["CUPS_SERVER"], values["CUPS_SERVERBIN"], values["CUPSD_DIR"], values["CUPSD_LOG"]};
}

std::vector<std::string> CupsEnvironment(const CupsPeer& peer) {
  return {"CUPS_SERVER=" + peer.server, "CUPS_SERVERBIN=" + peer.serverBin.string()};
}

}  // namespace platform::spooler::testing
