/*
 * Keeps a table of files behind a QTableView: rows come from a file dialog, a drop or direct
 * calls, and can be saved as a list of paths. The dialog and the drop both pass their names
 * through IsFileAcceptable and then AddFiles, which relies on AddItem to refuse a path already
 * listed. A row is either a file, whose path is put together from its columns, or a marker without
 * a file, known by a flag on its name item. Initialize has to run first, since it creates the
 * model the other methods work on. The icon provider is shared between lists.
 */
#include "pdfsettings/FileList.h"

#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QUrl>
#include <algorithm>
#include <memory>

#include "platform/ui/Pickers.h"

using namespace pdfsettings;

namespace {

constexpr int kMarkerRole = Qt::UserRole + 1;

// Empty until something needs an icon, and again after DetachImageLists; the functions that need
// the provider create it when they find it missing.
std::unique_ptr<QFileIconProvider>& IconProvider() {
  static std::unique_ptr<QFileIconProvider> provider;
  return provider;
}

QIcon FileIcon(const std::string& path) {
  if (!IconProvider()) IconProvider() = std::make_unique<QFileIconProvider>();
  return IconProvider()->icon(QFileInfo(QString::fromStdString(path)));
}

}  // namespace

void InitImageLists() {
  if (!IconProvider()) IconProvider() = std::make_unique<QFileIconProvider>();
}

void DetachImageLists() { IconProvider().reset(); }

void ScrollEditText(QPlainTextEdit* edit) {
  if (!edit) return;
  edit->moveCursor(QTextCursor::End);
  QScrollBar* bar = edit->verticalScrollBar();
  if (bar && bar->maximum() > bar->value()) bar->setValue(bar->maximum());
}

CMyListCtrl::CMyListCtrl(int mode) : mode_(mode) {}

CMyListCtrl::~CMyListCtrl() = default;

bool CMyListCtrl::Initialize(QTableView* view, bool withIcons) {
  view_ = view;
  icons_ = withIcons;
  // The view is the model's parent and deletes it along with itself.
  model_ = new QStandardItemModel(0, kFileColumns, view);
  const char* titles[kFileColumns] = {"Name", "Size", "Type", "Date Modified", "Location"};
  const int widths[kFileColumns] = {150, 80, 150, 120, 400};
  for (int c = 0; c < kFileColumns; ++c) model_->setHorizontalHeaderItem(c, new QStandardItem(QString(titles[c])));
  view->setModel(model_);
  // The header has no sections to size until the model is set, so the widths come after setModel.
  for (int c = 0; c < kFileColumns; ++c) view->setColumnWidth(c, widths[c]);
  view->setShowGrid(true);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->horizontalHeader()->setSectionsMovable(true);
  view->horizontalHeader()->setStretchLastSection(false);
  view->setAcceptDrops(true);
  view->viewport()->setAcceptDrops(true);
  // Drag and drop events reach the viewport rather than the view itself, so the filter sits there.
  view->viewport()->installEventFilter(this);
  return true;
}

bool CMyListCtrl::eventFilter(QObject* watched, QEvent* event) {
  if (view_ && watched == view_->viewport()) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* drag = static_cast<QDropEvent*>(event);
      if (drag->mimeData()->hasUrls()) {
        drag->acceptProposedAction();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      std::vector<std::string> names;
      for (const QUrl& url : drop->mimeData()->urls())
        if (url.isLocalFile()) names.push_back(url.toLocalFile().toStdString());
      OnDropFiles(names);
      drop->acceptProposedAction();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

int CMyListCtrl::RowCount() const { return model_ ? model_->rowCount() : 0; }

std::string CMyListCtrl::FullPath(int row) const {
  if (!model_ || row < 0 || row >= RowCount()) return {};
  // No slash is added between the parts, so the Location text has to end with one; a marker row
  // has an empty location and gives its bare name.
  return (model_->item(row, kFileColumnLocation)->text() + model_->item(row, kFileColumnName)->text()).toStdString();
}

int CMyListCtrl::AddItem(const std::string& path, int row) {
  if (!model_) return -1;
  // Listed already: the same file, whichever row holds it.
  for (int r = 0; r < RowCount(); ++r)
    if (!IsMarkerRow(r) && FullPath(r) == path) return -1;
  const FileRow columns = FileRowFor(path);
  QList<QStandardItem*> items;
  // This order must match the kFileColumn constants, which index the items below.
  for (const std::string* text : {&columns.name, &columns.size, &columns.type, &columns.modified, &columns.folder})
    items.push_back(new QStandardItem(QString::fromStdString(*text)));
  items[kFileColumnSize]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  if (icons_) items[kFileColumnName]->setIcon(FileIcon(path));
  // Positions outside the table are accepted: with three rows, -5 becomes 0 and 99 becomes 3, the
  // end.
  row = std::clamp(row, 0, RowCount());
  model_->insertRow(row, items);
  return row;
}

int CMyListCtrl::AddMarkerRow(const std::string& name, int row) {
  if (!model_) return -1;
  QList<QStandardItem*> items;
  for (int c = 0; c < kFileColumns; ++c) items.push_back(new QStandardItem(c == 0 ? QString::fromStdString(name) : ""));
  items[kFileColumnName]->setData(true, kMarkerRole);
  // No file stands behind the row; it shows a plain document's icon.
  if (icons_) {
    InitImageLists();
    items[kFileColumnName]->setIcon(IconProvider()->icon(QAbstractFileIconProvider::File));
  }
  row = std::clamp(row, 0, RowCount());
  model_->insertRow(row, items);
  return row;
}

bool CMyListCtrl::IsMarkerRow(int row) const {
  // File rows do not set this role, and an unset value reads as false.
  return model_ && row >= 0 && row < RowCount() && model_->item(row, kFileColumnName)->data(kMarkerRole).toBool();
}

int CMyListCtrl::FindMarkerRow() const {
  for (int r = 0; r < RowCount(); ++r)
    if (IsMarkerRow(r)) return r;
  return -1;
}

void CMyListCtrl::AddFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    // RowCount is read anew for each path, so added files keep their order; a refused path gives
    // -1 and no scrolling.
    const int row = AddItem(path, RowCount());
    if (row >= 0 && view_) view_->scrollTo(model_->index(row, 0));
  }
}

