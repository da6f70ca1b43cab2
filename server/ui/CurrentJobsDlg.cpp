/*
 * Lists the jobs waiting in the three queues with a check box each and takes the ticked ones out.
 * ListQueuedJobs copies kind, path and key into plain rows, so the window holds neither jobs nor a
 * lock while it is open. The buttons pass the ticked rows to KillQueuedJobs, which looks each job
 * up again by kind and key because the queues may have changed since. The queues are read and
 * changed under g_csQueues; file and waiting-list work follows after its release.
 */
#include "server/ui/CurrentJobsDlg.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <filesystem>
#include <mutex>

#include "platform/base/MessageBox.h"
#include "server/core/conversion/ConversionSupervision.h"
#include "server/core/database/ServerDatabase.h"
#include "server/core/intake/WatchFolderHandler.h"
#include "server/core/jobs/JobQueue.h"
#include "server/ui/QuorbisDlg.h"

namespace {

using platform::ui::ControlKind;

const platform::ui::DialogTemplate kJobsTemplate{
    CCurrentJobsDlg::kTemplateId,
    "Jobs Queue (Jobs Pending for Processing)",
    {420, 230},
    {
        {CCurrentJobsDlg::kIdList, ControlKind::ListView, "", {7, 7, 406, 192}},
        {CCurrentJobsDlg::kIdKill, ControlKind::DefaultButton, "Kill Job(s)", {7, 207, 60, 15}},
        {CCurrentJobsDlg::kIdKillAndDelete, ControlKind::Button, "Kill Job(s) and Delete file(s)", {71, 207, 110, 15}},
        {CCurrentJobsDlg::kIdSelectAll, ControlKind::Button, "Select All", {217, 207, 60, 15}},
        {CCurrentJobsDlg::kIdDeselectAll, ControlKind::Button, "Deselect All", {281, 207, 60, 15}},
        {CCurrentJobsDlg::kIdClose, ControlKind::Button, "Close", {363, 207, 50, 15}},
    },
    {.resizable = true}};

// The list fills the dialog; the buttons stay on the bottom edge.
const LAYOUT_CONTROL_RULE kJobsRules[] = {
    {CCurrentJobsDlg::kIdList, kFromClientLeft, kFromClientTop, kFromClientRight, kFromClientBottom},
    {CCurrentJobsDlg::kIdKill, kFromClientLeft, kFromClientBottom, kKeepWidth, kKeepHeight},
    {CCurrentJobsDlg::kIdKillAndDelete, kFromClientLeft, kFromClientBottom, kKeepWidth, kKeepHeight},
    {CCurrentJobsDlg::kIdSelectAll, kFromClientRight, kFromClientBottom, kKeepWidth, kKeepHeight},
    {CCurrentJobsDlg::kIdDeselectAll, kFromClientRight, kFromClientBottom, kKeepWidth, kKeepHeight},
    {CCurrentJobsDlg::kIdClose, kFromClientRight, kFromClientBottom, kKeepWidth, kKeepHeight},
};

constexpr char kDeleteQuestion[] =
    "Marked tasks will be removed from the queue\n and the corresponding source files will be DELETED\n Are you sure?";

// Any text but the two named kinds gives the creator queue, so a further queue needs a line here
// as well as an entry in ListQueuedJobs. The caller holds g_csQueues for as long as it uses the
// reference.
CJobQueue& QueueOf(const std::string& kind) {
  if (kind == kQueueLarge) return g_largeQueue;
  if (kind == kQueueSmall) return g_smallQueue;
  return g_creatorQueue;
}

// A named file goes; a link goes itself, never what it points at; a folder
// or a failure is left as it is.
void DeleteNamedFile(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link to a folder does not count as a folder and
  // is removed, while a real folder returns here.
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec || std::filesystem::is_directory(status)) return;
  // This overload reports failure through ec instead of throwing, so one file that cannot be
  // deleted does not stop the remaining jobs.
  std::filesystem::remove(path, ec);
}

}  // namespace

std::vector<QueuedJobRow> ListQueuedJobs() {
  std::vector<QueuedJobRow> rows;
  std::lock_guard lock(g_csQueues);
  // All three queues are read under the one lock, so the rows are a single snapshot. An entry
  // without a job still gets a row, with an empty path.
  for (const auto& [queue, kind] : {std::pair<const CJobQueue*, const char*>{&g_largeQueue, kQueueLarge},
                                    {&g_smallQueue, kQueueSmall},
                                    {&g_creatorQueue, kQueueCreator}})
    for (const auto& [key, job] : *queue) rows.push_back({kind, job ? job->file_path : std::string(), key});
  return rows;
}

