// The "Merge/Split" page: PDFs merged before and after the document being
// converted (the row "Current File" stands for it), and the switches that
// split the result by page and stitch it. Apply turns the rows into the two
// merge lists of g_pdfOtherSettings; the page writes no file.
#include <QDesktopServices>
#include <QTableView>
#include <QUrl>

#include "pdfsettings/FileList.h"
#include "pdfsettings/SettingsRules.h"
#include "pdfsettings/SettingsTemplates.h"
#include "pdfsettings/SheetPage.h"
#include "platform/ui/Pickers.h"

namespace pdfsettings {

namespace {

constexpr char kCurrentFile[] = "Current File";

class MergeSplitPage : public SheetPage {
 public:
  MergeSplitPage() : SheetPage(MergeSplitPageTemplate()), list_(kFileListPdfs) {}
  ~MergeSplitPage() override { list_.ResetImageLists(); }

 protected:
  void Load() override {
    using namespace ids;
    list_.Initialize(ControlAs<QTableView>(kFileList));
    list_.AddMarkerRow(kCurrentFile, 0);
    SetCheck(kSplitByPage, g_pdfOtherSettings.SplitByPage);
    SetCheck(kStitch, g_pdfOtherSettings.Stitch);
    QTableView* view = list_.View();
    QObject::connect(view, &QTableView::clicked, this, [this] { ShowButtonStates(); });
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { ShowButtonStates(); });
    QObject::connect(view, &QTableView::doubleClicked, this, [this] { OpenFirstSelected(); });
    ShowButtonStates();
  }
  bool Command(int id) override {
    using namespace ids;
    switch (id) {
      case kAdd: {
        // Whatever the picker returns is added; the job processor decides what it merges.
        list_.AddFiles(platform::ui::ChooseOpenFiles(this, "Select File", "", FileListFilter(kFileListPdfs)));
        break;
      }
      case kRemove:
        list_.DeselectRow(list_.FindMarkerRow());
        list_.RemoveFiles();
        break;
      case kClear:
        list_.Clear();
        list_.AddMarkerRow(kCurrentFile, 0);
        break;
      case kUp:
        list_.MoveItemUp();
        break;
      case kDown:
        list_.MoveItemDown();
        break;
      default:
        break;
    }
    return true;
  }
  void RefreshFromControls() override { ShowButtonStates(); }
  void Save() override {
    using namespace ids;
    g_pdfOtherSettings.SplitByPage = Check(kSplitByPage);
    g_pdfOtherSettings.Stitch = Check(kStitch);
    // The document's own row, by what it is: a PDF called "Current File..." is just a file.
    const int current = list_.FindMarkerRow();
    if (current < 0) return;
    std::vector<std::string> before, after;
    for (int row = 0; row < list_.RowCount(); ++row)
      if (row != current) (row < current ? before : after).push_back(list_.FullPath(row));
    FreePDFOtherSettings();
    g_pdfOtherSettings.MergeStr1 = BuildMergeList(before);
    g_pdfOtherSettings.MergeStr2 = BuildMergeList(after);
  }

 private:
  void ShowButtonStates() {
    using namespace ids;
    const int rows = list_.RowCount();
    const std::vector<int> selected = list_.SelectedRows();
    const int first = selected.empty() ? -1 : selected.front();
    EnableControl(kClear, rows >= 1);
    EnableControl(kRemove, !selected.empty());
    EnableControl(kUp, first > 0 && rows >= 2);
    EnableControl(kDown, first >= 0 && first < rows - 1 && rows >= 2);
  }
  void OpenFirstSelected() {
    const std::vector<int> selected = list_.SelectedRows();
    if (selected.empty() || list_.IsMarkerRow(selected.front())) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(list_.FullPath(selected.front()))));
  }

  CMyListCtrl list_;
};

}  // namespace

std::unique_ptr<SheetPage> MakeMergeSplitPage() { return std::make_unique<MergeSplitPage>(); }

}  // namespace pdfsettings
