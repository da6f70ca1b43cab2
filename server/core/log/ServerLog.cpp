#include "server/core/log/ServerLog.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/base/MessageBox.h"
#include "platform/base/SystemDir.h"
#include "server/core/log/ServerState.h"

CServerLogPtr g_pLog;
CServerLogPtr g_pErrorLog;

namespace {

using platform::DailyLogKind;
using Rows = CStatusList::Rows;

constexpr const char* kMessageCaption = "Tarnwell Quorbis Message";
constexpr const char* kSuspended = "Suspended";
constexpr const char* kFinishing = "Finishing current file";

// A status text read as a number the way the counters were always read:
// leading blanks and a sign allowed, anything else ends the number, no digits
// reads as 0. Out-of-range texts are clamped instead of overflowing.
long long ReadNumber(const std::string& text) {
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return value < 0 ? INT_MIN : INT_MAX;
  return std::clamp<long long>(value, INT_MIN, INT_MAX);
}

long long ReadCount(const Rows& rows, int row) {
  return std::max<long long>(0, ReadNumber(rows.Text(row, CStatusList::kValueColumn)));
}

void SetValue(Rows& rows, int row, std::string text) { rows.SetText(row, CStatusList::kValueColumn, std::move(text)); }

// Jobs neither failed nor still in flight count as successful.
long long UnaccountedJobs(const Rows& rows) {
  const long long total = ReadCount(rows, CStatusList::kTotalJobsRow);
  const long long unsuccessful = ReadCount(rows, CStatusList::kUnsuccessfulJobsRow);
  return g_largeIdle.load() + total - g_nCreating.load() - g_nRunning.load() - unsuccessful;
}

void SetWorkerRows(Rows& rows, bool paused) {
  if (paused) {
    SetValue(rows, CStatusList::kWorkingThreadsRow, kSuspended);
    SetValue(rows, CStatusList::kIdleThreadsRow, kSuspended);
    return;
  }
  const int running = g_nRunning.load();
  SetValue(rows, CStatusList::kWorkingThreadsRow, std::to_string(std::max(0, running - 1)));
  // The thread count is the configuration's, any int: no overflow at its extremes.
  const long long threads = g_nNumOfThread.load();
  SetValue(rows, CStatusList::kIdleThreadsRow, std::to_string(threads - running));
}

void SetPausedLargeRow(Rows& rows) {
  SetValue(rows, CStatusList::kLargeThreadRow, g_bLargeActive.load() ? kFinishing : kSuspended);
}

void SetLargeRow(Rows& rows, bool paused) {
  if (paused)
    SetPausedLargeRow(rows);
  else
    SetValue(rows, CStatusList::kLargeThreadRow, g_bLargeActive.load() ? "Working" : "Idle");
}

bool IsJobRow(const Rows& rows, int row) { return row >= CStatusList::kFirstJobRow && row < rows.Count(); }

}  // namespace

// ---- files ----

CServerLog::CServerLog(const std::string& folder, int kind)
    : m_strFolder(platform::StripTrailingSeparators(folder)), m_nKind(kind) {
  const platform::LocalTime today = platform::Clock().Local();
  OpenAtStart(m_file, m_strCurrentPath, FileKind(), today, "Log file path does not exist, please report to ");
  m_openedDay = today;
  std::error_code ec;
  const auto length = std::filesystem::file_size(m_strCurrentPath, ec);
  m_nOpenedLength = ec ? 0 : static_cast<std::int64_t>(length);
  if (m_nKind == kLog)
    OpenAtStart(m_reportFile, m_strReportPath, DailyLogKind::Report, today,
                "Cannot open the Report file, please report to ");
}

CServerLog::CServerLog(InertTag) : m_bInert(true) {}

std::int64_t CServerLog::FirstLineOffset(const platform::LocalTime& day) const {
  const bool sameDay = day.year == m_openedDay.year && day.month == m_openedDay.month && day.day == m_openedDay.day;
  return sameDay ? m_nOpenedLength : 0;
}

CServerLog::~CServerLog() = default;

platform::DailyLogKind CServerLog::FileKind() const {
  return m_nKind == kLog ? DailyLogKind::Log : DailyLogKind::Error;
}

void CServerLog::OpenAtStart(platform::DailyLogAppender& file, std::string& currentPath, DailyLogKind kind,
                             const platform::LocalTime& today, const char* failureText) {
  currentPath = platform::DailyLogFileName(m_strFolder, kind, today);
  const std::error_code openError = file.Open(currentPath);
  if (!openError) return;
  // A file that is there but will not open only silences this object; one
  // that cannot even be created means the log folder is unusable.
  std::error_code ec;
  if (std::filesystem::exists(currentPath, ec)) return;
  platform::ShowMessageBox(failureText + SupportAddress(), kMessageCaption, platform::kMbOk);
  ExitServerProcess(0);
}

