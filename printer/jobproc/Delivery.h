#pragma once
// Puts a job's finished files into a result folder as one step: all of them
// land, or none does and the folder is left as it was. A reader of the
// folder sees each name hold its old file or its new one, never half of one.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/base/UniqueFd.h"

namespace jobproc {

class Delivery {
 public:
  // Delivers into `folder`; each file gets `mode`.
  Delivery(const std::filesystem::path& folder, uint32_t mode);
  // Delivers into the folder held open as `folder` (JobConfinement's
  // OpenOutputFolder): every name is made and renamed in it, whatever
  // becomes of its path meanwhile.
  Delivery(platform::UniqueFd folder, uint32_t mode);
  // Puts the folder back as it was, unless Keep() was called.
  ~Delivery();
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

  // Copies the finished file `made` into a new file beside `name` (never
  // through a link) and syncs it; `name` itself is not touched yet.
  std::error_code Add(const std::filesystem::path& made, const std::string& name);
  // `name` goes in the same step (an older result the new files replace).
  void Remove(const std::string& name);
  // Every added file takes its name, every removed one goes, in the order
  // given; the first that cannot puts everything back as it was.
  std::error_code Place();
  // The step stands: what it replaced or removed is deleted for good.
  void Keep();

 private:
  enum class State { kStaged, kNew, kExchanged, kMovedAside, kAbsent };
  struct Entry {
    std::string name;
    std::string temp;   // the new file's own name until placed; empty for a removal
    std::string aside;  // where a replaced or removed file waits until Keep()
    State state = State::kStaged;
  };
  std::error_code PlaceOne(Entry& entry);
  void Undo();
  void DropTemporaries();

  platform::UniqueFd folder_;
  std::error_code folderError_;
  mode_t mode_;
  std::vector<Entry> entries_;
  bool kept_ = false;
};

}  // namespace jobproc
