#pragma once
// Ports as PORT_INFO_1 or PORT_INFO_2 records the way a spooler returns
// them: records from the start of the buffer in list order, their strings
// from its end downwards. Shared by the host and the monitor libraries.
#include <cstring>
#include <string>
#include <vector>

#include "platform/spooler/MonitorTables.h"
#include "platform/spooler/SpoolerApi.h"

namespace platform::spooler {

template <class Ch>
struct PortText {
  std::basic_string<Ch> portName, monitorName, description;
};

// False with kErrorInsufficientBuffer (and the exact `needed`) when the
// records do not fit; kErrorInvalidLevel for levels other than 1 and 2.
template <class Ch, class Info1, class Info2>
bool PackPorts(const std::vector<PortText<Ch>>& ports, Dword level, uint8_t* buffer, Dword size, Dword* needed,
               Dword* returned) {
  if (level != 1 && level != 2) {
    SetLastError(kErrorInvalidLevel);
    return false;
  }
  const size_t record = level == 1 ? sizeof(Info1) : sizeof(Info2);
  size_t total = 0;
  for (const auto& p : ports) {
    total += record + (p.portName.size() + 1) * sizeof(Ch);
    if (level == 2) total += (p.monitorName.size() + 1 + p.description.size() + 1) * sizeof(Ch);
  }
  if (needed) *needed = static_cast<Dword>(total);
  if (returned) *returned = 0;
  if (!buffer || size < total) {
    SetLastError(kErrorInsufficientBuffer);
    return false;
  }
  uint8_t* end = buffer + size;
  auto place = [&end](const std::basic_string<Ch>& s) {
    end -= (s.size() + 1) * sizeof(Ch);
    std::memcpy(end, s.c_str(), (s.size() + 1) * sizeof(Ch));
    return reinterpret_cast<Ch*>(end);
  };
  for (size_t i = 0; i < ports.size(); ++i) {
    if (level == 1) {
      const Info1 r{place(ports[i].portName)};
      std::memcpy(buffer + i * record, &r, sizeof r);
    } else {
      const Info2 r{place(ports[i].portName), place(ports[i].monitorName), place(ports[i].description), kPortTypeWrite,
                    0};
      std::memcpy(buffer + i * record, &r, sizeof r);
    }
  }
  if (returned) *returned = static_cast<Dword>(ports.size());
  return true;
}

}  // namespace platform::spooler
