#include "platform/office/Sandbox.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

namespace platform::office {

namespace {

namespace fs = std::filesystem;

constexpr const char* kBubblewrap = "/usr/bin/bwrap";

// What LibreOffice and Python need of the system besides /usr: the font
// configuration and its cache, LibreOffice's system-wide settings, the
// loader's cache.
constexpr const char* kSystemReadable[] = {"/etc/fonts", "/etc/libreoffice", "/etc/ld.so.cache",
                                           "/etc/alternatives", "/var/cache/fontconfig"};

// The top-level folders a merged /usr makes links of; on a system where one
// is a folder of its own it is shown read-only as it is.
constexpr const char* kTopLevel[] = {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};

}  // namespace

std::vector<std::string> SandboxCommand(const std::string& jobFolder, const std::vector<std::string>& readable,
                                        const std::vector<std::string>& command, std::string& error) {
  if (::access(kBubblewrap, X_OK) != 0) {
    error = "bubblewrap (" + std::string(kBubblewrap) + ") is not installed: LibreOffice is not run without it";
    return {};
  }
  // Namespaces of every kind (no network among them), a session of its own
  // (no terminal to type into), and an end with whoever started it.
  std::vector<std::string> args = {kBubblewrap, "--unshare-all", "--new-session", "--die-with-parent",
                                   "--ro-bind", "/usr", "/usr"};
  std::error_code ec;
  for (const char* top : kTopLevel) {
    const fs::path target = fs::read_symlink(top, ec);
    if (!ec) {
      args.insert(args.end(), {"--symlink", target.string(), top});
    } else if (fs::is_directory(top, ec)) {
      args.insert(args.end(), {"--ro-bind", top, top});
    }
  }
  for (const char* path : kSystemReadable) args.insert(args.end(), {"--ro-bind-try", path, path});
  args.insert(args.end(), {"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp", "--dir", "/tmp/home"});
  for (const std::string& path : readable) args.insert(args.end(), {"--ro-bind", path, path});
  args.insert(args.end(), {"--bind", jobFolder, jobFolder, "--chdir", jobFolder});
  // Home, temporary files and every per-user folder point into the empty
  // /tmp, so nothing of the account's own settings is read.
  args.insert(args.end(), {"--setenv", "HOME", "/tmp/home", "--setenv", "TMPDIR", "/tmp", "--setenv", "PATH",
                           "/usr/bin:/bin"});
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR",
                           "DBUS_SESSION_BUS_ADDRESS", "PYTHONPATH", "PYTHONHOME", "PYTHONSTARTUP", "LD_PRELOAD",
                           "LD_LIBRARY_PATH"})
    args.insert(args.end(), {"--unsetenv", name});
  args.push_back("--");
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

std::string MakeJobFolder(const std::string& parent) {
  std::string base = parent;
  if (base.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
  }
  std::error_code ec;
  std::string pattern = (fs::absolute(base, ec) / "quorbis-office-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

std::string CopyIntoJobFolder(const std::string& document, const std::string& jobFolder, std::error_code& ec) {
  static std::atomic<unsigned> next{0};
  const fs::path name = fs::path(document).filename();
  if (name.empty() || name == "." || name == "..") {
    ec = std::make_error_code(std::errc::invalid_argument);
    return {};
  }
  const fs::path folder = fs::path(jobFolder) / ("document-" + std::to_string(++next));
  fs::create_directory(folder, ec);
  if (ec) return {};
  const fs::path copy = folder / name;
  fs::copy_file(document, copy, ec);
  if (ec) return {};
  return copy.string();
}

}  // namespace platform::office
