/*
 * Checks the two bounded readers with real files, at the limit, one byte past it and across
 * several reads. They treat the limit differently: ReadWholeFile must fail, ReadToEnd must return
 * the part that fits.
 */
#include "platform/base/WholeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testsupport/TestSupport.h"

namespace fs = std::filesystem;

TEST(ReadWholeFile, ReadsUpToTheBoundAndRefusesMore) {
  const testsupport::TempDir dir("wholefile");
  // Larger than one read, so the bound is checked across reads too.
  const std::string big(200000, 'x');
  testsupport::WriteFile(dir / "empty", "");
  testsupport::WriteFile(dir / "bytes", std::string("a\0b\r\n", 5));
  testsupport::WriteFile(dir / "big", big);
  fs::create_directory(dir / "folder");

  // A file of exactly maxBytes is accepted, even at 0. The folder case reaches the read error
  // path, because a directory can be opened read-only but not read.
  const struct {
    const char* name;
    std::size_t maxBytes;
    std::optional<std::string> expected;
    std::errc error;
  } cases[] = {
      {"empty", 0, "", {}},
      {"bytes", 5, std::string("a\0b\r\n", 5), {}},
      {"bytes", 4, std::nullopt, std::errc::file_too_large},
      {"big", big.size(), big, {}},
      {"big", big.size() - 1, std::nullopt, std::errc::file_too_large},
      {"big", 70000, std::nullopt, std::errc::file_too_large},
      {"missing", 100, std::nullopt, std::errc::no_such_file_or_directory},
      {"folder", 100, std::nullopt, std::errc::is_a_directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " max " + std::to_string(c.maxBytes));
    // Starts with an error set, so the successful cases prove that the call clears it.
    std::error_code ec = std::make_error_code(std::errc::interrupted);
    const std::optional<std::string> got = platform::ReadWholeFile(dir / c.name, c.maxBytes, ec);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(ec.value(), static_cast<int>(c.error)) << ec.message();
  }
}

TEST(ReadToEnd, ReadsADescriptorToItsEndOrTheBound) {
  const testsupport::TempDir dir("readtoend");
  // Larger than one read, so the bound is kept across reads too.
  const std::string big(10000, 'y');
  testsupport::WriteFile(dir / "big", big);
  // A limit of 4097 takes one full read of 4096 bytes and a second of a single byte.
  const struct {
    std::size_t maxBytes;
    std::string expected;
  } cases[] = {{20000, big}, {big.size(), big}, {4097, big.substr(0, 4097)}, {1, "y"}, {0, ""}};
  for (const auto& c : cases) {
    // Opened anew for each case, since reading moves the descriptor's offset.
    const int fd = ::open((dir / "big").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(platform::ReadToEnd(fd, c.maxBytes), c.expected) << c.maxBytes;
    ::close(fd);
  }
  EXPECT_EQ(platform::ReadToEnd(-1, 100), "");  // a read error gives what came before it
}
