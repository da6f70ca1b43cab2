#pragma once
// The one owner of a file descriptor, and the one step from errno to an
// error code, for every layer that works with descriptors.

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace platform {

// `e` (errno by default) as an error code of the generic category, so callers
// compare it with std::errc values.
inline std::error_code ErrnoCode(int e = errno) { return {e, std::generic_category()}; }

// Closes its descriptor on every path out.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { (void)Close(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] explicit operator bool() const noexcept { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) noexcept {
    (void)Close();
    fd_ = fd;
  }
  // Closes now and says whether the close succeeded (a failing close can
  // mean a lost write on some file systems).
  bool Close() noexcept {
    if (fd_ < 0) return true;
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace platform
