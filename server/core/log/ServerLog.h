#pragma once
// The server's writer of the daily log, error and report files, and the keeper
// of the status list's figures. The server keeps two: g_pLog (log file, report
// file and status list) and g_pErrorLog (error file).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dailylog/DailyLogFile.h"
#include "server/core/log/StatusList.h"

class CServerLog {
 public:
  static constexpr int kLog = 0;
  static constexpr int kErrorLog = 1;

  // Opens today's log file (kind kLog, together with today's report file) or
  // error file (kErrorLog) in `folder`, trailing separators removed. A file
  // that does not exist and cannot be created ends the process after a message
  // box; an existing file that cannot be opened leaves the object silent.
  CServerLog(const std::string& folder, int kind);
  ~CServerLog();
  CServerLog(const CServerLog&) = delete;
  CServerLog& operator=(const CServerLog&) = delete;

  // Appends "[y-m-d h:m:s]  : text \r\n" to today's file, moving to the next
  // day's file at the first write after midnight. Errors are swallowed.
  void WriteLine(const std::string& text);
  // Appends `text` as given to today's report file (log object only).
  void WriteReport(const std::string& text);

  [[nodiscard]] int Kind() const { return m_nKind; }
  [[nodiscard]] const std::string& Folder() const { return m_strFolder; }
  // Where this object's lines begin in its day file of `day`: the length the
  // file had when the object opened it on that day, 0 on any later day. The
  // log view starts there when it follows the logs into a new folder.
  [[nodiscard]] std::int64_t FirstLineOffset(const platform::LocalTime& day) const;

  // Status side. Every operation does nothing while no list is attached.
  // The list must stay alive while attached; nullptr detaches it.
  void AttachStatusList(CStatusList* list);
  // k = 1, 2, 3: one more Total, Successful or Unsuccessful job.
  void IncrementCounter(int k);
  void RecountSuccessful();
  // False when the counters cannot be right (more jobs counted than can have
  // run); checked by the supervisor timer.
  bool CheckCounters();
  void UpdateWorkerRows();
  void SetPaused(bool paused);
  [[nodiscard]] bool IsPaused() const { return m_bPaused.load(); }
  void ShowCreationWorking();
  void ShowCreationIdle();
  void ShowCreationSuspended();
  void ShowLargeSuspended(bool finishing);
  void ShowLargeWorking();
  void RefreshLargeRow();
  void ShowWorkersSuspended();
  void AddReceivedEmails(int n);
  // Gives the job a row marked "Processing" and returns its number (-1 when no
  // list is attached). A row is handed out again only after its job ended with
  // WriteReportLine, so a row the operator marked "Terminated at ..." stays
  // with its job until the supervising thread has seen the mark.
  int AddJobRow(const std::string& fileName);
  // Marks a job row "Terminated at ..."; the supervising thread ends the job
  // when it reads the mark. Rows above the job rows are left alone.
  void MarkJobTerminated(int row);
  // Marks the row "Finished at ...", writes the job's report line and frees
  // the row for the next job.
  void WriteReportLine(int row);
  // The row's status text, "" when the row does not exist.
  [[nodiscard]] std::string GetJobRowStatus(int row) const;

 private:
  struct InertTag {};
  explicit CServerLog(InertTag);
  friend class CServerLogPtr;

  void OpenAtStart(platform::DailyLogAppender& file, std::string& currentPath, platform::DailyLogKind kind,
                   const platform::LocalTime& today, const char* failureText);
  void AppendToDayFile(platform::DailyLogAppender& file, std::string& currentPath, platform::DailyLogKind kind,
                       const platform::LocalTime& now, const std::string& bytes);
  [[nodiscard]] platform::DailyLogKind FileKind() const;
  // Runs `step` on the attached list with the paused flag as it stands inside
  // the list's lock, so a pause and a row refresh cannot interleave.
  void EditRows(const std::function<void(CStatusList::Rows&, bool paused)>& step);

  std::string m_strFolder;
  std::string m_strCurrentPath;  // today's log or error file name
  platform::LocalTime m_openedDay{};
  std::int64_t m_nOpenedLength = 0;
  int m_nKind = kLog;
  platform::DailyLogAppender m_file;
  std::atomic<CStatusList*> m_pStatusList{nullptr};
  std::atomic<bool> m_bPaused{false};
  std::string m_strReportPath;
  platform::DailyLogAppender m_reportFile;
  bool m_bInert = false;
};

// Holder of one of the two log objects. A server start puts new objects in
// while threads may still write through the old ones: every call through ->
// keeps the object it reached alive until the call returns. With no object
// held, -> reaches a silent object that drops everything.
class CServerLogPtr {
 public:
  std::shared_ptr<CServerLog> operator->() const;
  [[nodiscard]] std::shared_ptr<CServerLog> Get() const;
  explicit operator bool() const;
  void Reset(std::shared_ptr<CServerLog> log = nullptr);

 private:
  mutable std::mutex m_mutex;
  std::shared_ptr<CServerLog> m_pLog;
};

extern CServerLogPtr g_pLog;       // kind log: log file, report file, status list
extern CServerLogPtr g_pErrorLog;  // kind error log
