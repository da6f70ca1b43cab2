#pragma once
// One queued job. Paths are held as strings, but every path field keeps the
// record's historic limit of 259 characters: the waiting-list table, the
// converter's command line and the ticket copies were all sized for it, so a
// longer path is refused where it enters a record instead of being cut into a
// different, wrong path.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kJobPathMax = 259;

// What one ticket has led to through the tickets it names (TicketsProc.h).
struct TicketChain;

struct _JOB_RECORD {
  int32_t type = 0;        // 0 watch folder, 1 e-mail; reloaded rows keep their value
  int32_t priority = 0;    // shifts the job's key one hour earlier per unit
  uint32_t file_size = 0;  // the input's size, 4 GB and more held as 0xFFFFFFFF
  std::string file_path;
  std::string source_folder;
  std::string out_name;
  std::string out_path;
  std::string email;
  std::string jtfile;
  std::string lmtfile;
  std::string ticket_copy;
  // The document a per-job ticket was written for, while file_path names that
  // ticket; empty for every other job.
  std::string document_path;
  // The ticket thread wrote per-job settings files (or a limitation marker)
  // for this job: whichever way the job is dropped, they go with it.
  bool settings_files = false;
  // A job made by a ticket: the chain of the ticket that came first, shared
  // by every job made from it and from the tickets it names in turn. Empty
  // for every other job, and for one reloaded at a start.
  std::shared_ptr<TicketChain> ticket_chain;
  // For a job a ticket named: the folder the chain of tickets started from
  // (the first ticket's watch or sender folder, or an operator's ticket's own
  // folder), which every ticket further down reaches from and within, and
  // the users who dropped the tickets of the chain, whose reach they all
  // keep. Not kept by the waiting list: a reloaded ticket falls back to the
  // watch folder it lies in and its own owner.
  std::string chain_folder;
  std::vector<uid_t> chain_owners;

  bool operator==(const _JOB_RECORD&) const = default;
};

using JobPtr = std::unique_ptr<_JOB_RECORD>;

// Stores `value` in `field` when it fits the path limit and returns true;
// otherwise leaves `field` as it was and returns false.
[[nodiscard]] bool SetJobPath(std::string& field, std::string_view value);

// The name of the first path field longer than the limit, or nullptr when the
// record is sound. Producers that fill fields directly check with this before
// handing a record on.
[[nodiscard]] const char* FindOverlongJobPath(const _JOB_RECORD& job);

// One line naming every field, for logs and test failures.
std::string DescribeJob(const _JOB_RECORD& job);
std::ostream& operator<<(std::ostream& os, const _JOB_RECORD& job);
