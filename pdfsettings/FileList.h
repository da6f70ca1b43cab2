#pragma once
// A list of files for front-ends that collect documents to convert or PDFs
// to merge: one row per file with its icon, name, size, type, modification
// time and folder. Rows come from the open-file picker, from files dropped on
// the list or from a list of paths; they can be removed, moved, opened with
// the desktop and read back as full paths. The control is attached to a
// report list view of the front-end's dialog (ControlKind::ListView).
//
// A list has a mode: kFileListDocuments (documents to convert) or
// kFileListPdfs (PDFs). The picker offers that mode's types and dropped files
// are kept only when the mode accepts them.

#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

#include "pdfsettings/SettingsRules.h"

class QPlainTextEdit;
class QStandardItemModel;
class QTableView;
class QWidget;

// Columns of every file list.
inline constexpr int kFileColumnName = 0;
inline constexpr int kFileColumnSize = 1;
inline constexpr int kFileColumnType = 2;
inline constexpr int kFileColumnDate = 3;
inline constexpr int kFileColumnLocation = 4;
inline constexpr int kFileColumns = 5;

class CMyListCtrl : public QObject {
 public:
  explicit CMyListCtrl(int mode = pdfsettings::kFileListDocuments);
  ~CMyListCtrl() override;

  // Takes over `view`: full-row selection of several rows, the five columns,
  // icons when `withIcons`, dropped files accepted. True.
  bool Initialize(QTableView* view, bool withIcons = true);
  [[nodiscard]] int Mode() const { return mode_; }

  // Adds every path in order (a path already listed is skipped) and shows the last.
  void AddFiles(const std::vector<std::string>& paths);
  // Picks files with the open-file picker of `mode` and adds them.
  void GetFilesAndAdd(QWidget* owner, int mode);
  // Files dropped on the list: those the list's mode accepts are added.
  void OnDropFiles(const std::vector<std::string>& names);
  void RemoveFiles();
  // The first selected row changes places with its neighbour; the selection follows.
  void MoveItemUp();
  void MoveItemDown();
  // Opens every selected file with the desktop's application for it.
  void ViewSelectedFile();
  // The full paths of all rows in order; a list without rows leaves `list` as it was.
  void SaveFilesToList(std::vector<std::string>& list) const;
  void ResetImageLists();

  // The row added at `row`, or -1 when the path is already listed.
  int AddItem(const std::string& path, int row);
  // A row that stands for no file (shown by its name only), marked so that
  // it is found by what it is, never by its name.
  int AddMarkerRow(const std::string& name, int row);
  [[nodiscard]] bool IsMarkerRow(int row) const;
  [[nodiscard]] int FindMarkerRow() const;
  void SwapItem(int a, int b);

  [[nodiscard]] int RowCount() const;
  [[nodiscard]] std::string FullPath(int row) const;
  [[nodiscard]] std::vector<int> SelectedRows() const;
  void SelectRow(int row);
  void DeselectRow(int row);
  void Clear();
  [[nodiscard]] QTableView* View() const { return view_; }

  // The open-file picker of a mode: the acceptable files chosen, in order.
  static void GetFileName(QWidget* owner, std::vector<std::string>& paths, int mode);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Move(int step);

  int mode_;
  bool icons_ = true;
  QPointer<QTableView> view_;
  QStandardItemModel* model_ = nullptr;
};

// Kept for front-ends that manage the shared icon lists themselves: the
// desktop's icons are loaded on first use, so these only prepare and forget
// the shared icon provider.
void InitImageLists();
void DetachImageLists();
// Scrolls an output pane to its end.
void ScrollEditText(QPlainTextEdit* edit);