void CServerLog::AppendToDayFile(platform::DailyLogAppender& file, std::string& currentPath, DailyLogKind kind,
                                 const platform::LocalTime& now, const std::string& bytes) {
  const std::string path = platform::DailyLogFileName(m_strFolder, kind, now);
  // A new day moves to its own file; a file that would not open is tried
  // again with the next line instead of staying silent all day.
  if (path != currentPath || !file.IsOpen()) {
    file.Close();
    currentPath = path;
    (void)file.Open(path);
  }
  if (file.IsOpen()) (void)file.Append(bytes);
}

void CServerLog::WriteLine(const std::string& text) {
  if (m_bInert) return;
  try {
    // One line per event: control characters inside the text (a file name
    // holding a line break) are written escaped. A text's own closing CR LF
    // (the blank line after "Exit Quorbis") stays as it is.
    constexpr std::string_view kOwnLineEnd = "\r\n";
    const std::string_view whole = text;
    const bool ownEnd = whole.ends_with(kOwnLineEnd);
    std::string line = platform::EscapeControlCharacters(ownEnd ? whole.substr(0, whole.size() - 2) : whole);
    if (ownEnd) line += kOwnLineEnd;
    std::lock_guard lock(g_csLogFile);
    const platform::LocalTime now = platform::Clock().Local();
    AppendToDayFile(m_file, m_strCurrentPath, FileKind(), now, platform::FormatLogLine(now, line));
  } catch (...) {
    // The server never stops because of its log; the line is lost.
  }
}

void CServerLog::WriteReport(const std::string& text) {
  if (m_bInert || m_nKind != kLog) return;
  try {
    std::lock_guard lock(g_csLogFile);
    AppendToDayFile(m_reportFile, m_strReportPath, DailyLogKind::Report, platform::Clock().Local(), text);
  } catch (...) {
  }
}

// ---- status list ----

void CServerLog::AttachStatusList(CStatusList* list) {
  // The silent stand-in is shared by every empty holder; it keeps no list.
  if (!m_bInert) m_pStatusList.store(list);
}

void CServerLog::EditRows(const std::function<void(Rows&, bool paused)>& step) {
  CStatusList* list = m_pStatusList.load();
  if (list == nullptr) return;
  list->Edit([&](Rows& rows) { step(rows, m_bPaused.load()); });
}

void CServerLog::IncrementCounter(int k) {
  if (k < CStatusList::kTotalJobsRow || k > CStatusList::kUnsuccessfulJobsRow) return;
  std::lock_guard lock(g_csStatus);
  EditRows([k](Rows& rows, bool) {
    SetValue(rows, k, std::to_string(ReadNumber(rows.Text(k, CStatusList::kValueColumn)) + 1));
  });
}

void CServerLog::RecountSuccessful() {
  {
    std::lock_guard lock(g_csStatus);
    EditRows([](Rows& rows, bool) {
      SetValue(rows, CStatusList::kSuccessfulJobsRow, std::to_string(std::max(0LL, UnaccountedJobs(rows))));
    });
  }
  UpdateWorkerRows();
}

bool CServerLog::CheckCounters() {
  bool plausible = true;
  std::lock_guard lock(g_csStatus);
  EditRows([&plausible](Rows& rows, bool) {
    const long long total = ReadCount(rows, CStatusList::kTotalJobsRow);
    const long long unsuccessful = ReadCount(rows, CStatusList::kUnsuccessfulJobsRow);
    const long long c = UnaccountedJobs(rows);
    const long long threads = g_nNumOfThread.load();
    const long long possible = (c > 0 ? threads + c : threads) + unsuccessful + 1;
    plausible = !(possible < total);
  });
  return plausible;
}

void CServerLog::UpdateWorkerRows() {
  EditRows([](Rows& rows, bool paused) { SetWorkerRows(rows, paused); });
}

void CServerLog::SetPaused(bool paused) {
  CStatusList* list = m_pStatusList.load();
  if (list == nullptr) {
    m_bPaused.store(paused);
    return;
  }
  list->Edit([&](Rows& rows) {
    m_bPaused.store(paused);
    if (paused) {
      SetValue(rows, CStatusList::kCreationThreadRow, kSuspended);
      SetPausedLargeRow(rows);
    } else {
      SetValue(rows, CStatusList::kCreationThreadRow, "Idle");
      SetLargeRow(rows, false);
    }
    SetWorkerRows(rows, paused);
  });
}

