#include "server/core/conversion/ConversionSupervision.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/base/SystemDir.h"
#include "platform/files/FileBeneath.h"
#include "platform/files/FileMove.h"
#include "server/core/conversion/ConversionState.h"
#include "server/core/conversion/ConverterCommandLine.h"
#include "server/core/conversion/ErrorReport.h"
#include "server/core/conversion/UnarchivedSources.h"
#include "server/core/database/ServerDatabase.h"
#include "platform/files/SafePathComponent.h"
#include "server/core/config/JobSource.h"
#include "server/core/config/ResultFolder.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/log/ServerLog.h"

namespace fs = std::filesystem;

const SupervisionTexts kWorkerSupervisionTexts{
    "\", TimeOut",
    "TimeOut occured diring the processing of the file",
    "\", Terminated by administrator!",
};
const SupervisionTexts kLargeFileSupervisionTexts{
    "\", TimeOut.",
    "TimeOut occured diring the processing of the large file",
    "\", Terminated by administrator",
};

namespace {

// Every result the engine can write, by the suffix after the output name.
constexpr std::array<const char*, 7> kResultSuffixes{".html",           ".txt", "_F.rtf", "_S.rtf", "_N.rtf",
                                                     "_searchable.pdf", ".xls"};
// File times may lag the clock by a tick or two of the kernel's coarse clock.
constexpr auto kFileTimeSlack = std::chrono::seconds(2);

std::string ErrorLine(const std::string& filePath, const char* suffix) {
  return "Error: Filename=\"" + filePath + suffix;
}

// Failed documents keep an earlier failed document of their name.
const platform::UniqueNameStyle kFailedCopyStyle{"_copy%d", 1};

// Today's dated folder name, "<year>-<month>-<day>" without leading zeros.
std::string DayFolderName() {
  const platform::LocalTime today = platform::Clock().Local();
  return std::to_string(today.year) + "-" + std::to_string(today.month) + "-" + std::to_string(today.day);
}

// A file time as the system clock counts it.
std::chrono::system_clock::time_point SystemTimeOf(const timespec& time) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
}

// Where a failed job's input goes below `failedFolder`: a mailed job's into
// "Email/<sender>", any other into today's "WatchFolder/<y>-<m>-<d>".
std::string FailedJobFolder(const std::string& failedFolder, int32_t type, const std::string& email) {
  fs::path folder = fs::path(failedFolder);
  if (type == 1) {
    folder /= "Email";
    folder /= platform::SenderFolderName(email);
  } else {
    folder /= "WatchFolder";
    folder /= DayFolderName();
  }
  return folder.string();
}

// Moves the input below `failedFolder`. An input that cannot go there is
// remembered, so that it is moved later and never taken for new work.
void ArchiveInto(const std::string& failedFolder, int32_t type, const std::string& filePath, const std::string& outName,
                 const std::string& email, const std::string& ext) {
  const std::string folder = FailedJobFolder(failedFolder, type, email);
  std::error_code ec;
  fs::create_directories(folder, ec);

  // The copy claims its name by an exclusive create, so two jobs archiving
  // the same name at once both keep their file. The input is reached from
  // its folder with no link followed (JobSource.h): one that became a link,
  // or lies below a folder that did, while its engine ran is not read
  // through, and what stands in its place stays.
  platform::FileBeneath source;
  if (const std::error_code reach = OpenJobSource(filePath, source)) {
    if (reach != std::errc::no_such_file_or_directory) {
      const std::string line = "Error: Filename=\"" + filePath + "\", " + JobSourceProblem(reach);
      g_pLog->WriteLine(line);
      g_pErrorLog->WriteLine(line);
    }
    return;
  }
  const std::string stem = platform::MakeSafePathComponent(outName, "document");
  std::string copy;
  if (const std::error_code copyError =
          platform::CopyBeneathToUniqueFile(source, folder, stem, ext, kFailedCopyStyle, copy)) {
    RememberUnarchivedSource(filePath, folder, stem, ext, SourceEnd::Failed, copyError.message());
    return;
  }

  if (platform::RemoveBeneath(source)) {
    std::this_thread::sleep_for(g_conversionTiming.archiveRetry);
    (void)platform::RemoveBeneath(source);
  }
}

void Archive(int32_t type, const std::string& filePath, const std::string& outName, const std::string& email) {
  ArchiveInto(FailedFolderOrInstallation(), type, filePath, outName, email, ".pdf");
}

bool NamedBySharedMap(const std::string& path, const std::map<std::string, std::string>& tickets) {
  for (const auto& [folder, ticket] : tickets)
    if (ticket == path) return true;
  return false;
}

