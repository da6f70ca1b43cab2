#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Bytes of a PDF (or of decoded stream data) addressed by their position from
// the start. Positions and sizes are 64-bit so files beyond 2 GiB read fully.
//
// Every source exposes the block it currently holds (its span); ReadByte is an
// inline test against that span and only falls back to the virtual Load when a
// position lies outside it, so the lexer pays no virtual call per byte.
class C_PDF_InputSource {
 public:
  C_PDF_InputSource() = default;
  C_PDF_InputSource(const C_PDF_InputSource&) = delete;
  C_PDF_InputSource& operator=(const C_PDF_InputSource&) = delete;
  virtual ~C_PDF_InputSource() = default;

  // File size in bytes; -1 until a file source has opened its file, and
  // always -1 for a memory source.
  int64_t size = -1;

  // Stores the byte at position in out and returns true, or returns false
  // when there is no byte there (negative, at or beyond the end).
  bool ReadByte(unsigned char& out, int64_t position) {
    if (position >= m_spanStart && position < m_spanEnd) {
      out = m_span[position - m_spanStart];
      return true;
    }
    return ReadByteSlow(out, position);
  }

  // The bytes from position to the end of the block held now (loading it
  // when needed), their count in available; nullptr when there is no byte
  // at position. Lets scanners walk plain memory between block edges.
  const unsigned char* Span(int64_t position, int64_t& available) {
    if (!(position >= m_spanStart && position < m_spanEnd) &&
        (!Load(position) || position < m_spanStart || position >= m_spanEnd)) {
      return nullptr;
    }
    available = m_spanEnd - position;
    return m_span + (position - m_spanStart);
  }

  // Copies up to count bytes starting at position; returns how many were
  // there (fewer at the end of the data).
  size_t Read(int64_t position, unsigned char* buffer, size_t count);

 protected:
  // Makes the span cover position; false when there is no byte there.
  // The base has no bytes at all.
  virtual bool Load(int64_t position);

  void SetSpan(const unsigned char* data, int64_t start, int64_t end) {
    m_span = data;
    m_spanStart = start;
    m_spanEnd = end;
  }

 private:
  bool ReadByteSlow(unsigned char& out, int64_t position);

  const unsigned char* m_span = nullptr;
  int64_t m_spanStart = 0;
  int64_t m_spanEnd = 0;
};

// A PDF file read through one window of 4 MiB: a forward scan reloads once per
// 4 MiB, a backward one once per 4 MiB crossed; nothing else is cached.
class C_PDF_FileSource : public C_PDF_InputSource {
 public:
  static constexpr int64_t kWindowSize = 4194304;

  // Opens path read-only. On failure writes the engine's "cannot open" error
  // line and leaves size at -1; callers test size.
  explicit C_PDF_FileSource(const std::string& path);
  ~C_PDF_FileSource() override;

  [[nodiscard]] const std::string& Path() const { return m_path; }
  // How many times a block was loaded into the window (for diagnostics).
  [[nodiscard]] int WindowLoads() const { return m_windowLoads; }

 protected:
  bool Load(int64_t position) override;

 private:
  void LoadBlock(int64_t block);

  std::unique_ptr<unsigned char[]> m_window;
  int64_t m_windowCapacity = 0;
  int m_fd = -1;
  int64_t m_windowStart = 0;
  int64_t m_windowEnd = 0;
  int m_windowLoads = 0;
  std::string m_path;
};

// Bytes in the caller's memory, read in place; the source never frees them.
class C_PDF_MemorySource : public C_PDF_InputSource {
 public:
  C_PDF_MemorySource(const char* data, int64_t length);
  C_PDF_MemorySource(const unsigned char* data, int64_t length);

  [[nodiscard]] int64_t Length() const { return m_length; }

 private:
  const unsigned char* m_data;
  int64_t m_length;
};
