/*
 * Keeps two tables of picture makers by id, one for bitmaps and one for icons, so an id can name a
 * different picture in each. Registering stores the maker; the first load runs it and keeps the
 * image.
 */
#include "platform/ui/Resources.h"

#include <map>
#include <mutex>
#include <optional>

namespace platform::ui {

namespace {

struct Entry {
  ImageMaker make;
  std::optional<QImage> image;
};

struct Table {
  std::mutex mutex;
  std::map<int, Entry> entries;

  void Register(int id, ImageMaker make) {
    std::lock_guard lock(mutex);
    // Replaces the whole entry, so an image cached from an earlier maker is dropped too.
    entries[id] = Entry{std::move(make), std::nullopt};
  }
  QImage Load(int id) {
    std::lock_guard lock(mutex);
    const auto it = entries.find(id);
    if (it == entries.end() || !it->second.make) return {};
    // The maker runs under the lock, so it must not load from or register in the same table.
    if (!it->second.image) it->second.image = it->second.make();
    return *it->second.image;
  }
};

Table& Bitmaps() {
  static Table table;
  return table;
}

Table& Icons() {
  static Table table;
  return table;
}

}  // namespace

void RegisterBitmap(int id, ImageMaker make) { Bitmaps().Register(id, std::move(make)); }

QImage LoadBitmap(int id) { return Bitmaps().Load(id); }

void RegisterIcon(int id, ImageMaker make) { Icons().Register(id, std::move(make)); }

QIcon LoadIcon(int id) {
  const QImage image = Icons().Load(id);
  return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

}  // namespace platform::ui
