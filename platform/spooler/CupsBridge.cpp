/*
 * Ties the spooler's printers to CUPS in both directions. On the set-up side it runs CUPS's
 * command-line programs to create, purge and delete queues, and copies the backend program,
 * monitor library and job processor into place. On the job side a backend turns a device URI back
 * into a folder and reads back the records set-up left. Both sides meet in one folder beside the
 * backend folder, which holds the installation record and the list of monitors. Its files are read
 * only after their ownership and write permissions have been checked, and more strictly for root.
 */
#include "platform/spooler/CupsBridge.h"

#include <cups/cups.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <memory>
#include <vector>

#include "platform/base/SystemDir.h"
#include "platform/files/FileMove.h"
#include "platform/process/Process.h"
#include "platform/spooler/Spooler.h"

namespace platform::spooler {
namespace fs = std::filesystem;

namespace {

// The administration programs live in sbin, which a user's PATH may lack.
std::string CupsProgram(const std::string& name) {
  // The first folder holding an executable of that name wins. When none does, the bare name is
  // returned and no error is raised here.
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    const fs::path candidate = fs::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return name;
}

// Runs a CUPS client program; its exit code, or nullopt when it did not run
// or hung (then it is ended).
std::optional<int> RunCupsClient(const std::string& name, std::vector<std::string> args) {
  // Each argument stays a separate string, so queue names and descriptions with spaces need no
  // quoting.
  ProcessStart start{CupsProgram(name), std::move(args)};
  start.discardOutput = true;
  std::error_code ec;
  Process child = Process::Start(start, ec);
  if (ec || !child) return std::nullopt;
  // A scheduler answers its clients within seconds; this only ends a client
  // stuck on a scheduler that accepts connections and never answers.
  if (!child.WaitFor(std::chrono::minutes(2))) {
    child.Kill();
    child.Wait();
    return std::nullopt;
  }
  return child.ExitCode();
}

// Keeps two failures apart: a client that did not run or hung counts as an unavailable scheduler,
// while one that ran and exited with anything but 0 is a general failure.
std::error_code ClientResult(const std::optional<int>& code) {
  if (!code) return SpoolerError(kErrorSchedulerUnavailable);
  return *code == 0 ? std::error_code() : SpoolerError(kErrorGenFailure);
}

// The slash stays readable because the URI carries a whole path. The percent sign is not in the
// set, so it gets encoded itself and decoding stays unambiguous.
bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Works byte by byte, so a two-byte UTF-8 letter becomes two underscores, and the result is cut to
// 127 bytes. Different names can give the same queue name ("A B" and "A_B"), so the mapping cannot
// be reversed: the backend finds its printer by converting each printer name and comparing.
std::string CupsQueueName(std::string_view printerName) {
  std::string queue;
  for (const char c : printerName) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    queue += keep ? c : '_';
  }
  return queue.substr(0, 127);
}

// An empty CUPS_SERVERBIN counts as unset.
fs::path CupsBackendDir() {
  const char* bin = std::getenv("CUPS_SERVERBIN");
  return fs::path(bin && *bin ? bin : "/usr/lib/cups") / "backend";
}

std::string CupsDeviceUri(std::string_view scheme, const fs::path& systemDir) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri(scheme);
  uri += ':';
  // The bytes must be unsigned: a negative char would index before kHex. A space (0x20) gives the
  // digits 2 and 0, so "/opt/a b" ends up as "/opt/a%20b".
  for (const unsigned char c : systemDir.string()) {
    if (Unreserved(c)) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

std::optional<fs::path> SystemDirFromDeviceUri(std::string_view uri, std::string_view scheme) {
  // The length test comes before the index, so there is at least one character after the scheme
  // when the colon is looked up.
  if (scheme.empty() || uri.size() <= scheme.size() || !uri.starts_with(scheme) || uri[scheme.size()] != ':')
    return std::nullopt;
  std::string_view rest = uri.substr(scheme.size() + 1);
  if (rest.size() > 4096) return std::nullopt;
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%') {
      // Both hex digits must exist: in "a%20" the percent is at 1 and 1 + 2 is below the size 4,
      // while "a%2" is refused.
      if (i + 2 >= rest.size()) return std::nullopt;
      const int hi = HexValue(rest[i + 1]), lo = HexValue(rest[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '?' || c == '#') {
      return std::nullopt;
    }
    // Tested after decoding, so "%0A" is refused just like a raw newline.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    path += c;
  }
  const fs::path dir(path);
  if (!dir.is_absolute()) return std::nullopt;
  // The components are also looked at in decoded form, so "%2E%2E" counts as "..".
  for (const auto& part : dir)
    if (part == "." || part == "..") return std::nullopt;
  return dir;
}

std::error_code CupsReachable() {
  // cupsctl lists the scheduler's settings, and fails when none answers.
  const auto code = RunCupsClient("cupsctl", {});
  // Unlike ClientResult, a non-zero exit also means unavailable here, since the question is only
  // whether the scheduler answers.
  return code && *code == 0 ? std::error_code() : SpoolerError(kErrorSchedulerUnavailable);
}

// The place of "-E" matters to lpadmin: after "-p" it enables the queue and lets it accept jobs,
// before it the same flag asks for encryption. With abort-job a failed job is dropped and the
// queue goes on, instead of stopping.
std::error_code AddCupsQueue(const std::string& queue, const std::string& description, const std::string& deviceUri,
                             const fs::path& ppd) {
  // The PDF-to-PostScript renderer whose fonts keep their glyph names:
  // Ghostscript maps those back to text, so the PDFs made of the queue's jobs
  // can be searched. Every job of the queue gets it, whoever prints.
  return ClientResult(RunCupsClient(
      "lpadmin", {"-p", queue, "-E", "-v", deviceUri, "-P", ppd.string(), "-D", description, "-o",
                  "printer-error-policy=abort-job", "-o", "pdftops-renderer-default=pdftocairo"}));
}

std::error_code DeleteCupsQueue(const std::string& queue) {
  return ClientResult(RunCupsClient("lpadmin", {"-x", queue}));
}

std::optional<std::string> CupsQueueDeviceUri(const std::string& queue) {
  const auto freeDest = [](cups_dest_t* d) { cupsFreeDests(1, d); };
  // The destination is released on each way out; a null result never reaches the deleter.
  const std::unique_ptr<cups_dest_t, decltype(freeDest)> dest(
      cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr), freeDest);
  if (!dest) return std::nullopt;
  const char* uri = cupsGetOption("device-uri", dest->num_options, dest->options);
  // An empty string means the queue exists but reports no URI, which callers can tell from
  // nullopt.
  return std::string(uri ? uri : "");
}

std::error_code PurgeCupsQueue(const std::string& queue) {
  return ClientResult(RunCupsClient("cancel", {"-a", queue}));
}

namespace {

fs::path InstallationRecord(const fs::path& backendDir) { return TrustedPrinterFolder(backendDir) / kInstallationFile; }

// The installation's system folder, into the record beside `backendDir`:
// written whole, readable by all (it names a folder, nothing secret).
std::error_code WriteInstallationRecord(const fs::path& backendDir, const fs::path& systemDir) {
  const std::string text = systemDir.string();
  // The record is a single line, so a newline or other control character in the path would corrupt
  // it.
  if (!systemDir.is_absolute() ||
      std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    return SpoolerError(kErrorInvalidParameter);
  const fs::path folder = TrustedPrinterFolder(backendDir);
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Set explicitly because the umask trims the mode of a new folder and an existing one keeps its
  // old mode.
  if (!ec) fs::permissions(folder, fs::perms(0755), fs::perm_options::replace, ec);
  if (ec) return ec;
  platform::PendingFile out;
  if ((ec = out.Open((folder / kInstallationFile).string(), 0644))) return ec;
  (void)out.Write(text + "\n");
  return out.Commit();
}

// Empty when `file` is a plain file that only `owner` and root can change,
// in a folder only they can change; else why not.
std::string CheckOwnerOnly(const fs::path& file, uid_t owner) {
  // Only the file and its direct folder are examined, not the folders further up as in
  // CheckRootOnly. Since lstat does not follow links, a symbolic link in place of the file is
  // refused as not plain.
  for (const fs::path& at : {file, file.parent_path()}) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return at.string() + " cannot be examined";
    if (at == file && !S_ISREG(st.st_mode)) return at.string() + " is not a plain file";
    if (st.st_uid != owner && st.st_uid != 0) return at.string() + " belongs to another account";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return at.string() + " can be changed by other accounts";
  }
  return {};
}

}  // namespace

// The program is copied to a hidden name in the same folder, given its mode and then renamed, so
// the scheduler never finds a half-written backend and one that is running can be replaced. The
// file name matters: CUPS matches it with the scheme of the device URI. The record is written
// last, so an error from there leaves the program already in place.
std::error_code InstallCupsBackend(const fs::path& program, const fs::path& systemDir) {
  std::error_code ec;
  const fs::path dir = CupsBackendDir();
  const fs::path target = dir / program.filename();
  const fs::path part = dir / ("." + program.filename().string() + ".part");
  fs::copy_file(program, part, fs::copy_options::overwrite_existing, ec);
  if (!ec) {
    // The scheduler runs a backend as root only when it is private to root;
    // it must, to start the job processor as the printing user.
    const auto mode = ::geteuid() == 0 ? fs::perms::owner_all : fs::perms(0755);
    fs::permissions(part, mode, fs::perm_options::replace, ec);
  }
  if (!ec) fs::rename(part, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return ec;
  }
  return WriteInstallationRecord(dir, systemDir);
}

std::error_code RemoveCupsBackend(std::string_view scheme) {
  // The scheme is joined to the backend folder and deleted, so it must be one plain file name.
  if (scheme.empty() || scheme.find('/') != std::string_view::npos || scheme == "." || scheme == "..")
    return SpoolerError(kErrorInvalidParameter);
  std::error_code ec, ignored;
  const fs::path dir = CupsBackendDir();
  // A program that is already gone is no error, so removal can be repeated. Only this step's error
  // is returned; the clean-up after it is best effort.
  fs::remove(dir / std::string(scheme), ec);
  fs::remove(InstallationRecord(dir), ignored);
  // The folder goes with its last file (as root it may hold root's copies).
  if (fs::is_empty(TrustedPrinterFolder(dir), ignored)) fs::remove(TrustedPrinterFolder(dir), ignored);
  return ec;
}

// "/usr/lib/cups/backend" gives "/usr/lib/cups/vexelport.d". The argument must not end in a slash,
// or the result would lie inside the backend folder.
fs::path TrustedPrinterFolder(const fs::path& backendDir) { return backendDir.parent_path() / kTrustedFolderName; }

std::string CheckRootOnly(const fs::path& path) {
  std::error_code ec;
  // Links are resolved first, so the walk judges the folders the file really lies in. A missing
  // path fails here.
  const fs::path real = fs::canonical(path, ec);
  if (ec) return path.string() + " cannot be resolved (" + ec.message() + ")";
  for (fs::path at = real;; at = at.parent_path()) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return at.string() + " cannot be examined";
    const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
    if (st.st_uid != 0) return at.string() + " does not belong to root";
    // The sticky exception holds for folders above the path only; the path itself must not be
    // writable by group or others.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(sticky && at != real))
      return at.string() + " can be changed by others than root";
    if (at == at.root_path() || at.parent_path() == at) break;
  }
  return {};
}

