// The log text the view counts failed jobs in, as any process may have
// appended it: any bytes. Counting never crashes, never counts more jobs than
// the text has failed-job marks, and gives the same count whether the text
// comes in one pass or in two split at a line end.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/core/log/LogView.h"

namespace {

std::size_t Marks(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::size_t marks = 0;
  for (auto at = text.find("error: filename="); at != std::string::npos; at = text.find("error: filename=", at + 1))
    ++marks;
  return marks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int whole = CountFailedJobs(text);
  if (whole < 0 || static_cast<std::size_t>(whole) > Marks(std::string(text))) std::abort();
  const std::size_t lineEnd = text.find('\n', text.size() / 2);
  if (lineEnd == std::string_view::npos) return 0;
  CFailedJobCounter counter;
  const int first = counter.Count(text.substr(0, lineEnd + 1));
  if (first + counter.Count(text.substr(lineEnd + 1)) != whole) std::abort();
  return 0;
}