// Ends the job after a time-out or a termination: nothing of it may stay
// where the next job or a rescan would take it for new work.
void EndFailedJob(platform::Process& engine, const SupervisedJob& job, const std::string& message,
                  const std::string& subject) {
  KillConverter(engine);
  DeleteJobTicketCopy(job.JobTicket(), job.TicketCopy());
  DeletePartialOutput(job.OutPath(), job.OutName(), job.started);
  if (job.process != nullptr)
    ArchiveSourceFile(*job.process);
  else if (job.job != nullptr)
    ArchiveSourceFile(*job.job);
  WriteErrorReport(job.process, job.job, message, subject);
}

// True when the engine ended within the step. The step is waited in
// slices, so the server's stop is seen at once, not a minute later.
bool WaitOneStep(platform::Process& engine) {
  const ConversionTiming& timing = g_conversionTiming;
  if (timing.supervisionWait) return timing.supervisionWait(engine, timing.supervisionStep);
  const auto slice = std::max(timing.poll, std::chrono::milliseconds(1));
  for (auto left = timing.supervisionStep;;) {
    const auto wait = std::min(left, slice);
    if (engine.WaitFor(wait)) return true;
    left -= wait;
    if (left.count() <= 0 || g_hStopEvent.IsSet()) return false;
  }
}

const std::string& Pick(const SupervisedJob& job, std::string _PROCESS_RECORD::*p, std::string _JOB_RECORD::*j) {
  static const std::string empty;
  if (job.process != nullptr) return job.process->*p;
  if (job.job != nullptr) return job.job->*j;
  return empty;
}

// A result of the job written since it started.
bool HasFreshResult(const SupervisedJob& job) {
  const std::string& outName = job.OutName();
  if (job.OutPath().empty() || outName.empty() || outName.find('/') != std::string::npos) return false;
  const fs::file_time_type since = job.started - kFileTimeSlack;
  for (const char* suffix : kResultSuffixes) {
    std::error_code ec;
    const fs::path result = fs::path(job.OutPath()) / (outName + suffix);
    if (!fs::is_regular_file(fs::symlink_status(result, ec))) continue;
    const fs::file_time_type t = fs::last_write_time(result, ec);
    if (!ec && t >= since) return true;
  }
  return false;
}

// The engine delivered the job's results but its source is still in the
// watch folder: it could not be moved where the SourceFolder setting sends
// it. Remembered, so that no rescan or restart converts it again, and
// moved there later.
void RememberSourceLeftBehind(const SupervisedJob& job) {
  const std::string& source = job.FilePath();
  std::error_code ec;
  if (source.empty() || !fs::is_regular_file(fs::symlink_status(source, ec)) || !HasFreshResult(job)) return;
  const JobSettings settings = CurrentJobSettings();
  const int32_t type = job.process != nullptr ? job.process->type : job.job->type;
  // Where the engine sends a delivered source, as "<output name>.pdf".
  std::string folder;
  if (settings.sourceFolder == 0) {
    folder = job.OutPath();
  } else if (settings.sourceFolder == 1) {
    folder = settings.processedFolder;
    if (type != 1) folder = platform::JoinPath(folder, DayFolderName());
  }
  if (settings.sourceFolder != 2 && folder.empty()) return;
  const std::string stem = platform::MakeSafePathComponent(job.OutName(), "document");
  // A source already where it would go stays there by design.
  if (!folder.empty() && platform::JoinPath(folder, stem + ".pdf") == source) return;
  RememberUnarchivedSource(source, folder, stem, folder.empty() ? "" : ".pdf");
}

// True when the file at `path` was made or last renamed before `since`:
// the one a job took, not a new document dropped under its name meanwhile.
bool UnchangedSince(const std::string& path, fs::file_time_type since) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return std::chrono::file_clock::from_sys(SystemTimeOf(st.st_ctim)) <= since;
}

// The engine failed the job and went its failure road, but the source is
// still where it was: the failed folder could not take it. The engine wrote
// the note; the source is remembered, so that no rescan or restart fails it
// again with a second note, and moved there later. Without a failed folder
// the engine leaves its sources by design.
void RememberFailedSourceLeftBehind(const SupervisedJob& job) {
  const std::string failedFolder = CurrentJobSettings().failedFolder;
  const std::string& source = job.FilePath();
  if (failedFolder.empty() || source.empty() || !UnchangedSince(source, job.started)) return;
  const int32_t type = job.process != nullptr ? job.process->type : job.job->type;
  const std::string& email = job.process != nullptr ? job.process->email : job.job->email;
  RememberUnarchivedSource(source, FailedJobFolder(failedFolder, type, email),
                           platform::MakeSafePathComponent(job.OutName(), "document"), ".pdf", SourceEnd::Failed);
}

}  // namespace

