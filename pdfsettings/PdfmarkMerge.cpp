#include "pdfsettings/PdfmarkMerge.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

#include "platform/base/UniqueFd.h"

namespace pdfsettings {
namespace {

constexpr std::string_view kPageHeader = "@Page ";
constexpr std::string_view kBookmarkHeader = "@Bookmark@";
// The bookmark header and the first character of its line end.
constexpr std::size_t kBookmarkSkip = kBookmarkHeader.size() + 1;
// A page header whose closing "@" is not within this many bytes is not one.
constexpr std::size_t kPageHeaderMax = 32;
// What a block must keep of its end so a header cut by the block boundary is
// found whole with the next block.
constexpr std::size_t kHeaderCarry = std::max(kPageHeader.size(), kBookmarkHeader.size()) - 1;

bool ReadAt(int fd, char* data, std::size_t size, std::int64_t offset, std::size_t& got) {
  got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, data + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAt(int fd, const char* data, std::size_t size, std::int64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::int64_t FileSize(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// The first occurrence of `text` at or after `begin`, searched block by block
// with the end of each block carried over; -1 when absent or unreadable.
std::int64_t SearchFrom(int fd, std::string_view text, std::int64_t begin) {
  if (text.empty() || begin < 0) return -1;
  std::string work;
  std::vector<char> block(kPdfmarkBlockSize);
  std::int64_t workStart = begin;  // file offset of work[0]
  std::int64_t next = begin;
  for (;;) {
    std::size_t got = 0;
    if (!ReadAt(fd, block.data(), block.size(), next, got) || got == 0) return -1;
    work.append(block.data(), got);
    next += static_cast<std::int64_t>(got);
    const std::size_t at = work.find(text);
    if (at != std::string::npos) return workStart + static_cast<std::int64_t>(at);
    const std::size_t keep = std::min(work.size(), text.size() - 1);
    workStart += static_cast<std::int64_t>(work.size() - keep);
    work.erase(0, work.size() - keep);
  }
}

// Reads the pdfmark file's blocks and hands each page's text and the
// bookmark text to the PostScript file as they are complete.
class PdfmarkScanner {
 public:
  explicit PdfmarkScanner(int postScript) : ps_(postScript) {}

  bool Feed(std::string_view block) {
    pending_.append(block);
    return Scan(false);
  }
  bool Finish() { return Scan(true); }

 private:
  enum class State { kStart, kPageHeader, kPageText, kBookmarkHeader, kBookmarkText };

  // The earliest header in pending_ from `from` on: its position and whether
  // it opens a page.
  std::pair<std::size_t, bool> NextHeader(std::size_t from) const {
    const std::size_t page = pending_.find(kPageHeader, from);
    const std::size_t bookmark = pending_.find(kBookmarkHeader, from);
    return page <= bookmark ? std::make_pair(page, true) : std::make_pair(bookmark, false);
  }

  bool FlushPage() {
    if (pageText_.empty()) return true;
    const bool ok = page_ <= 0 || InsertPageMarks(ps_, page_, pageText_);
    pageText_.clear();
    return ok;
  }

  bool Scan(bool atEnd) {
    for (;;) {
      switch (state_) {
        case State::kStart: {
          const auto [at, isPage] = NextHeader(0);
          if (at == std::string::npos) {
            // Text in front of the first header is not wanted.
            if (pending_.size() > kHeaderCarry) pending_.erase(0, pending_.size() - kHeaderCarry);
            return true;
          }
          pending_.erase(0, at);
          state_ = isPage ? State::kPageHeader : State::kBookmarkHeader;
          break;
        }
        case State::kPageHeader: {
          const std::size_t end = pending_.find('@', kPageHeader.size());
          if (end == std::string::npos || end > kPageHeaderMax) {
            if (!atEnd && pending_.size() <= kPageHeaderMax) return true;  // the rest comes with the next block
            // Not a header after all: its text belongs to no page.
            page_ = 0;
            pending_.erase(0, kPageHeader.size());
            state_ = State::kPageText;
            break;
          }
          page_ = ParsePage(std::string_view(pending_).substr(kPageHeader.size(), end - kPageHeader.size()));
          pending_.erase(0, end + 1);
          state_ = State::kPageText;
          break;
        }
        case State::kPageText: {
          const auto [at, isPage] = NextHeader(0);
          if (at == std::string::npos) {
            const std::size_t keep = atEnd ? 0 : std::min(pending_.size(), kHeaderCarry);
            pageText_.append(pending_, 0, pending_.size() - keep);
            pending_.erase(0, pending_.size() - keep);
            if (atEnd) return FlushPage();
            return true;
          }
          pageText_.append(pending_, 0, at);
          pending_.erase(0, at);
          if (!FlushPage()) return false;
          state_ = isPage ? State::kPageHeader : State::kBookmarkHeader;
          break;
        }
        case State::kBookmarkHeader:
          if (pending_.size() < kBookmarkSkip && !atEnd) return true;
          pending_.erase(0, std::min(pending_.size(), kBookmarkSkip));
          state_ = State::kBookmarkText;
          break;
        case State::kBookmarkText: {
          // The bookmark block is the last one and nothing is inserted after
          // it, so its text can go to the end of the file as it comes.
          const bool ok = InsertTextInFile(ps_, pending_, -1);
          pending_.clear();
          return ok;
        }
      }
    }
  }

  // The page number of a header; 0 (no page) for anything but 1..9 digits.
  static int ParsePage(std::string_view digits) {
    int page = 0;
    if (digits.empty() || digits.size() > 9) return 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), page);
    return ec == std::errc() && ptr == digits.data() + digits.size() ? page : 0;
  }

  int ps_;
  State state_ = State::kStart;
  std::string pending_;
  std::string pageText_;
  int page_ = 0;
};

platform::UniqueFd OpenLocked(const std::string& path, int flags, int lock) {
  platform::UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
  if (!fd) return fd;
  struct stat st {};
  // Only regular files, taken for this job alone (writers kept out).
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 || ::flock(fd.get(), lock | LOCK_NB) != 0)
    return platform::UniqueFd();
  return fd;
}

}  // namespace

std::int64_t FindTextInFile(int fd, std::string_view text, std::int64_t start, FindFrom mode) {
  std::int64_t begin = 0;
  switch (mode) {
    case FindFrom::kFileStart:
      return SearchFrom(fd, text, 0);
    case FindFrom::kOffset:
      return SearchFrom(fd, text, start);
    case FindFrom::kCurrent:
    case FindFrom::kCurrentPlus: {
      const off_t current = ::lseek(fd, 0, SEEK_CUR);
      if (current < 0) return -1;
      begin = current + (mode == FindFrom::kCurrentPlus ? start : 0);
      const std::int64_t found = SearchFrom(fd, text, begin);
      return found < 0 ? -1 : found - begin;
    }
  }
  return -1;
}

bool InsertTextInFile(int fd, std::string_view text, std::int64_t position) {
  if (text.empty()) return true;
  const std::int64_t end = FileSize(fd);
  if (end < 0) return false;
  const auto length = static_cast<std::int64_t>(text.size());
  if (position < 0 || position > end) position = end;
  if (::ftruncate(fd, static_cast<off_t>(end + length)) != 0) return false;
  std::vector<char> block(kPdfmarkBlockSize);
  // From the end backwards, so no byte is overwritten before it was moved.
  for (std::int64_t top = end; top > position;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(top - position, block.size()));
    top -= static_cast<std::int64_t>(n);
    std::size_t got = 0;
    if (!ReadAt(fd, block.data(), n, top, got) || got != n) return false;
    if (!WriteAt(fd, block.data(), n, top + length)) return false;
  }
  return WriteAt(fd, text.data(), text.size(), position);
}

