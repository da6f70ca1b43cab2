#pragma once
// Sources whose result was made but that could not leave the watch folder
// (the processed folder full, read-only or gone). Such a source must not be
// taken for new work: a rescan or a restart would make its result a second
// time under the next free name. It is remembered, by the file's identity
// (device, inode, size, modification time) so that a new document dropped
// under the same name is new work again, and moved to where it was meant to
// go once that folder takes it.
//
// The list is kept in memory and in the file "unarchived-sources" of the
// configuration folder, so that a restart knows it. A list that cannot be
// written still holds for the running server; that is logged.

#include <cstddef>
#include <string>

// Remembers `source`, whose result is made, as waiting to be moved into
// `folder` as `stem` + `ext` (the first free name there). An empty folder
// means the source is to be deleted.
void RememberUnarchivedSource(const std::string& source, const std::string& folder, const std::string& stem,
                              const std::string& ext);

// True when `path` is a remembered source and still the same file: its
// result exists, and only its archiving is left.
[[nodiscard]] bool IsUnarchivedSource(const std::string& path);

// Tries to move every remembered source again. A source that is gone or was
// replaced by another file is forgotten. Returns how many are still waiting.
std::size_t RetryUnarchivedSources();

// Forgets what is held in memory, so that the next use reads the list from
// its file as a restarted server does.
void ReloadUnarchivedSources();
