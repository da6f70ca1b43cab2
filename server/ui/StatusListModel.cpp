/*
 * Shows a CStatusList in Qt views through a copy of its rows. A change in the list queues a
 * Refresh on the model's own thread, which copies the rows and tells the views what differs. The
 * views read only the copy, so they never touch the list itself.
 */
#include "server/ui/StatusListModel.h"

#include <QMetaObject>

CStatusListModel::CStatusListModel(CStatusList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {
  subscription_ = list_.Subscribe([this](int, int) {
    // One refresh covers every change made before it runs.
    if (refreshQueued_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this, [this] { Refresh(); }, Qt::QueuedConnection);
  });
  Refresh();
}

// The callback holds `this`, so the subscription must not outlive the model.
CStatusListModel::~CStatusListModel() { list_.Unsubscribe(subscription_); }

int CStatusListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CStatusListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : CStatusList::kColumns;
}

QVariant CStatusListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  return QString::fromStdString(rows_[index.row()][index.column()]);
}

QVariant CStatusListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= CStatusList::kColumns)
    return QAbstractTableModel::headerData(section, orientation, role);
  return QString::fromUtf8(CStatusList::ColumnHeader(section));
}

void CStatusListModel::Refresh() {
  // Cleared before the rows are read: a change made after this queues another refresh. Cleared
  // after the copy, a change arriving in between would be missed.
  refreshQueued_ = false;
  std::vector<CStatusList::Row> now;
  list_.Edit([&](CStatusList::Rows& rows) {
    now.reserve(rows.Count());
    for (int r = 0; r < rows.Count(); ++r) {
      CStatusList::Row row;
      for (int c = 0; c < CStatusList::kColumns; ++c) row[c] = rows.Text(r, c);
      now.push_back(std::move(row));
    }
  });

  // Rows are compared by position, and changes in length are made at the end. Going from 5 rows to
  // 3 removes rows 3 and 4, then compares the first 3.
  const int before = static_cast<int>(rows_.size());
  const int after = static_cast<int>(now.size());
  if (after < before) {
    beginRemoveRows({}, after, before - 1);
    rows_.resize(after);
    endRemoveRows();
  }
  for (int r = 0; r < std::min(before, after); ++r) {
    // Unchanged rows send no signal, so views repaint only what differs.
    if (rows_[r] == now[r]) continue;
    rows_[r] = now[r];
    emit dataChanged(index(r, 0), index(r, CStatusList::kColumns - 1));
  }
  if (after > before) {
    beginInsertRows({}, before, after - 1);
    rows_.insert(rows_.end(), now.begin() + before, now.end());
    endInsertRows();
  }
}
