#pragma once
// Where a job's document is reached from. A document may lie below a folder
// that users write into (a watch folder's tree, named by a ticket), where any
// folder on its way can be renamed and replaced by a link at any moment. So
// every step that touches the document (the check, the copy, the move to the
// processed or failed folder, the removal) walks down again from a folder of
// the configuration with no link followed (platform/files/FileBeneath.h),
// and acts on what that walk holds.

#include <span>
#include <string>
#include <system_error>

#include "platform/files/FileBeneath.h"

// `path` lies in the tree of `folder` as text (nothing resolved).
[[nodiscard]] bool PathTextBelow(const std::string& folder, const std::string& path);

// The folder of the configuration that holds `path` in its tree as text
// (watch folders, result folders, the mail folders and the temporary ticket
// folder, each as written and as resolved), the one nearest the top, so that
// no folder users can replace lies above it; empty when none does.
[[nodiscard]] std::string ConfiguredRootOf(const std::string& path);

// `folder` is one of those folders itself, as written.
[[nodiscard]] bool IsConfiguredFolder(const std::string& folder);

// The folder the walk to `path` starts from: ConfiguredRootOf(path), else
// "/" (a document an operator named elsewhere, reached with no link followed
// anywhere). Never a folder taken from the path itself, which users may
// have chosen.
[[nodiscard]] std::string JobSourceRoot(const std::string& path);

// The document `path`, reached from JobSourceRoot(path); with `readers`,
// only when each of them could reach it too (platform::OpenBeneath).
std::error_code OpenJobSource(const std::string& path, platform::FileBeneath& held,
                              std::span<const platform::FileReader> readers = {});

// Why a document could not be reached, as a sentence for the log and the
// error note.
[[nodiscard]] std::string JobSourceProblem(const std::error_code& ec);
