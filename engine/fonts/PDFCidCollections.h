#pragma once

// The published CID-to-Unicode tables of the Adobe character collections
// (Japan1, Korea1, GB1, CNS1), read from the packaged data once per process.

#include <string_view>
#include <vector>

// The character of each CID of the collection Adobe-ordering (0 where the
// CID stands for none); null for another collection or when the packaged
// table cannot be read. The table lives as long as the process.
[[nodiscard]] const std::vector<char32_t>* CidCollectionText(std::string_view ordering);
