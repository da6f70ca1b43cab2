// STAND-IN, to be deleted at the merge with the mail side (see
// CreationResultStandIn.h). Only what the creation road needs to be whole
// before then: the job's settings files go, the success is logged and the
// source document leaves its watch folder as the SourceFolder setting says.
// No mail is sent.

#include "server/core/creation/CreationResultStandIn.h"

#include <filesystem>

#include "platform/base/SystemDir.h"
#include "platform/files/FileMove.h"
#include "platform/files/SafePathComponent.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/log/ServerLog.h"
#include "server/core/tickets/JobPdfSettings.h"

void SendCreationResult(const _JOB_RECORD& job) {
  DeleteJobSettingsFiles(job);
  g_pLog->WriteLine("Succeed Creation for " + job.out_name + ".pdf");
  if (g_nSourceFolder == 2) {
    std::error_code ec;
    std::filesystem::remove(job.file_path, ec);
    return;
  }
  const std::string folder = g_nSourceFolder == 0 ? job.out_path : g_processedFolder;
  std::string moved;
  (void)platform::MoveToUniqueFile(job.file_path, folder, platform::MakeSafePathComponent(job.out_name, "document"),
                                   platform::ExtensionOf(job.file_path), platform::UniqueNameStyle{}, moved);
}
