/*
 * Checks byte access by position over files and memory, using files made in a temporary folder.
 * File tests compare what a source returns with a value computed from the position, so a read from
 * the wrong place shows as a wrong byte. Positions outside the data must be refused with false,
 * and a count of window loads shows when the file source goes back to the disk.
 */
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFInputSource.h"
#include "engine/reader/tests/RecordingErrorLog.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class InputSourceTest : public ::testing::Test {
 protected:
  // A file of the given size whose byte at position p is ByteAt(p).
  std::string MakeFile(const std::string& name, int64_t fileSize) {
    const std::string path = (m_dir / name).string();
    std::string bytes(static_cast<size_t>(fileSize), '\0');
    for (int64_t p = 0; p < fileSize; ++p) {
      bytes[static_cast<size_t>(p)] = static_cast<char>(ByteAt(p));
    }
    testsupport::WriteFile(path, bytes);
    return path;
  }

  // Adding p / 251 breaks the 256-byte period of p * 7: ByteAt(0) is 0 and ByteAt(256) is 1. A
  // read that is off by 256 bytes is therefore noticed.
  static unsigned char ByteAt(int64_t p) { return static_cast<unsigned char>((p * 7 + p / 251) & 0xff); }

  // Must stay ahead of m_dir, which is initialised from it.
  testsupport::TempDir m_temp{"pdfsource"};
  const fs::path m_dir = m_temp.path();
};

TEST_F(InputSourceTest, WindowBoundariesAndReloads) {
  const std::string exact = MakeFile("exact.pdf", C_PDF_FileSource::kWindowSize);
  C_PDF_FileSource source(exact);
  ASSERT_EQ(source.size, C_PDF_FileSource::kWindowSize);
  unsigned char byte = 0;
  ASSERT_TRUE(source.ReadByte(byte, C_PDF_FileSource::kWindowSize - 1));
  EXPECT_EQ(byte, ByteAt(C_PDF_FileSource::kWindowSize - 1));
  EXPECT_FALSE(source.ReadByte(byte, C_PDF_FileSource::kWindowSize));
  EXPECT_FALSE(source.ReadByte(byte, -1));
  // One load served the valid read, and the two refused positions caused none.
  EXPECT_EQ(source.WindowLoads(), 1);

  const std::string six = MakeFile("six.pdf", 6000000);
  C_PDF_FileSource big(six);
  ASSERT_TRUE(big.ReadByte(byte, 3));
  EXPECT_EQ(byte, ByteAt(3));
  ASSERT_TRUE(big.ReadByte(byte, 5000000));
  EXPECT_EQ(byte, ByteAt(5000000));
  EXPECT_EQ(big.WindowLoads(), 2);
  ASSERT_TRUE(big.ReadByte(byte, 10));
  EXPECT_EQ(byte, ByteAt(10));
  // Going back to position 10 costs a third load, so the window that held the start was not kept
  // when the one around 5000000 was read.
  EXPECT_EQ(big.WindowLoads(), 3);
  EXPECT_FALSE(big.ReadByte(byte, 6000000));
  EXPECT_EQ(big.WindowLoads(), 3);

  // A bulk read across the window boundary sees the same bytes.
  std::vector<unsigned char> span(100);
  // Takes 50 bytes from each side of the boundary.
  ASSERT_EQ(big.Read(C_PDF_FileSource::kWindowSize - 50, span.data(), span.size()), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(span[static_cast<size_t>(i)], ByteAt(C_PDF_FileSource::kWindowSize - 50 + i));
  }
  // Ten bytes remain before 6000000, so the read returns a short count and does not fail.
  EXPECT_EQ(big.Read(5999990, span.data(), span.size()), 10u);
}

TEST_F(InputSourceTest, FilesBeyondTwoGigabytesReadByPosition) {
  const std::string path = (m_dir / "sparse.pdf").string();
  // ftruncate makes the file this long without writing its contents, and the gaps read as zero.
  const int64_t fileSize = 5LL * 1024 * 1024 * 1024 + 3;
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, fileSize), 0);
  // The marks sit on both sides of 2^31, beyond 2^32 and on the last byte. Position 2^32 + 5 cut
  // to 32 bits would be 5, which lies in a gap.
  const int64_t marks[] = {2147483647LL, 2147483648LL, 4294967296LL + 5, fileSize - 1};
  for (int64_t mark : marks) {
    // Lies between 1 and 200, so a mark is never mistaken for the zero of a gap.
    const unsigned char value = static_cast<unsigned char>(mark % 200 + 1);
    ASSERT_EQ(::pwrite(fd, &value, 1, mark), 1);
  }
  ::close(fd);

  C_PDF_FileSource source(path);
  ASSERT_EQ(source.size, fileSize);
  unsigned char byte = 0;
  for (int64_t mark : marks) {
    ASSERT_TRUE(source.ReadByte(byte, mark)) << mark;
    EXPECT_EQ(byte, static_cast<unsigned char>(mark % 200 + 1)) << mark;
  }
  ASSERT_TRUE(source.ReadByte(byte, 2147483646LL));
  EXPECT_EQ(byte, 0);
  EXPECT_FALSE(source.ReadByte(byte, fileSize));
}

// A directory has to be refused like an absent file. Both give size -1, which sets them apart from
// an empty file with size 0.
TEST_F(InputSourceTest, UnopenableInputsLogOneLineAndHaveNoSize) {
  const std::string paths[] = {(m_dir / "missing.pdf").string(), m_dir.string()};
  for (const std::string& path : paths) {
    // Declared before the source, whose constructor already writes the line.
    RecordingErrorLog log;
    C_PDF_FileSource source(path);
    EXPECT_EQ(source.size, -1);
    unsigned char byte = 0;
    EXPECT_FALSE(source.ReadByte(byte, 0));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0],
              "Error:MSG_DOCUMENT_CANT_OPEN=Document Could Not be Opened - If the File is on Network or Another "
              "Unacessible Media, Please Copy it to Your Local Hard Drive!");
  }

  const std::string empty = MakeFile("empty.pdf", 0);
  C_PDF_FileSource emptySource(empty);
  EXPECT_EQ(emptySource.size, 0);
  unsigned char byte = 0;
  EXPECT_FALSE(emptySource.ReadByte(byte, 0));
}

TEST(MemorySource, ReadsInPlaceWithinItsLength) {
  const char data[] = "abc";
  C_PDF_MemorySource source(data, 3);
  // A memory source leaves size at -1 although it knows its length; the reads below are still
  // limited to the three bytes given.
  EXPECT_EQ(source.size, -1);
  unsigned char byte = 0;
  ASSERT_TRUE(source.ReadByte(byte, 2));
  EXPECT_EQ(byte, 'c');
  EXPECT_FALSE(source.ReadByte(byte, 3));
  EXPECT_FALSE(source.ReadByte(byte, -1));

  C_PDF_MemorySource empty(data, 0);
  EXPECT_FALSE(empty.ReadByte(byte, 0));
  // A null pointer is refused on reading even though the stated length is 10.
  C_PDF_MemorySource none(static_cast<const char*>(nullptr), 10);
  EXPECT_FALSE(none.ReadByte(byte, 0));

  C_PDF_InputSource base;
  EXPECT_FALSE(base.ReadByte(byte, 0));
}

}  // namespace
