#include "engine/fonts/PDFCidCollections.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

namespace {

constexpr std::array<std::string_view, 4> kOrderings = {"Japan1", "Korea1", "GB1", "CNS1"};
// Far beyond the largest collection (about 30,000 CIDs); bounds what a
// damaged table file costs.
constexpr size_t kMaxCids = 65536;

// The folder of the tables: one file a collection, one hexadecimal
// character a line, line n for CID n.
std::string TableFolder() {
  const char* folder = std::getenv("QUORBIS_CID_TABLES");
  return folder != nullptr && *folder != '\0' ? std::string(folder) : std::string("/usr/share/poppler/cidToUnicode");
}

std::vector<char32_t> ReadTable(std::string_view ordering) {
  std::vector<char32_t> table;
  std::ifstream in(TableFolder() + "/Adobe-" + std::string(ordering));
  std::string line;
  while (table.size() < kMaxCids && std::getline(in, line)) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(line.c_str(), &end, 16);
    const bool character = end != line.c_str() && value < 0x110000 && !(value >= 0xD800 && value < 0xE000);
    table.push_back(character ? static_cast<char32_t>(value) : 0);
  }
  return table;
}

}  // namespace

const std::vector<char32_t>* CidCollectionText(std::string_view ordering) {
  static std::array<std::once_flag, kOrderings.size()> once;
  static std::array<std::vector<char32_t>, kOrderings.size()> tables;
  for (size_t k = 0; k < kOrderings.size(); ++k) {
    if (kOrderings[k] == ordering) {
      std::call_once(once[k], [k] { tables[k] = ReadTable(kOrderings[k]); });
      return tables[k].empty() ? nullptr : &tables[k];
    }
  }
  return nullptr;
}
