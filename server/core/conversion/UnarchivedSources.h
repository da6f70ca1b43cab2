#pragma once
// Sources whose job has ended but that could not leave the watch folder:
// their result was made and the processed folder cannot take them (full,
// read-only or gone), or their job failed and the failed folder cannot. Such
// a source must not be taken for new work: a rescan or a restart would make
// its result a second time under the next free name, or fail it again with a
// second error note. It is remembered, by the file's identity
// (device, inode, size, modification time) so that a new document dropped
// under the same name is new work again, and moved to where it was meant to
// go once that folder takes it.
//
// The list is kept in memory and in the file "unarchived-sources" of the
// configuration folder, so that a restart knows it. A list that cannot be
// written still holds for the running server; that is logged.

#include <cstddef>
#include <optional>
#include <string>

// How the job of a remembered source ended, which says where it goes and
// under which free name: a processed source takes "<stem>_0", "<stem>_1"...
// beside an earlier one, a failed source "<stem>_copy1"... as every failed
// document does.
enum class SourceEnd { Processed, Failed };

// Remembers `source`, whose job has ended as `end` says, as waiting to be
// moved into `folder` as `stem` + `ext` (the first free name there). An empty
// folder means the source is to be deleted. `reason`, when given, is why the
// move failed, for the log line.
void RememberUnarchivedSource(const std::string& source, const std::string& folder, const std::string& stem,
                              const std::string& ext, SourceEnd end = SourceEnd::Processed,
                              const std::string& reason = "");

// How the job of `path` ended, when it is a remembered source and still the
// same file: only its archiving is left.
[[nodiscard]] std::optional<SourceEnd> UnarchivedSourceEnd(const std::string& path);
[[nodiscard]] inline bool IsUnarchivedSource(const std::string& path) { return UnarchivedSourceEnd(path).has_value(); }

// For a road that met `path` again (a rescan, a restart's listing): true when
// it is a remembered source, which is then tried again with the others and
// must be taken for nothing else.
bool RetryIfUnarchivedSource(const std::string& path);

// Tries to move every remembered source again. A source that is gone or was
// replaced by another file is forgotten. Returns how many are still waiting.
std::size_t RetryUnarchivedSources();

// Forgets what is held in memory, so that the next use reads the list from
// its file as a restarted server does.
void ReloadUnarchivedSources();
