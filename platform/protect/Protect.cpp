/*
 * Seals short values into marked text and opens them again with a secret key kept in one file per
 * machine. Each call that needs the key loads it afresh and wipes it on return, and the first load
 * makes the key file. Opening goes from cheap to costly checks: marker, encoding and length, then
 * the key itself, with an error code for each kind of failure. The output string is emptied first
 * and filled only once everything has succeeded.
 */
#include "platform/protect/Protect.h"

#include "platform/base/SystemDir.h"
#include "platform/base/UniqueFd.h"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::protect {

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key from memory however the caller leaves.
struct KeyHolder {
  Key key{};
  // sodium_memzero is used because a plain memset on memory about to die may be optimised away.
  ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

class Category : public std::error_category {
 public:
  const char* name() const noexcept override { return "protect"; }
  std::string message(int value) const override {
    switch (static_cast<ProtectError>(value)) {
      case ProtectError::KeyUnavailable:
        return "the machine key cannot be read or created";
      case ProtectError::DamagedValue:
        return "the protected value is damaged";
      case ProtectError::WrongKey:
        return "the protected value was not made with this machine's key";
    }
    return "unknown protection error";
  }
};

// Succeeds only when the file holds exactly `size` bytes. For a 32-byte key, a file of 31 bytes
// ends the loop early with a read of 0, and one of 33 leaves a byte for the last read to find.
bool ReadAll(int fd, unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  unsigned char extra;
  return ::read(fd, &extra, 1) == 0;  // a longer file is not a key of ours
}

// A write may take fewer bytes than asked, so the rest is offered again until all are out; an
// interrupted call is simply repeated.
bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes a fresh key under a temporary name and links it into place, so no
// reader ever sees a half-written key and two programs starting together end
// up with the same one. An existing key is never replaced: values sealed
// with it would be lost.
void CreateKeyFile(const std::filesystem::path& path) {
  // A failure here needs no handling of its own: mkstemp then fails too, and LoadKey's second open
  // reports the missing key.
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  // The temporary file lies beside the key because a hard link cannot cross file systems. mkstemp
  // fills in the six X in place.
  std::string temp = path.string() + ".XXXXXX";
  UniqueFd fd(::mkstemp(temp.data()));  // mode 0600
  if (!fd) return;
  KeyHolder fresh;
  randombytes_buf(fresh.key.data(), fresh.key.size());
  // The data is forced to disk before the link gives it its real name, so a crash cannot leave the
  // key's name on an empty file.
  const bool written =
      ::fchmod(fd.get(), 0600) == 0 && WriteAll(fd.get(), fresh.key.data(), fresh.key.size()) && ::fsync(fd.get()) == 0;
  fd.Reset();
  if (written) (void)::link(temp.c_str(), path.c_str());  // EEXIST: another program won
  ::unlink(temp.c_str());
}

// Reads the machine's key into `key`, making the file first when there is none. Only ENOENT leads
// to a new key; a file that is unreadable, not regular or of the wrong length is an error and
// stays untouched. On failure `key` may be partly filled, and the caller's KeyHolder wipes it.
std::error_code LoadKey(Key& key) {
  if (sodium_init() < 0) return ProtectError::KeyUnavailable;
  const std::filesystem::path path = MachineKeyPath();
  // With O_NOFOLLOW a symbolic link as the last part of the path fails with ELOOP, which is not
  // ENOENT, so no key is made for it either.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd && errno == ENOENT) {
    CreateKeyFile(path);
    // Opened by name again instead of using the key just drawn: when another program linked its
    // file first, that key is the one that counts.
    fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  }
  if (!fd) return ProtectError::KeyUnavailable;
  struct stat st {};
  const bool ok = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && ReadAll(fd.get(), key.data(), key.size());
  fd.Reset();
  return ok ? std::error_code() : make_error_code(ProtectError::KeyUnavailable);
}

}  // namespace

const std::error_category& ProtectCategory() {
  // One object for the whole program, because error codes compare their categories by address.
  static const Category category;
  return category;
}

std::error_code make_error_code(ProtectError e) { return {static_cast<int>(e), ProtectCategory()}; }

std::filesystem::path MachineKeyPath() { return SystemDir() / "quorbis-machine.key"; }

bool IsProtectedValue(std::string_view stored) { return stored.starts_with(kProtectedMarker); }

std::error_code ProtectValue(std::string_view plain, std::string& stored) {
  stored.clear();
  KeyHolder holder;
  if (std::error_code ec = LoadKey(holder.key)) return ec;
  // Laid out as nonce, authentication tag and ciphertext. The six bytes of "secret" need 24 + 16 +
  // 6 = 46 bytes, which become 64 base64 characters and, with the marker, 71 characters of stored
  // text.
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  unsigned char* nonce = sealed.data();
  // All values share one key, so each needs its own nonce; repeating one would give away relations
  // between the values.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, holder.key.data());
  std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  stored = std::string(kProtectedMarker) + text;
  return {};
}

std::error_code UnprotectValue(std::string_view stored, std::string& plain) {
  plain.clear();
  if (!IsProtectedValue(stored)) {
    plain.assign(stored);
    return {};
  }
  const std::string_view text = stored.substr(kProtectedMarker.size());
  // An upper bound for the decoded size: 64 characters give 64 / 4 * 3 + 3 = 51 bytes, enough for
  // the 46 they hold. The extra 3 cover what the division drops.
  std::vector<unsigned char> sealed(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // The decoder stops at the first character it does not know and still succeeds, so `end` must be
  // checked against the end of the text. The least length keeps the two subtractions below from
  // wrapping around.
  if (sodium_init() < 0 ||
      sodium_base642bin(sealed.data(), sealed.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return ProtectError::DamagedValue;
  KeyHolder holder;
  if (std::error_code ec = LoadKey(holder.key)) return ec;
  const unsigned char* nonce = sealed.data();
  const std::size_t boxLength = length - crypto_secretbox_NONCEBYTES;
  std::string opened(boxLength - crypto_secretbox_MACBYTES, '\0');
  // The tag is checked before anything is decrypted. A changed byte and a foreign key look the
  // same here, so both come back as WrongKey.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(opened.data()), nonce + crypto_secretbox_NONCEBYTES,
                                 boxLength, nonce, holder.key.data()) != 0)
    return ProtectError::WrongKey;
  plain = std::move(opened);
  return {};
}

}  // namespace platform::protect
