#pragma once

#include "platform/base/Clock.h"

#include <string>
#include <vector>

// The 18 items of the engine's command line, as the server passes them: each
// item one argument, taken exactly as given (a path may hold "/" and blanks).
// Item 17 stays unused: the SMTP password arrives on standard input.
struct S_PDF_JobItems {
  std::string inputPath;        // 1: the PDF to convert
  std::string resultFolder;     // 2
  std::string outputName;       // 3: base name of results, moved source and error note
  std::string address;          // 4: sender of a mailed job
  int jobType = 0;              // 5: 1 = mailed job
  std::string logFolder;        // 6
  std::string failedFolder;     // 7
  std::string smtpServer;       // 8
  std::string ccAddress;        // 9
  std::string fromAddress;      // 10
  std::string subject;          // 11
  std::string processedFolder;  // 12
  std::string jobTicket;        // 13: empty = the default ticket
  std::string limitTicket;      // 14: empty = none
  std::string sourceMode;       // 15: "out", "processed" or "delete"
  std::string smtpUser;         // 16
  int smtpPort = 25;            // 18; 25 when the server sent 17 items
  std::string smtpPassword;     // from standard input, never logged

  [[nodiscard]] bool IsMailJob() const { return jobType == 1; }
  [[nodiscard]] bool DeleteMode() const;
  [[nodiscard]] bool OutMode() const;
};

// Fewest items a usable command line has: the port may be missing.
inline constexpr int kMinJobItems = 17;

// The items from argv[1..]; false when fewer than kMinJobItems arrived
// (`count` tells how many). Items beyond the 18th are ignored.
bool ParseJobItems(const std::vector<std::string>& args, S_PDF_JobItems& items, int& count);

// Standard input read to its end, at most `maxBytes` (a password is short;
// an endless stream must not hold the job). Empty when nothing arrives.
std::string ReadStandardInput(size_t maxBytes = 64 * 1024);

// Paths the driver and the delivery derive once from the items.
struct S_PDF_JobPaths {
  std::string engineFolder;          // the program folder with the default tickets
  std::string datedProcessedFolder;  // {processed}/Y-M-D
  std::string jobTicketPath;         // item 13, or the shared default ticket
  bool defaultTicket = false;        // the shared default ticket is used: never moved or deleted
  std::string outputName;            // item 3 as one path component
  std::string sourceTarget;          // where a delivered job's source goes
};

S_PDF_JobPaths DeriveJobPaths(const S_PDF_JobItems& items, const platform::LocalTime& today);

// "{folder}/{Y-M-D}" without zero padding.
std::string DatedFolder(const std::string& folder, const platform::LocalTime& day);