// A result and an empty `why` go together, which the backend relies on. Malformed lines are
// skipped, but one library failing its check rejects the whole list. An empty map is a valid
// result, and then root loads no monitor at all.
std::optional<std::map<std::string, fs::path>> ReadTrustedMonitors(const fs::path& folder, std::string& why) {
  const fs::path list = folder / kTrustedMonitorsFile;
  why = CheckRootOnly(list);
  if (!why.empty()) return std::nullopt;
  std::ifstream in(list);
  std::map<std::string, fs::path> monitors;
  std::string line;
  // Lines past the 64th are ignored.
  for (int lines = 0; std::getline(in, line) && lines < 64; ++lines) {
    // The first "=" splits the line, so a monitor name cannot contain one. If a name occurs twice,
    // the later line wins.
    const auto eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    const std::string library = line.substr(eq + 1);
    // A file name of the folder, nothing else.
    if (library.empty() || library.find('/') != std::string::npos || library == "." || library == "..") continue;
    why = CheckRootOnly(folder / library);
    if (!why.empty()) return std::nullopt;
    monitors[line.substr(0, eq)] = folder / library;
  }
  return monitors;
}

namespace {

// Copies `from` into `folder` under its own name: root's, 0755, replaced whole.
std::error_code InstallRootFile(const fs::path& from, const fs::path& folder) {
  std::error_code ec;
  const fs::path target = folder / from.filename();
  const fs::path part = folder / ("." + from.filename().string() + ".part");
  // A leftover part file must go first: copy_file without an overwrite option fails on an existing
  // target, and a fresh file belongs to the account running this. The copy then sets `ec` anew.
  fs::remove(part, ec);
  fs::copy_file(from, part, ec);
  if (!ec) fs::permissions(part, fs::perms(0755), fs::perm_options::replace, ec);
  if (!ec) fs::rename(part, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(part, ignored);
  }
  return ec;
}

}  // namespace

