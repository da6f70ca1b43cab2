#include "platform/spooler/tests/CupsPeer.h"

#include <cstdlib>
#include <fstream>
#include <map>

namespace platform::spooler::testing {

std::optional<CupsPeer> ReadCupsPeer() {
  const char* env = std::getenv("QUORBIS_CUPSD_STATE");
  std::ifstream in(env && *env ? env : QUORBIS_TEST_CUPSD_STATE);
  if (!in) return std::nullopt;
  // The script writes NAME='value' or NAME=value, one to a line.
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
    values[line.substr(0, eq)] = value;
  }
  if (values["CUPS_SERVER"].empty()) return std::nullopt;
  return CupsPeer{values["CUPS_SERVER"], values["CUPS_SERVERBIN"], values["CUPSD_DIR"], values["CUPSD_LOG"]};
}

std::vector<std::string> CupsEnvironment(const CupsPeer& peer) {
  return {"CUPS_SERVER=" + peer.server, "CUPS_SERVERBIN=" + peer.serverBin.string()};
}

}  // namespace platform::spooler::testing
