#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>

// Names one indirect object: its object number and generation. The cross-
// reference table, the object reader and the page tree key objects by it.
struct S_PDF_ObjectId {
  int objNum = -1;
  int genNum = -1;

  bool operator==(const S_PDF_ObjectId&) const = default;

  // Both numbers in one value, the object number in the high half.
  [[nodiscard]] uint64_t Packed() const {
    return (static_cast<uint64_t>(static_cast<uint32_t>(objNum)) << 32) | static_cast<uint32_t>(genNum);
  }
};

struct S_PDF_ObjectIdHash {
  size_t operator()(const S_PDF_ObjectId& id) const noexcept { return std::hash<uint64_t>{}(id.Packed()); }
};

using PDF_ObjectIdSet = std::unordered_set<S_PDF_ObjectId, S_PDF_ObjectIdHash>;
template <typename T>
using PDF_ObjectIdMap = std::unordered_map<S_PDF_ObjectId, T, S_PDF_ObjectIdHash>;