const std::string& SupervisedJob::FilePath() const {
  return Pick(*this, &_PROCESS_RECORD::file_path, &_JOB_RECORD::file_path);
}
const std::string& SupervisedJob::OutPath() const {
  return Pick(*this, &_PROCESS_RECORD::out_path, &_JOB_RECORD::out_path);
}
const std::string& SupervisedJob::OutName() const {
  return Pick(*this, &_PROCESS_RECORD::out_name, &_JOB_RECORD::out_name);
}
const std::string& SupervisedJob::JobTicket() const {
  return Pick(*this, &_PROCESS_RECORD::jtfile, &_JOB_RECORD::jtfile);
}
const std::string& SupervisedJob::TicketCopy() const {
  return Pick(*this, &_PROCESS_RECORD::ticket_copy, &_JOB_RECORD::ticket_copy);
}

ConversionEnd SuperviseConversion(platform::Process& engine, const SupervisedJob& job, int row,
                                  const SupervisionTexts& texts) {
  ConversionEnd end = ConversionEnd::Finished;
  const int timeOut = CurrentJobSettings().timeOut;
  for (int waits = 0;; ++waits) {
    if (WaitOneStep(engine)) break;
    if (g_hStopEvent.IsSet()) {
      // The job is given back, not failed: nothing is archived or reported.
      KillConverter(engine);
      DeletePartialOutput(job.OutPath(), job.OutName(), job.started);
      end = ConversionEnd::Stopped;
      break;
    }
    if (waits >= timeOut) {
      const std::string line = ErrorLine(job.FilePath(), texts.timeoutSuffix);
      g_pLog->WriteLine(line);
      g_pErrorLog->WriteLine(line);
      EndFailedJob(engine, job, texts.timeoutMessage, "Quorbis TimeOut");
      end = ConversionEnd::TimedOut;
      break;
    }
    if (g_pLog->GetJobRowStatus(row).find("Terminated") != std::string::npos) {
      g_pLog->WriteLine(ErrorLine(job.FilePath(), texts.terminatedSuffix));
      EndFailedJob(engine, job, "Process terminated by administrator for the file",
                   "Process terminated by administrator");
      end = ConversionEnd::Terminated;
      break;
    }
  }
  const int code = ReadConverterExitCode(engine);
  if (end == ConversionEnd::Finished && code == kEngineDelivered) RememberSourceLeftBehind(job);
  // A crashed engine went no road of its own: its source is for the
  // operator to look at, as ever.
  if (end == ConversionEnd::Finished && code == kEngineFailed && !engine.TermSignal())
    RememberFailedSourceLeftBehind(job);
  // Ended, whichever way, unless given back: its row would bring it back
  // after a crash.
  if (end != ConversionEnd::Stopped) (void)DeleteWaitingListRowsOf(job.FilePath());
  return end;
}

void ReturnJobToQueue(CJobQueue& queue, JobPtr job, uint32_t key, CJobInProgress& held) {
  std::lock_guard lock(g_csQueues);
  const uint32_t free = queue.Contains(key) ? MakeJobKey(job.get()) : key;
  (void)queue.Add(free, std::move(job));
  held.Leave();
}

void KillConverter(platform::Process& engine) {
  if (!engine) return;
  (void)engine.Kill();
  engine.Wait();
}

void ArchiveSourceFile(const _PROCESS_RECORD& job) { Archive(job.type, job.file_path, job.out_name, job.email); }

void ArchiveSourceFile(const _JOB_RECORD& job) {
  Archive(job.type, job.file_path, job.out_name, job.type == 1 ? job.email : std::string());
}

std::string InstallationFailedFolder() { return (platform::SystemDir() / "Failed").string(); }

std::string TodaysFailedFolder(const std::string& failedFolder) { return FailedJobFolder(failedFolder, 0, ""); }

std::string FailedFolderOrInstallation() {
  std::string failedFolder = CurrentJobSettings().failedFolder;
  if (failedFolder.empty()) failedFolder = InstallationFailedFolder();
  return failedFolder;
}

