#pragma once
// The status list as the window shows it: a table model over CStatusList.
// The list changes on any thread; each change only schedules one refresh on
// the window's thread, which brings the model's copy up to the list's rows.

#include <QAbstractTableModel>
#include <atomic>
#include <vector>

#include "server/core/log/StatusList.h"

class CStatusListModel final : public QAbstractTableModel {
 public:
  // `list` must outlive the model. Made on the window's thread.
  explicit CStatusListModel(CStatusList& list, QObject* parent = nullptr);
  ~CStatusListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Brings the copy up to the list now (window thread).
  void Refresh();

 private:
  CStatusList& list_;
  int subscription_ = 0;
  std::atomic<bool> refreshQueued_{false};
  std::vector<CStatusList::Row> rows_;
};
