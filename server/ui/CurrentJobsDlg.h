#pragma once
// "Jobs Queue (Jobs Pending for Processing)" (template 129): the jobs waiting
// in the large-file, small-file and creator queues, one row each, and the
// operator's way to take ticked ones out. Running jobs are not listed; they
// are ended from the status list. A job that started between the listing and
// the button is found missing by its key and left alone.
//
// "Kill Job(s)" takes the jobs out and deletes only what the server made for
// them (ticket copies, settings files); a document in a watch folder or a
// sender's mail folder moves to the failed-files folder, with a note beside
// its results that the operator ended it, so no start takes it up again;
// documents elsewhere stay where they are. "Kill Job(s) and Delete file(s)"
// also deletes the input files and job tickets, after a question. Either way
// the job's waiting-list row goes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/DlgLayout.h"

class QStandardItemModel;

// One listed job: the queue's kind text, the input path and the queue key.
struct QueuedJobRow {
  std::string kind;
  std::string path;
  std::uint32_t key = 0;
};

inline constexpr char kQueueLarge[] = "Large";
inline constexpr char kQueueSmall[] = "Small";
inline constexpr char kQueueCreator[] = "Creator";

// The queued jobs in the order the server would take them: the large-file
// queue, the small-file queue, the creator queue, each by ascending key.
std::vector<QueuedJobRow> ListQueuedJobs();

// Takes each row's job out of its queue ("Large", "Small", any other text the
// creator queue) when the queue still holds its key, and deletes the files as
// the two buttons say. Returns how many jobs were taken out.
int KillQueuedJobs(const std::vector<QueuedJobRow>& rows, bool deleteFiles);

class CCurrentJobsDlg : public platform::ui::Dialog {
 public:
  static constexpr int kTemplateId = 129;
  static constexpr int kIdList = 1008;
  static constexpr int kIdKill = 1;
  static constexpr int kIdClose = 2;
  static constexpr int kIdKillAndDelete = 3;
  static constexpr int kIdSelectAll = 1009;
  static constexpr int kIdDeselectAll = 1010;

  explicit CCurrentJobsDlg(QWidget* parent = nullptr);
  ~CCurrentJobsDlg() override;

  // Ticks or clears the row's check box.
  void SetRowChecked(int row, bool checked);
  [[nodiscard]] bool IsRowChecked(int row) const;

 protected:
  bool OnInitDialog() override;
  void OnSize(int width, int height) override;

 private:
  void FillList();
  void OnSelectAll();
  void OnDeselectAll();
  void OnKillJobs(bool deleteFiles);

  std::unique_ptr<QStandardItemModel> m_model;
  std::vector<QueuedJobRow> m_rows;
  CDlgLayout m_layout;
};