// Locks anew for each row and unlocks before touching files, so slow deletes do not hold up the
// queues. Of three rows with one no longer queued, two are handled and the result is 2; an entry
// without a job counts too.
int KillQueuedJobs(const std::vector<QueuedJobRow>& rows, bool deleteFiles) {
  int killed = 0;
  for (const QueuedJobRow& row : rows) {
    JobPtr job;
    {
      std::lock_guard lock(g_csQueues);
      CJobQueue& queue = QueueOf(row.kind);
      // Started or taken out meanwhile: left alone.
      if (!queue.Contains(row.key)) continue;
      // From here on the queue no longer holds the job, so it cannot be started from there while
      // its files are moved or deleted below.
      job = queue.Take(row.key);
    }
    ++killed;
    if (!job) continue;
    // What the server made for the job goes with it either way.
    DeleteOwnTicketCopy(*job);
    if (deleteFiles) {
      DeleteNamedFile(job->file_path);
      DeleteNamedFile(job->document_path);
      DeleteNamedFile(job->jtfile);
      DeleteNamedFile(job->ticket_copy);
    } else {
      // Left in its watch or mail folder, the next start would queue it again.
      EndKilledJob(*job);
    }
    // A mailed job's row would bring it back after a crash.
    (void)DeleteWaitingListRowsOf(job->file_path);
  }
  return killed;
}

CCurrentJobsDlg::CCurrentJobsDlg(QWidget* parent) : platform::ui::Dialog(parent) {
  Create(kJobsTemplate);
  m_model = std::make_unique<QStandardItemModel>(0, 2);
  m_model->setHorizontalHeaderLabels({"Type", "FileName"});
  auto* view = ControlAs<QTableView>(kIdList);
  view->setModel(m_model.get());
  view->setShowGrid(true);
  view->horizontalHeader()->setStretchLastSection(false);
  // 70 pixels of text beside the row's check box.
  view->setColumnWidth(0, 70 + view->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6);
  view->setColumnWidth(1, 600);
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
  OnCommand(kIdKill, [this] { OnKillJobs(false); });
  OnCommand(kIdKillAndDelete, [this] { OnKillJobs(true); });
  OnCommand(kIdSelectAll, [this] { OnSelectAll(); });
  OnCommand(kIdDeselectAll, [this] { OnDeselectAll(); });
  m_layout.Init(this, nullptr, kJobsRules, std::size(kJobsRules));
}

// m_model is a member and is destroyed before the base dialog, so the view lets go of it first.
CCurrentJobsDlg::~CCurrentJobsDlg() {
  if (auto* view = ControlAs<QTableView>(kIdList)) view->setModel(nullptr);
}

bool CCurrentJobsDlg::OnInitDialog() {
  platform::ui::Dialog::OnInitDialog();
  FillList();
  return true;
}

void CCurrentJobsDlg::OnSize(int, int) { m_layout.Layout(); }

// Model row n shows m_rows[n], and OnKillJobs relies on this to get from a tick back to a queue
// key. Sorting or filtering the model alone would make it kill the wrong jobs. The model owns the
// items appended to it.
void CCurrentJobsDlg::FillList() {
  m_rows = ListQueuedJobs();
  m_model->removeRows(0, m_model->rowCount());
  for (const QueuedJobRow& row : m_rows) {
    auto* kind = new QStandardItem(QString::fromStdString(row.kind));
    kind->setCheckable(true);
    kind->setCheckState(Qt::Unchecked);
    kind->setEditable(false);
    kind->setData(static_cast<qulonglong>(row.key), Qt::UserRole);
    auto* path = new QStandardItem(QString::fromStdString(row.path));
    path->setEditable(false);
    m_model->appendRow({kind, path});
  }
}

// item() gives null for a row outside the list; such a row is ignored here and counts as unticked
// in IsRowChecked.
void CCurrentJobsDlg::SetRowChecked(int row, bool checked) {
  if (QStandardItem* item = m_model->item(row, 0)) item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

bool CCurrentJobsDlg::IsRowChecked(int row) const {
  const QStandardItem* item = m_model->item(row, 0);
  return item != nullptr && item->checkState() == Qt::Checked;
}

void CCurrentJobsDlg::OnSelectAll() {
  for (int row = 0; row < m_model->rowCount(); ++row) SetRowChecked(row, true);
}

void CCurrentJobsDlg::OnDeselectAll() {
  for (int row = 0; row < m_model->rowCount(); ++row) SetRowChecked(row, false);
}

// With no rows, no ticks or a No to the delete question the window stays open and the ticks stay
// as they are. After a kill it closes, even if some of the jobs had already left their queue.
void CCurrentJobsDlg::OnKillJobs(bool deleteFiles) {
  if (m_rows.empty()) return;
  std::vector<QueuedJobRow> ticked;
  for (int row = 0; row < m_model->rowCount() && row < static_cast<int>(m_rows.size()); ++row)
    if (IsRowChecked(row)) ticked.push_back(m_rows[static_cast<std::size_t>(row)]);
  if (ticked.empty()) {
    platform::ShowMessageBox("There are no marked tasks in the list", kMessageCaption, platform::kMbOk);
    return;
  }
  if (deleteFiles && platform::ShowMessageBox(kDeleteQuestion, kMessageCaption, platform::kMbYesNo) != platform::kIdYes)
    return;
  KillQueuedJobs(ticked, deleteFiles);
  EndDialog(platform::kIdOk);
}
