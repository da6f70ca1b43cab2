/*
 * Serves bytes by position out of a block in memory, the span. Positions inside it are answered
 * directly; for others Load either moves the span or reports that no byte is there. A file source
 * refills one window, aligned to multiples of kWindowSize, while a memory source sets its span
 * once over all its data. Each refill overwrites the window, so a pointer obtained from Span keeps
 * its bytes only until the next load.
 */
#include "engine/reader/PDFInputSource.h"

#include "engine/reader/EngineErrorLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

size_t C_PDF_InputSource::Read(int64_t position, unsigned char* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    // Each turn copies what the span still holds, so a request that crosses a block edge takes one
    // turn per block.
    if (!(position >= m_spanStart && position < m_spanEnd) && !Load(position)) {
      break;
    }
    const int64_t available = m_spanEnd - position;
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(available, static_cast<int64_t>(count - done)));
    std::memcpy(buffer + done, m_span + (position - m_spanStart), chunk);
    done += chunk;
    position += static_cast<int64_t>(chunk);
  }
  return done;
}

bool C_PDF_InputSource::Load(int64_t) { return false; }

bool C_PDF_InputSource::ReadByteSlow(unsigned char& out, int64_t position) {
  if (!Load(position) || position < m_spanStart || position >= m_spanEnd) {
    return false;
  }
  out = m_span[position - m_spanStart];
  return true;
}

C_PDF_FileSource::C_PDF_FileSource(const std::string& path) : m_path(path) {
  // O_NONBLOCK keeps a FIFO or device named as the input from hanging the
  // open; only regular files are read.
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat entry {};
  if (m_fd >= 0 && (::fstat(m_fd, &entry) != 0 || !S_ISREG(entry.st_mode))) {
    ::close(m_fd);
    m_fd = -1;
  }
  if (m_fd < 0) {
    WriteEngineError(
        "Error:MSG_DOCUMENT_CANT_OPEN=Document Could Not be Opened - If the File is on Network or "
        "Another Unacessible Media, Please Copy it to Your Local Hard Drive!");
    return;
  }
  size = static_cast<int64_t>(entry.st_size);
  m_windowCapacity = std::min<int64_t>(size, kWindowSize);
  // An empty file still gets a one-byte buffer, while its capacity stays 0 and nothing is read.
  m_window = std::make_unique<unsigned char[]>(static_cast<size_t>(std::max<int64_t>(m_windowCapacity, 1)));
  LoadBlock(0);
}

C_PDF_FileSource::~C_PDF_FileSource() {
  if (m_fd >= 0) {
    ::close(m_fd);
  }
}

void C_PDF_FileSource::LoadBlock(int64_t block) {
  ++m_windowLoads;
  m_windowStart = block * kWindowSize;
  int64_t filled = 0;
  // The last block may be shorter: in a file of 5,000,000 bytes block 1 starts at 4,194,304 and
  // wants 805,696.
  const int64_t wanted = std::min<int64_t>(m_windowCapacity, size - m_windowStart);
  while (filled < wanted) {
    const ssize_t got = ::pread(m_fd, m_window.get() + filled, static_cast<size_t>(wanted - filled),
                                static_cast<off_t>(m_windowStart + filled));
    // A signal interrupted the call before any data arrived; this is no end of data, so the read
    // is repeated.
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;  // a read failure leaves a short window: later bytes are not there
    }
    filled += got;
  }
  m_windowEnd = m_windowStart + filled;
  SetSpan(m_window.get(), m_windowStart, m_windowEnd);
}

bool C_PDF_FileSource::Load(int64_t position) {
  if (m_fd < 0 || position < 0 || position >= size) {
    return false;
  }
  if (position >= m_windowStart && position < m_windowEnd) {
    return true;
  }
  if (m_windowStart == (position / kWindowSize) * kWindowSize) {
    return false;  // this block was already read short; reading again would not help
  }
  LoadBlock(position / kWindowSize);
  // After a short read the position can still lie beyond the window.
  return position < m_windowEnd;
}

C_PDF_MemorySource::C_PDF_MemorySource(const char* data, int64_t length)
    : C_PDF_MemorySource(reinterpret_cast<const unsigned char*>(data), length) {}

C_PDF_MemorySource::C_PDF_MemorySource(const unsigned char* data, int64_t length)
    : m_data(data), m_length(data == nullptr || length < 0 ? 0 : length) {
  // Any position outside this span reaches the base Load, which finds nothing. Null data or a
  // negative length gives an empty span.
  SetSpan(m_data, 0, m_length);
}
