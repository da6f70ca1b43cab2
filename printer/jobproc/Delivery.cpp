/*
 * Stages new files under temporary names in a result folder, then renames them into place as a
 * group that can be taken back. Add() and Remove() queue entries, Place() runs PlaceOne() over
 * them in order, and the state stored in an entry tells Undo() which renames to reverse. Keep()
 * has to follow a successful Place(), or the destructor rolls the placement back. Target and
 * temporary names are resolved against the open folder descriptor; only the source given to Add()
 * is opened by its own path.
 */
#include "printer/jobproc/Delivery.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string_view>

#include "platform/base/TemporaryName.h"

namespace jobproc {
namespace {

using platform::ErrnoCode;

constexpr std::size_t kHexDigits = 16;

std::string RandomSuffix() {
  unsigned char bytes[kHexDigits / 2] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const auto seed = static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::time(nullptr));
    // Without random bytes the suffix comes from the process id and the clock. The shift runs 0,
    // 8, 16, 24 and starts over, so bytes 4 to 7 repeat bytes 0 to 3 and the shift stays below 32,
    // the least width of an unsigned long.
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 8 % 32));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

// write() may take only part of the data, so the loop advances by what was taken until nothing is
// left.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::error_code CopyInto(int in, int out) {
  std::vector<char> block(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n > 0 && !WriteAll(out, block.data(), static_cast<size_t>(n)))) return ErrnoCode();
    // A read of zero bytes is the end of the file, so an empty source gives an empty copy and
    // success.
    if (n == 0) return {};
  }
}

// The file system has no such rename (a network share, say).
bool RenameUnsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// The name a file is written under before it takes `name`, within the 255
// bytes a file name may have.
std::string TemporaryNameFor(std::string_view name) {
  return platform::TemporaryStem(name, kHexDigits) + RandomSuffix();
}

}  // namespace

Delivery::Delivery(const std::filesystem::path& folder, uint32_t mode)
    : folder_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), mode_(static_cast<mode_t>(mode)) {
  // A constructor cannot return the error, so it is kept for Add() and Place() to return.
  if (!folder_) folderError_ = ErrnoCode();
}

Delivery::Delivery(platform::UniqueFd folder, uint32_t mode) : folder_(std::move(folder)), mode_(static_cast<mode_t>(mode)) {
  if (!folder_) folderError_ = std::make_error_code(std::errc::bad_file_descriptor);
}

Delivery::~Delivery() {
  // Undo() has to run before the temporaries are dropped: after an exchange the temporary name
  // holds the old file, and dropping it first would delete what Undo() needs.
  if (!kept_) Undo();
  DropTemporaries();
}

