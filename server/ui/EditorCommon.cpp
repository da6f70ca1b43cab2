/*
 * Gives the editor windows one way to ask the operator something and to set up and read
 * single-table lists. Rows are plain model row numbers, with -1 for no selection in both
 * directions, so the result of SelectedReportRow can go straight into SelectReportRow.
 */
#include "server/ui/EditorCommon.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include "platform/base/MessageBox.h"
#include "server/ui/QuorbisDlg.h"

void TellOperator(const std::string& text) { platform::ShowMessageBox(text, kMessageCaption, platform::kMbOk); }

bool AskOperatorWarning(const std::string& text) {
  return platform::ShowMessageBox(text, "Warning", platform::kMbYesNo | platform::kMbIconWarning) ==
         platform::kIdYes;
}

// Clears the model first, which drops old rows and titles, so callers fill it afterwards. The
// titles are set even when the dialog has no such view; the result is then null. `widths` may be
// shorter than `titles`.
QTableView* SetUpReportList(platform::ui::Dialog& dialog, int id, QStandardItemModel& model,
                            const std::vector<std::string>& titles, const std::vector<int>& widths) {
  auto* view = dialog.ControlAs<QTableView>(id);
  model.clear();
  model.setColumnCount(static_cast<int>(titles.size()));
  for (int c = 0; c < static_cast<int>(titles.size()); ++c)
    model.setHeaderData(c, Qt::Horizontal, QString::fromStdString(titles[static_cast<std::size_t>(c)]));
  if (!view) return nullptr;
  if (view->model() != &model) view->setModel(&model);
  view->setShowGrid(true);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // One line per row, and the last column takes the room the others leave.
  view->setWordWrap(false);
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
  view->horizontalHeader()->setStretchLastSection(true);
  for (int c = 0; c < static_cast<int>(widths.size()); ++c) view->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
  return view;
}

int SelectedReportRow(const QTableView* view) {
  if (!view || !view->selectionModel()) return -1;
  const QModelIndexList rows = view->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.front().row();
}

// A row past the end clears the selection just as -1 does: with 3 rows, 0 to 2 select and 3
// clears.
void SelectReportRow(QTableView* view, int row) {
  if (!view || !view->selectionModel()) return;
  if (row < 0 || row >= view->model()->rowCount()) {
    view->selectionModel()->clearSelection();
    return;
  }
  view->selectRow(row);
}