std::error_code InstallTrustedPrinterFiles(const std::string& monitorName, const fs::path& monitorLibrary,
                                           const fs::path& jobProcessor) {
  if (::geteuid() != 0) return std::make_error_code(std::errc::operation_not_permitted);
  const fs::path folder = TrustedPrinterFolder(CupsBackendDir());
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec) fs::permissions(folder, fs::perms(0755), fs::perm_options::replace, ec);
  // The files go in before the list, so the list does not name a library that is yet to be copied.
  if (!ec) ec = InstallRootFile(monitorLibrary, folder);
  if (!ec) ec = InstallRootFile(jobProcessor, folder);
  if (ec) return ec;
  const fs::path list = folder / kTrustedMonitorsFile;
  const fs::path part = folder / ".monitors.part";
  {
    std::ofstream out(part, std::ios::trunc);
    // The list is rewritten with this one monitor, replacing earlier entries.
    out << monitorName << '=' << monitorLibrary.filename().string() << '\n';
    // Flushing brings out write errors such as a full disk before the rename, so the old list
    // survives them. The block closes the stream before the file is moved.
    if (!out.flush()) ec = std::make_error_code(std::errc::io_error);
  }
  if (!ec) fs::permissions(part, fs::perms(0644), fs::perm_options::replace, ec);
  if (!ec) fs::rename(part, list, ec);
  return ec;
}

