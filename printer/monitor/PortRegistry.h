#pragma once
// The monitor's keys: "Ports" and one key per port below its registry root,
// reached through the spooler's registry callbacks (MONITOR2: the monitor
// handle is the MonitorInit record) or directly below HKLM\<root> (the other
// forms: a null monitor handle). Names are UTF-8.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "printer/monitor/PortMonitor.h"

namespace vexelmon {

// Stores the registry root of the direct forms; false when longer than 255.
bool SetRegistryRoot(std::string_view root);

// nullopt when "Ports" cannot be opened.
std::optional<std::vector<std::string>> ReadPortNames(Handle monitor);
std::optional<std::string> ReadPortDescription(Handle monitor, std::string_view port);
bool PortKeyOpens(Handle monitor, std::string_view port);
bool CreatePortKeyIn(Handle monitor, std::string_view port);
bool DeletePortKeyIn(Handle monitor, std::string_view port);
// The port's stored show state and time-out (DWORD values of its key).
bool WritePortSettings(Handle monitor, std::string_view port, Dword showState, Dword timeOut);
std::optional<std::pair<std::optional<Dword>, std::optional<Dword>>> ReadPortSettings(Handle monitor,
                                                                                      std::string_view port);

}  // namespace vexelmon
