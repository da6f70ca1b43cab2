// Feeds arbitrary bytes to the INI parser and editor. The first two lines of
// the input name a section and a key; the rest is the document.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/profile/IniDocument.h"
#include "platform/profile/Profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto takeLine = [&input]() {
    const size_t nl = input.find('\n');
    const std::string_view line = input.substr(0, nl);
    input.remove_prefix(nl == std::string_view::npos ? input.size() : nl + 1);
    return std::string(line);
  };
  const std::string section = takeLine();
  const std::string key = takeLine();

  platform::IniDocument doc(input);
  if (doc.Text() != input) std::abort();
  if (const auto value = doc.Get(section, key)) (void)platform::ParseProfileInt(*value, 0);
  (void)platform::CutToBuffer(input, 260);

  if (doc.Set(section, key, "fuzz value")) {
    const platform::IniDocument reread(doc.Text());
    if (reread.Get(section, key) != "fuzz value") std::abort();
    platform::IniDocument edited(doc.Text());
    edited.DeleteKey(section, key);
    edited.DeleteSection(section);
  }
  return 0;
}