std::optional<fs::path> ReadBackendInstallation(const fs::path& backendDir, std::string& why) {
  const fs::path record = InstallationRecord(backendDir);
  const uid_t self = ::geteuid();
  // Root needs the whole chain of folders to be root's; any other account accepts a record owned
  // by itself or root.
  why = self == 0 ? CheckRootOnly(record) : CheckOwnerOnly(record, self);
  if (!why.empty()) return std::nullopt;
  const std::string line = platform::ReadPathRecord(record);
  const fs::path dir(line);
  const bool plain =
      std::none_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  // An empty line counts as no folder, and so does a path with "." or ".." components.
  bool normal = !line.empty();
  for (const auto& part : dir)
    if (part == "." || part == "..") normal = false;
  if (!plain || !normal) {
    why = record.string() + " names no absolute folder";
    return std::nullopt;
  }
  return dir;
}

std::error_code RemoveTrustedPrinterFiles() {
  std::error_code ec;
  // Without root this does nothing and reports success, as only root can have installed these
  // files.
  if (::geteuid() != 0) return ec;
  // The installation record lies in the same folder and goes too, so a backend still installed
  // finds nothing to serve.
  fs::remove_all(TrustedPrinterFolder(CupsBackendDir()), ec);
  return ec;
}

}  // namespace platform::spooler