std::error_code Delivery::Add(const std::filesystem::path& made, const std::string& name) {
  if (!folder_) return folderError_;
  const platform::UniqueFd in(::open(made.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in) return ErrnoCode();
  Entry entry{name, {}, {}, State::kStaged};
  platform::UniqueFd out;
  // Only a name that is already taken earns another try, with a fresh suffix; any other error ends
  // the call.
  for (int attempt = 0; attempt < 16 && !out; ++attempt) {
    entry.temp = TemporaryNameFor(name);
    out.Reset(::openat(folder_.get(), entry.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out && errno != EEXIST) return ErrnoCode();
  }
  if (!out) return std::make_error_code(std::errc::file_exists);
  std::error_code ec = CopyInto(in.get(), out.get());
  if (!ec && ::fsync(out.get()) != 0) ec = ErrnoCode();
  // The file is 0600 while its content is written and gets its final mode here. fchmod() is not
  // cut down by the umask, and a failure is reported but does not stop the delivery.
  if (!ec && ::fchmod(out.get(), mode_) != 0)
    std::fprintf(stderr, "vexelPrn: %s: the mode cannot be set\n", name.c_str());
  // Closing can still report a late write error, so the entry is queued only after it succeeds.
  if (!ec && !out.Close()) ec = ErrnoCode();
  if (ec) {
    ::unlinkat(folder_.get(), entry.temp.c_str(), 0);
    return ec;
  }
  entries_.push_back(std::move(entry));
  return {};
}

// The empty temporary name is what marks the entry as a removal for PlaceOne().
void Delivery::Remove(const std::string& name) { entries_.push_back(Entry{name, {}, {}, State::kStaged}); }

std::error_code Delivery::Place() {
  if (!folder_) return folderError_;
  for (Entry& entry : entries_) {
    if (const std::error_code ec = PlaceOne(entry)) {
      // The entry that failed is still kStaged, so Undo() passes over it and reverses only the
      // ones before it.
      Undo();
      return ec;
    }
  }
  return {};
}

std::error_code Delivery::PlaceOne(Entry& entry) {
  const int dir = folder_.get();
  const char* name = entry.name.c_str();
  const char* temp = entry.temp.c_str();
  const bool removal = entry.temp.empty();
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return ErrnoCode();
    // Removing a name that is not there counts as done; kAbsent then leaves Undo() nothing to
    // restore.
    if (!removal && ::renameat2(dir, temp, dir, name, RENAME_NOREPLACE) != 0) {
      // EEXIST: the name was taken meanwhile, and whatever took it stays.
      if (!RenameUnsupported(errno) || ::renameat(dir, temp, dir, name) != 0) return ErrnoCode();
    }
    entry.state = removal ? State::kAbsent : State::kNew;
    return {};
  }
  // A folder (or anything else that is no file) in the way is never moved.
  if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  // The old file and the new one trade names in one step; the old one waits
  // under the temporary name.
  if (!removal && ::renameat2(dir, temp, dir, name, RENAME_EXCHANGE) == 0) {
    entry.state = State::kExchanged;
    return {};
  }
  // errno still comes from the failed exchange. Only a file system without that call goes on to
  // the two-rename path; removals come here directly.
  if (!removal && !RenameUnsupported(errno)) return ErrnoCode();
  // Without an exchange the old file steps aside first.
  entry.aside = TemporaryNameFor(entry.name);
  if (::renameat2(dir, name, dir, entry.aside.c_str(), RENAME_NOREPLACE) != 0 &&
      (!RenameUnsupported(errno) || ::renameat(dir, name, dir, entry.aside.c_str()) != 0)) {
    const std::error_code ec = ErrnoCode();
    entry.aside.clear();
    return ec;
  }
  if (!removal && ::renameat(dir, temp, dir, name) != 0) {
    // The error is saved before the old file is put back, since that rename may change errno.
    // Clearing the aside name keeps Keep() from deleting by it.
    const std::error_code ec = ErrnoCode();
    (void)::renameat(dir, entry.aside.c_str(), dir, name);
    entry.aside.clear();
    return ec;
  }
  entry.state = State::kMovedAside;
  return {};
}

void Delivery::Undo() {
  const int dir = folder_.get();
  // Newest first, because two entries may share a name. If a.pdf is added twice, the second
  // temporary holds the first new file and the first holds the original; in reverse order the
  // original lands last.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    Entry& entry = *it;
    switch (entry.state) {
      case State::kNew:
        ::unlinkat(dir, entry.name.c_str(), 0);
        entry.temp.clear();
        break;
      case State::kExchanged:
        // The old file, waiting under the temporary name, takes its name back.
        ::renameat(dir, entry.temp.c_str(), dir, entry.name.c_str());
        entry.temp.clear();
        break;
      case State::kMovedAside:
        ::renameat(dir, entry.aside.c_str(), dir, entry.name.c_str());
        entry.aside.clear();
        entry.temp.clear();
        break;
      case State::kStaged:
      case State::kAbsent:
        break;
    }
    // Back to kStaged, so the Undo() in the destructor does nothing more after a failed Place().
    entry.state = State::kStaged;
  }
}

// Old files that were moved aside are deleted here; those that were exchanged keep their temporary
// name and go when the destructor drops the temporaries.
void Delivery::Keep() {
  kept_ = true;
  const int dir = folder_.get();
  for (Entry& entry : entries_) {
    if (entry.state == State::kNew) entry.temp.clear();
    if (!entry.aside.empty()) ::unlinkat(dir, entry.aside.c_str(), 0);
    entry.aside.clear();
  }
}

void Delivery::DropTemporaries() {
  for (Entry& entry : entries_) {
    // After a placement only an exchanged (old) file or a staged one is left there.
    if (!entry.temp.empty() && entry.state != State::kMovedAside) ::unlinkat(folder_.get(), entry.temp.c_str(), 0);
    entry.temp.clear();
  }
}

}  // namespace jobproc