void CServerLog::ShowCreationWorking() {
  EditRows([](Rows& rows, bool paused) {
    SetValue(rows, CStatusList::kCreationThreadRow, paused ? kSuspended : "Working");
  });
}

void CServerLog::ShowCreationIdle() {
  EditRows(
      [](Rows& rows, bool paused) { SetValue(rows, CStatusList::kCreationThreadRow, paused ? kSuspended : "Idle"); });
}

void CServerLog::ShowCreationSuspended() {
  EditRows([](Rows& rows, bool) { SetValue(rows, CStatusList::kCreationThreadRow, kSuspended); });
}

void CServerLog::ShowLargeSuspended(bool finishing) {
  EditRows([finishing](Rows& rows, bool) {
    SetValue(rows, CStatusList::kLargeThreadRow, finishing ? kFinishing : kSuspended);
  });
}

void CServerLog::ShowLargeWorking() {
  EditRows([](Rows& rows, bool paused) {
    if (paused)
      SetPausedLargeRow(rows);
    else
      SetValue(rows, CStatusList::kLargeThreadRow, "Working");
  });
}

void CServerLog::RefreshLargeRow() {
  EditRows([](Rows& rows, bool paused) { SetLargeRow(rows, paused); });
}

void CServerLog::ShowWorkersSuspended() {
  EditRows([](Rows& rows, bool) { SetWorkerRows(rows, true); });
}

void CServerLog::AddReceivedEmails(int n) {
  EditRows([n](Rows& rows, bool) {
    const long long count = ReadNumber(rows.Text(CStatusList::kReceivedEmailRow, CStatusList::kValueColumn)) + n;
    SetValue(rows, CStatusList::kReceivedEmailRow, std::to_string(count));
  });
}

int CServerLog::AddJobRow(const std::string& fileName) {
  const std::string start = platform::FormatLogTime(platform::Clock().Local());
  int row = -1;
  EditRows([&](Rows& rows, bool) {
    while (rows.Count() < CStatusList::kFirstJobRow) rows.Append();
    for (int r = CStatusList::kFirstJobRow; r < rows.Count() && row < 0; ++r) {
      if (rows.IsHeld(r)) continue;
      if (rows.Text(r, CStatusList::kStatusColumn).find("Processing") != std::string::npos) continue;
      row = r;
    }
    if (row < 0) row = rows.Append();
    rows.SetText(row, 0, start);
    rows.SetText(row, 1, fileName);
    rows.SetText(row, CStatusList::kStatusColumn, "Processing");
    rows.SetHeld(row, true);
  });
  return row;
}

void CServerLog::MarkJobTerminated(int row) {
  const std::string text = "Terminated at " + platform::FormatLogTime(platform::Clock().Local());
  EditRows([&](Rows& rows, bool) {
    if (IsJobRow(rows, row)) rows.SetText(row, CStatusList::kStatusColumn, text);
  });
}

void CServerLog::WriteReportLine(int row) {
  const std::string finish = platform::FormatLogTime(platform::Clock().Local());
  std::string report;
  EditRows([&](Rows& rows, bool) {
    if (!IsJobRow(rows, row)) return;
    rows.SetText(row, CStatusList::kStatusColumn, "Finished at " + finish);
    rows.SetHeld(row, false);
    // The file name is the user's: its control characters are escaped.
    report =
        platform::EscapeControlCharacters(rows.Text(row, 1)) + " \t " + rows.Text(row, 0) + " \t " + finish + " \r\n";
  });
  if (!report.empty()) WriteReport(report);
}

std::string CServerLog::GetJobRowStatus(int row) const {
  const CStatusList* list = m_pStatusList.load();
  return list == nullptr ? std::string() : list->Text(row, CStatusList::kStatusColumn);
}

// ---- holder ----

std::shared_ptr<CServerLog> CServerLogPtr::operator->() const {
  if (auto log = Get()) return log;
  static CServerLog silent{CServerLog::InertTag{}};
  // Shares no ownership: the silent object lives as long as the process.
  return std::shared_ptr<CServerLog>(std::shared_ptr<void>(), &silent);
}

std::shared_ptr<CServerLog> CServerLogPtr::Get() const {
  std::lock_guard lock(m_mutex);
  return m_pLog;
}

CServerLogPtr::operator bool() const { return Get() != nullptr; }

void CServerLogPtr::Reset(std::shared_ptr<CServerLog> log) {
  std::shared_ptr<CServerLog> old;
  {
    std::lock_guard lock(m_mutex);
    old = std::exchange(m_pLog, std::move(log));
  }
  // `old` is released here, outside the lock; a thread still inside a call
  // keeps it alive until that call returns.
}