bool InsertPageMarks(int fd, int page, std::string_view text) {
  if (text.empty()) return true;
  const std::string number = std::to_string(page);
  const std::int64_t comment = SearchFrom(fd, "%%Page: " + number + " " + number, 0);
  if (comment < 0) return true;
  const std::int64_t trailer = SearchFrom(fd, "(%%[Page: " + number + "]%%)", comment);
  if (trailer < 0) return true;
  const std::int64_t pageEnd = SearchFrom(fd, "LH", std::max<std::int64_t>(trailer - 4, 0));
  if (pageEnd < 0) return true;
  std::string marks(text);
  marks += "\r\n";
  return InsertTextInFile(fd, marks, pageEnd);
}

int MergeHyperlinkBookmarkIntoPSFile(const std::string& postScriptPath, const std::string& pdfmarkPath) {
  const platform::UniqueFd ps = OpenLocked(postScriptPath, O_RDWR, LOCK_EX);
  if (!ps) return 0;
  const platform::UniqueFd marks = OpenLocked(pdfmarkPath, O_RDONLY, LOCK_SH);
  if (!marks) return 0;
  PdfmarkScanner scanner(ps.get());
  std::vector<char> block(kPdfmarkBlockSize);
  for (std::int64_t offset = 0;;) {
    std::size_t got = 0;
    if (!ReadAt(marks.get(), block.data(), block.size(), offset, got)) return 0;
    if (got == 0) break;
    offset += static_cast<std::int64_t>(got);
    if (!scanner.Feed(std::string_view(block.data(), got))) return 0;
  }
  return scanner.Finish() ? 1 : 0;
}

}  // namespace pdfsettings
