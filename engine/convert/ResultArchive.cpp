/*
 * Builds one ZIP in memory from an HTML page and the regular files of its pictures folder, then
 * writes it beside the page. WriteHtmlResultArchive reads each file whole and hands it to
 * ZipBuilder, which appends header and data to one growing string and remembers an Entry for it.
 * Finish adds the central directory from those entries, so it must follow the last Add. The disk
 * is written in the last step alone, so an error before it leaves nothing behind.
 */
#include "engine/convert/ResultArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <vector>

#include "platform/base/UniqueFd.h"
#include "platform/files/FileMove.h"

namespace fs = std::filesystem;

namespace {

// Without 64-bit extensions every size and offset must stay below 4 GB; a
// mail could not carry such a result anyway.
constexpr std::uint64_t kMaxArchive = 0xFFFFFFFFu - (1u << 20);
// More files than this in a pictures folder is no page the writer makes.
constexpr std::size_t kMaxEntries = 60000;

// ZIP fields are little-endian whatever the machine: 0x0800 is written as the bytes 00 08.
void Put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so 0x04034b50 comes out as 50 4B 03 04, the "PK" mark of a local header.
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// "/r/a.html" gives "/r", "/a.html" keeps the root as "/", and a bare "a.html" gives ".".
std::string Folder(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}
std::string Name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
// Cuts at the last dot: "a.b.html" gives "a.b". A name whose one dot leads it stays whole.
std::string Stem(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// A regular file read whole, never through a link.
std::error_code ReadNoFollow(const std::string& path, std::string& bytes) {
  // O_NONBLOCK keeps the open from waiting on a pipe without a writer, so the type check below is
  // reached. That check asks the descriptor, not the path, and so holds for the very file that is
  // read.
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return {errno, std::generic_category()};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {errno, std::generic_category()};
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  if (static_cast<std::uint64_t>(st.st_size) > kMaxArchive) return std::make_error_code(std::errc::file_too_large);
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {errno, std::generic_category()};
    // The file became shorter after fstat; the resize below then cuts the buffer to what was read.
    // Bytes appended after fstat are not picked up.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return {};
}

// Raw deflate of `in`; empty `out` and false when zlib fails.
bool Deflate(const std::string& in, std::string& out) {
  z_stream z{};
  // Negative window bits make zlib write raw deflate without its own header and checksum, which is
  // the form a ZIP entry needs.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // With room for the worst case, one deflate call with Z_FINISH can complete the stream, and
  // Z_STREAM_END proves that it did.
  out.resize(deflateBound(&z, static_cast<uLong>(in.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END;
}

// What the central directory repeats about a file: `size` is the original length, `stored` the
// length in the archive, and `offset` the place of its local header.
struct Entry {
  std::string name;
  std::uint32_t crc = 0;
  std::uint32_t size = 0;
  std::uint32_t stored = 0;
  unsigned method = 0;
  std::uint32_t offset = 0;
};

class ZipBuilder {
 public:
  ZipBuilder() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // DOS time counts in steps of two seconds: 13:45:30 becomes 13<<11 | 45<<5 | 15.
    m_time = static_cast<unsigned>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    // tm_year counts from 1900 and DOS dates from 1980, hence the 80: 2024 is 124 - 80 = 44.
    // Earlier years are held at 0, since a negative one would spoil the field.
    m_date = static_cast<unsigned>((std::max(local.tm_year - 80, 0) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  }

  bool Add(const std::string& name, const std::string& bytes) {
    Entry e;
    e.name = name;
    // The checksum covers the original bytes, also when the packed ones are stored.
    e.crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    e.size = static_cast<std::uint32_t>(bytes.size());
    std::string packed;
    // Pictures are mostly compressed already: they are stored when deflate gains nothing.
    const bool deflated = Deflate(bytes, packed) && packed.size() < bytes.size();
    e.method = deflated ? 8 : 0;
    const std::string& data = deflated ? packed : bytes;
    e.stored = static_cast<std::uint32_t>(data.size());
    // 30 and 46 are the fixed lengths of a local header and a central record, the latter counted
    // for the earlier entries and this one. The test precedes the first write, so a refused entry
    // leaves the archive as it was.
    if (m_out.size() + 30 + name.size() + data.size() + 46 * (m_entries.size() + 1) + 4096 > kMaxArchive) return false;
    e.offset = static_cast<std::uint32_t>(m_out.size());
    Put32(m_out, 0x04034b50);
    Put16(m_out, 20);
    Put16(m_out, 0x0800);  // names in UTF-8
    Put16(m_out, e.method);
    Put16(m_out, m_time);
    Put16(m_out, m_date);
    Put32(m_out, e.crc);
    Put32(m_out, e.stored);
    Put32(m_out, e.size);
    Put16(m_out, static_cast<unsigned>(name.size()));
    Put16(m_out, 0);
    m_out += name;
    m_out += data;
    m_entries.push_back(std::move(e));
    return true;
  }

  // Moves the buffer out, so the builder is spent afterwards: call it once.
  std::string Finish() {
    const auto directoryStart = static_cast<std::uint32_t>(m_out.size());
    for (const Entry& e : m_entries) {
      Put32(m_out, 0x02014b50);
      Put16(m_out, 0x0314);  // made by: Unix, version 2.0
      Put16(m_out, 20);
      Put16(m_out, 0x0800);
      Put16(m_out, e.method);
      Put16(m_out, m_time);
      Put16(m_out, m_date);
      Put32(m_out, e.crc);
      Put32(m_out, e.stored);
      Put32(m_out, e.size);
      Put16(m_out, static_cast<unsigned>(e.name.size()));
      // Four empty fields follow: extra length, comment length, disk number and internal
      // attributes.
      Put16(m_out, 0);
      Put16(m_out, 0);
      Put16(m_out, 0);
      Put16(m_out, 0);
      Put32(m_out, 0100644u << 16);  // a regular file, rw-r--r--
      Put32(m_out, e.offset);
      m_out += e.name;
    }
    const auto directorySize = static_cast<std::uint32_t>(m_out.size() - directoryStart);
    Put32(m_out, 0x06054b50);
    Put16(m_out, 0);
    Put16(m_out, 0);
    // Entries on this disk and in total, the same for a single-part archive. The field has 16
    // bits; 60000 pictures and the page stay below its 65535.
    Put16(m_out, static_cast<unsigned>(m_entries.size()));
    Put16(m_out, static_cast<unsigned>(m_entries.size()));
    Put32(m_out, directorySize);
    Put32(m_out, directoryStart);
    Put16(m_out, 0);
    return std::move(m_out);
  }

 private:
  std::string m_out;
  std::vector<Entry> m_entries;
  unsigned m_time = 0;
  unsigned m_date = 0;
};

}  // namespace

std::string HtmlResultPicturesFolder(const std::string& htmlPath) {
  const std::string name = Name(htmlPath);
  return platform::JoinPath(Folder(htmlPath), Stem(name) + "_files");
}

std::error_code WriteHtmlResultArchive(const std::string& htmlPath, std::string& archivePath) {
  const std::string folder = Folder(htmlPath);
  const std::string stem = Stem(Name(htmlPath));
  ZipBuilder zip;
  std::string bytes;
  if (const std::error_code ec = ReadNoFollow(htmlPath, bytes)) return ec;
  if (!zip.Add(Name(htmlPath), bytes)) return std::make_error_code(std::errc::file_too_large);

  const std::string pictures = HtmlResultPicturesFolder(htmlPath);
  std::error_code ec;
  // The folder itself must be a folder, not a link to one.
  if (fs::is_directory(fs::symlink_status(pictures, ec))) {
    std::vector<std::string> names;
    for (fs::directory_iterator it(pictures, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code statError;
      // symlink_status describes a link itself, so a link to a picture is skipped, as is an entry
      // whose status cannot be read.
      if (!fs::is_regular_file(it->symlink_status(statError))) continue;
      names.push_back(it->path().filename().string());
      if (names.size() > kMaxEntries) return std::make_error_code(std::errc::file_too_large);
    }
    // An error in opening or stepping through the folder ends the loop early; without this check a
    // partial list would pass for the whole.
    if (ec) return ec;
    // Directory order is unspecified; sorting gives the entries a fixed order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (const std::error_code readError = ReadNoFollow(platform::JoinPath(pictures, name), bytes)) return readError;
      if (!zip.Add(stem + "_files/" + name, bytes)) return std::make_error_code(std::errc::file_too_large);
    }
  }
  return platform::WriteUniqueFile(folder, stem, ".zip", platform::UniqueNameStyle{"_%d", 1}, zip.Finish(),
                                   archivePath);
}
