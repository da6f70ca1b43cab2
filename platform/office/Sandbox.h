#pragma once
// LibreOffice never runs in the open: a document may name local files, web
// addresses, linked or included content and macros, and LibreOffice's own
// settings (which the helper sets in every profile it makes) are only as
// good as each import filter's respect for them. So it runs under
// bubblewrap, in namespaces of its own with no network, seeing the system's
// programs, libraries and fonts read-only, a fresh empty /tmp (its profile
// and home live there and go with it) and, of everything else, only the one
// job folder it works in (read and write) and the files named readable.
// Nothing else of the file system exists for it, so a setting it ignores
// cannot leak.
#include <string>
#include <system_error>
#include <vector>

namespace platform::office {

// The command line that runs `command` (program first) in the sandbox with
// `jobFolder` as its working folder. Empty, with `error`, when bubblewrap is
// not installed: then LibreOffice is not run at all.
std::vector<std::string> SandboxCommand(const std::string& jobFolder, const std::vector<std::string>& readable,
                                        const std::vector<std::string>& command, std::string& error);

// A private folder (0700) for one sandbox under TMPDIR (else /tmp) or
// `parent` when that is not empty; empty when it cannot be made.
std::string MakeJobFolder(const std::string& parent);

// `document` copied into a folder of its own inside `jobFolder`, its name
// kept (LibreOffice reads the type from it); empty when it cannot be copied.
// LibreOffice then sees the document alone, not its neighbours.
std::string CopyIntoJobFolder(const std::string& document, const std::string& jobFolder, std::error_code& ec);

}  // namespace platform::office
