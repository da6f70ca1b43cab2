/*
 * Turns the engine's positional arguments into named job items and derives from them the places
 * where the job's files go. ParseJobItems has to succeed first, because DeriveJobPaths reads the
 * items it fills.
 */
#include "engine/convert/JobItems.h"

#include "engine/settings/CellText.h"
#include "platform/base/SystemDir.h"
#include "platform/base/WholeFile.h"
#include "platform/files/FileMove.h"
#include "platform/files/SafePathComponent.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

bool S_PDF_JobItems::DeleteMode() const { return platform::EqualsNoCase(sourceMode, "delete"); }

bool S_PDF_JobItems::OutMode() const { return platform::EqualsNoCase(sourceMode, "out"); }

bool ParseJobItems(const std::vector<std::string>& args, S_PDF_JobItems& items, int& count) {
  // Set before the check, so the caller can report the number even on false; the items are then
  // left untouched.
  count = static_cast<int>(args.size());
  if (count < kMinJobItems) {
    return false;
  }
  items.inputPath = args[0];
  items.resultFolder = args[1];
  items.outputName = args[2];
  items.address = args[3];
  items.jobType = DecimalTextToInt(args[4]);
  items.logFolder = args[5];
  items.failedFolder = args[6];
  items.smtpServer = args[7];
  items.ccAddress = args[8];
  items.fromAddress = args[9];
  items.subject = args[10];
  items.processedFolder = args[11];
  items.jobTicket = args[12];
  items.limitTicket = args[13];
  items.sourceMode = args[14];
  items.smtpUser = args[15];
  // Index 17 exists only from 18 arguments on, so the count is tested before the access.
  items.smtpPort = count >= 18 ? DecimalTextToInt(args[17]) : 25;
  return true;
}

std::string ReadStandardInput(size_t maxBytes) { return platform::ReadToEnd(STDIN_FILENO, maxBytes); }

std::string DatedFolder(const std::string& folder, const platform::LocalTime& day) {
  // Year 2024, month 3, day 5 under "/p" gives "/p/2024-3-5".
  return platform::JoinPath(folder,
                            std::to_string(day.year) + "-" + std::to_string(day.month) + "-" + std::to_string(day.day));
}

S_PDF_JobPaths DeriveJobPaths(const S_PDF_JobItems& items, const platform::LocalTime& today) {
  S_PDF_JobPaths paths;
  paths.engineFolder = platform::QuorbisDir().string();
  paths.datedProcessedFolder = DatedFolder(items.processedFolder, today);
  paths.jobTicketPath = items.jobTicket;
  if (paths.jobTicketPath.empty()) {
    paths.jobTicketPath = platform::JoinPath(paths.engineFolder, "default_.tik");
    paths.defaultTicket = true;
  }
  paths.outputName = platform::MakeSafePathComponent(items.outputName, "document");
  const std::string sourceName = paths.outputName + ".pdf";
  // The order decides: "out" wins over the job type, so a mailed job in that mode also puts its
  // source beside the results. Delete mode has no branch here and still gets a target, which the
  // deletion does not use.
  if (items.OutMode()) {
    paths.sourceTarget = platform::JoinPath(items.resultFolder, sourceName);
  } else if (items.IsMailJob()) {
    paths.sourceTarget = platform::JoinPath(items.processedFolder, sourceName);
  } else {
    paths.sourceTarget = platform::JoinPath(paths.datedProcessedFolder, sourceName);
  }
  return paths;
}