void CMyListCtrl::GetFileName(QWidget* owner, std::vector<std::string>& paths, int mode) {
  for (const std::string& chosen : platform::ui::ChooseOpenFiles(owner, "Select File", "", FileListFilter(mode)))
    if (IsFileAcceptable(chosen, mode)) paths.push_back(chosen);
}

void CMyListCtrl::GetFilesAndAdd(QWidget* owner, int mode) {
  std::vector<std::string> paths;
  GetFileName(owner, paths, mode);
  AddFiles(paths);
}

void CMyListCtrl::OnDropFiles(const std::vector<std::string>& names) {
  std::vector<std::string> accepted;
  for (const std::string& name : names)
    if (IsFileAcceptable(name, mode_)) accepted.push_back(name);
  AddFiles(accepted);
}

std::vector<int> CMyListCtrl::SelectedRows() const {
  std::vector<int> rows;
  if (!view_ || !view_->selectionModel()) return rows;
  for (const QModelIndex& index : view_->selectionModel()->selectedRows()) rows.push_back(index.row());
  // selectedRows promises no order, but Move takes the first entry as the topmost row and
  // RemoveFiles walks the list backwards.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void CMyListCtrl::SelectRow(int row) {
  if (!view_ || row < 0 || row >= RowCount()) return;
  // This adds the row to the selection without clearing it; NoUpdate below then makes the row
  // current and leaves the selection alone.
  view_->selectionModel()->select(model_->index(row, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view_->selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
}

void CMyListCtrl::DeselectRow(int row) {
  if (!view_ || row < 0 || row >= RowCount()) return;
  view_->selectionModel()->select(model_->index(row, 0),
                                  QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

void CMyListCtrl::RemoveFiles() {
  const std::vector<int> rows = SelectedRows();
  // Goes from the bottom up so the remaining numbers stay valid: with rows 1 and 3 selected,
  // removing 1 first would turn 3 into 2.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) model_->removeRow(*it);
}

void CMyListCtrl::Clear() {
  if (model_) model_->removeRows(0, RowCount());
}

void CMyListCtrl::SwapItem(int a, int b) {
  if (a == b || a < 0 || b < 0 || a >= RowCount() || b >= RowCount()) return;
  // Taking the higher index first keeps the lower one valid, and the inserts run the other way
  // round. Swapping 1 and 3 in A B C D gives A B C, A C, A D C and at last A D C B. takeRow hands
  // the items over undeleted, so icons and marker flags travel along.
  const QList<QStandardItem*> first = model_->takeRow(std::max(a, b));
  const QList<QStandardItem*> second = model_->takeRow(std::min(a, b));
  model_->insertRow(std::min(a, b), first);
  model_->insertRow(std::max(a, b), second);
}

void CMyListCtrl::Move(int step) {
  const std::vector<int> rows = SelectedRows();
  if (RowCount() < 2 || rows.empty()) return;
  // With several rows selected, only the topmost moves, and it alone is selected afterwards.
  const int row = rows.front();
  const int neighbour = row + step;
  if (neighbour < 0 || neighbour >= RowCount()) return;
  SwapItem(row, neighbour);
  view_->selectionModel()->clearSelection();
  SelectRow(neighbour);
}

void CMyListCtrl::MoveItemUp() { Move(-1); }
void CMyListCtrl::MoveItemDown() { Move(+1); }

void CMyListCtrl::ViewSelectedFile() {
  for (const int row : SelectedRows())
    if (!IsMarkerRow(row)) QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(FullPath(row))));
}

void CMyListCtrl::SaveFilesToList(std::vector<std::string>& list) const {
  // An empty table leaves the caller's list as it was instead of clearing it; marker rows are
  // saved under their bare name.
  if (RowCount() == 0) return;
  list.clear();
  for (int r = 0; r < RowCount(); ++r) list.push_back(FullPath(r));
}

void CMyListCtrl::ResetImageLists() {
  // Rows added later get no icon either, while the shared provider stays in place for other lists.
  icons_ = false;
  if (!model_) return;
  for (int r = 0; r < RowCount(); ++r) model_->item(r, kFileColumnName)->setIcon(QIcon());
}