void EndKilledJob(const _JOB_RECORD& job) {
  const std::string folder = platform::StripTrailingSeparators(fs::path(job.file_path).parent_path().string());
  bool watched = false;
  {
    std::shared_lock settings(SettingsLock());
    for (const _WATCH_FOLDER& watch : g_watchFolders)
      if (platform::StripTrailingSeparators(watch.in) == folder) watched = true;
  }
  if (watched || job.type == 1)
    ArchiveInto(FailedFolderOrInstallation(), job.type, job.file_path, job.out_name,
                job.type == 1 ? job.email : std::string(), platform::ExtensionOf(job.file_path));
  if (!job.out_path.empty())
    WriteJobNote(job.out_path, job.out_name + "_error.txt", "document_error.txt",
                 "Job ended by the operator (" + job.file_path + "), please contact the administrator");
}

void DeleteJobTicketCopy(const std::string& jobTicket, const std::string& ticketCopy) {
  if (jobTicket.empty()) return;
  bool ownCopy = jobTicket == ticketCopy;
  const std::string tempTicketFolder = CurrentJobSettings().tempTicketFolder;
  if (!ownCopy && !tempTicketFolder.empty()) {
    const fs::path folder = platform::StripTrailingSeparators(tempTicketFolder);
    ownCopy = fs::path(jobTicket).parent_path() == folder;
  }
  if (!ownCopy) return;
  {
    // The maps are replaced by a configuration change while jobs run.
    std::shared_lock settings(SettingsLock());
    for (const auto* shared : {&g_convTicketPaths, &g_convLimitPaths, &g_creationTicketPaths, &g_creationLimitPaths})
      if (NamedBySharedMap(jobTicket, *shared)) return;
  }
  std::error_code ec;
  fs::remove(jobTicket, ec);
}

void DeletePartialOutput(const std::string& outPath, const std::string& outName, fs::file_time_type started) {
  if (outPath.empty() || outName.empty()) return;
  // The output name came from outside: only a plain name in the result folder
  // names files of this job.
  if (outName.find('/') != std::string::npos) return;
  // A result sub-folder may have been swapped for a link while the engine
  // ran: the folder is walked to from its output folder with no link
  // followed, and everything below is removed through what that walk holds.
  platform::UniqueFd folder;
  if (platform::OpenFolderBeneath(ResultFolderRoot(outPath), outPath, platform::MissingFolders::kRefuse, folder))
    return;
  const auto since = std::chrono::file_clock::to_sys(started - kFileTimeSlack);
  const auto writtenSince = [&](int dir, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    return SystemTimeOf(st.st_mtim) >= since;
  };
  for (const char* suffix : kResultSuffixes) {
    const std::string result = outName + suffix;
    if (writtenSince(folder.get(), result)) (void)::unlinkat(folder.get(), result.c_str(), 0);
  }
  const std::string picturesName = outName + "_files";
  const int picturesFd =
      ::openat(folder.get(), picturesName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (picturesFd < 0) return;
  DIR* pictures = ::fdopendir(picturesFd);
  if (pictures == nullptr) {
    ::close(picturesFd);
    return;
  }
  std::vector<std::string> fresh;
  bool others = false;
  while (const dirent* entry = ::readdir(pictures)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (writtenSince(picturesFd, name))
      fresh.push_back(name);
    else
      others = true;
  }
  for (const std::string& name : fresh) (void)::unlinkat(picturesFd, name.c_str(), 0);
  ::closedir(pictures);
  if (!others) (void)::unlinkat(folder.get(), picturesName.c_str(), AT_REMOVEDIR);
}

namespace {

void FailBeforeStart(const SupervisedJob& job, const std::string& line, const std::string& report) {
  g_pLog->IncrementCounter(1);
  g_pLog->WriteLine(line);
  g_pErrorLog->WriteLine(line);
  DeleteJobTicketCopy(job.JobTicket(), job.TicketCopy());
  if (job.process != nullptr)
    ArchiveSourceFile(*job.process);
  else if (job.job != nullptr)
    ArchiveSourceFile(*job.job);
  WriteErrorReport(job.process, job.job, report, "Quorbis Error");
  (void)DeleteWaitingListRowsOf(job.FilePath());
}

}  // namespace

void FailUnstartedConversion(const SupervisedJob& job, const std::string& reason) {
  FailBeforeStart(job, "Error: Filename=\"" + job.FilePath() + "\", Cannot start the converter (" + reason + ")",
                  "The converter could not be started for the file");
}

void FailConversionForResultFolder(const _JOB_RECORD& job, const std::string& problem) {
  FailBeforeStart(SupervisedJob{nullptr, &job, {}}, "Error: Filename=\"" + job.file_path + "\", " + problem, problem);
}
