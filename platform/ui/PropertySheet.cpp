/*
 * Runs a row of tabs over pages that belong to somebody else. Pages are collected by AddPage, and
 * OnInitDialog then builds the tabs and buttons and activates the start page. A change of page
 * asks the page being left through OnKillActive and then goes through Activate. active_ is the
 * sheet's own record of the current page, and code that moves the tab bar blocks its signals so
 * that the change handler does not answer it. Page and sheet point at each other, and whichever is
 * destroyed first clears the link.
 */
#include "platform/ui/PropertySheet.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <algorithm>

namespace platform::ui {

namespace {

// Margins and button sizes of the classic sheet, in dialog units.
constexpr int kMargin = 7;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kButtonGap = 6;
constexpr int kTabOverhead = 18;

}  // namespace

PropertyPage::PropertyPage(const DialogTemplate& pageTemplate) {
  Create(pageTemplate);
  // A page is a part of its sheet, not a window of its own.
  setWindowFlags(Qt::Widget);
  // Lifts any size limits so the tab widget can stretch the page over the whole tab area.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

PropertyPage::~PropertyPage() {
  // Null when the sheet went first, as its destructor clears the pointer.
  if (sheet_) sheet_->RemoveGonePage(this);
}

void PropertyPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // An ignored key event travels on to the parent widgets and so reaches the sheet.
    event->ignore();
    return;
  }
  Dialog::keyPressEvent(event);
}

void PropertyPage::SetModified(bool modified) {
  modified_ = modified;
  if (sheet_) sheet_->UpdateApply();
}

PropertySheet::PropertySheet(int templateId, const std::string& caption, SheetOptions options, QWidget* parent)
    : Dialog(parent), options_(options) {
  Create(DialogTemplate{templateId, caption, {}, {}, {}});
}

PropertySheet::~PropertySheet() {
  // Taking the pages out of the tabs must not activate the next one.
  if (tabs_) tabs_->blockSignals(true);
  for (const QPointer<PropertyPage>& page : pages_) {
    if (!page) continue;
    page->sheet_ = nullptr;
    // addTab made the tab widget the parent of the page. Without this the tab widget would delete
    // a page that its owner deletes as well.
    page->setParent(nullptr);
  }
}

void PropertySheet::RemoveGonePage(PropertyPage* page) {
  // The page's base destructors have not run yet, so the QPointer still holds its address and can
  // be matched.
  const auto found = std::find(pages_.begin(), pages_.end(), page);
  if (found == pages_.end()) return;
  const int index = static_cast<int>(found - pages_.begin());
  pages_.erase(found);
  if (tabs_) {
    const QSignalBlocker quiet(tabs_);
    tabs_->removeTab(tabs_->indexOf(page));
  }
  // With page 2 active, removing page 0 moves the active page to index 1.
  if (index < active_) {
    --active_;
  } else if (index == active_) {
    // With -1 GetPage gives null, so the dying page is not asked to leave.
    active_ = -1;
    // A shown sheet shows the page its tab bar moved to.
    if (tabs_ && isVisible()) Activate(tabs_->currentIndex());
  }
  UpdateApply();
}

void PropertySheet::AddPage(PropertyPage* page) {
  page->sheet_ = this;
  pages_.push_back(page);
}

PropertyPage* PropertySheet::GetPage(int index) const {
  return index >= 0 && index < PageCount() ? pages_[static_cast<std::size_t>(index)].data() : nullptr;
}

void PropertySheet::Build() {
  QSize largest;
  for (PropertyPage* page : pages_) {
    if (!page) continue;
    // Page sizes are in the page's own units, which equal the sheet's (same font).
    largest.setWidth(std::max(largest.width(), page->width()));
    largest.setHeight(std::max(largest.height(), page->height()));
  }
  const QRect margin = DluToPixels(DluRect{0, 0, kMargin, kMargin});
  const QRect button = DluToPixels(DluRect{0, 0, kButtonWidth, kButtonHeight});
  // One conversion carries two unrelated lengths: the width is the gap between buttons, the height
  // the room for the tab bar.
  const QRect gap = DluToPixels(DluRect{0, 0, kButtonGap, kTabOverhead});
  tabs_ = new QTabWidget(this);
  for (PropertyPage* page : pages_)
    if (page) tabs_->addTab(page, page->windowTitle());
  const QSize pageArea = largest;
  tabs_->setGeometry(margin.width(), margin.height(), pageArea.width() + 4, pageArea.height() + gap.height() + 4);
  BindControl(kIdSheetTabs, tabs_);

  struct ButtonSpec {
    int id;
    const char* text;
  };
  std::vector<ButtonSpec> buttons{{kIdOk, "OK"}, {kIdCancel, "Cancel"}};
  if (options_.applyButton) buttons.push_back({kIdApply, "&Apply"});
  // QRect::right() is the last pixel inside, hence the + 1.
  const int clientWidth = tabs_->geometry().right() + 1 + margin.width();
  const int top = tabs_->geometry().bottom() + 1 + margin.height();
  // Aligns the row to the right margin. With a client width of 400, margin 14, two buttons of 100
  // and a gap of 12, x is 400 - 14 - 224 + 12 = 174, and the last button ends at 386.
  int x =
      clientWidth - margin.width() - static_cast<int>(buttons.size()) * (button.width() + gap.width()) + gap.width();
  for (const ButtonSpec& spec : buttons) {
    auto* push = new QPushButton(QString::fromUtf8(spec.text), this);
    // Otherwise a focused Cancel or Apply would take over as the default button from OK.
    push->setAutoDefault(false);
    push->setDefault(spec.id == kIdOk);
    push->setGeometry(x, top, button.width(), button.height());
    BindControl(spec.id, push);
    const int id = spec.id;
    QObject::connect(push, &QPushButton::clicked, this, [this, id] {
      if (id == kIdApply)
        OnApplyNow();
      else if (id == kIdOk)
        accept();
      else
        reject();
    });
    x += button.width() + gap.width();
  }
  if (options_.applyButton) EnableControl(kIdApply, false);
  setFixedSize(clientWidth, top + button.height() + margin.height());

  // Connected after the tabs were added, because adding the first tab makes it current and would
  // activate it ahead of the start page.
  QObject::connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    if (index == active_) return;
    PropertyPage* leaving = GetPage(active_);
    if (leaving && !leaving->OnKillActive()) {
      const QSignalBlocker quiet(tabs_);
      tabs_->setCurrentIndex(active_);
      return;
    }
    Activate(index);
  });
}

// Does not ask the page being left; callers that let it refuse run OnKillActive first. InitDialog
// runs on the first activation and must come before OnSetActive.
void PropertySheet::Activate(int index) {
  PropertyPage* page = GetPage(index);
  if (!page) return;
  active_ = index;
  if (!page->activated_) {
    page->activated_ = true;
    page->InitDialog();
  }
  {
    const QSignalBlocker quiet(tabs_);
    tabs_->setCurrentIndex(index);
  }
  page->OnSetActive();
  UpdateApply();
}

bool PropertySheet::SetActivePage(int index) {
  if (!GetPage(index)) return false;
  if (index == active_) return true;
  PropertyPage* leaving = GetPage(active_);
  if (leaving && !leaving->OnKillActive()) return false;
  Activate(index);
  return true;
}

void PropertySheet::UpdateApply() {
  if (!options_.applyButton) return;
  bool modified = false;
  // A page not yet activated does not count, just as OnApplyNow skips it.
  for (PropertyPage* page : pages_) modified = modified || (page && page->activated_ && page->modified_);
  EnableControl(kIdApply, modified);
}

bool PropertySheet::OnInitDialog() {
  Build();
  // No OnKillActive runs between these activations. The start page is activated again below, so it
  // gets OnSetActive twice.
  if (options_.activateAllPages)
    for (int i = 0; i < PageCount(); ++i) Activate(i);
  // With two pages a start page of 5 becomes 1. Without pages the index is 0 and Activate does
  // nothing.
  Activate(std::clamp(options_.startPage, 0, std::max(0, PageCount() - 1)));
  return true;
}

bool PropertySheet::OnApplyNow() {
  PropertyPage* current = GetPage(active_);
  if (current && !current->OnKillActive()) return false;
  for (PropertyPage* page : pages_) {
    if (!page || !page->activated_) continue;
    // The first refusal stops the run: pages before it are already applied and unmarked, while it
    // and later ones keep their marks.
    if (!page->OnApply()) return false;
    page->modified_ = false;
  }
  UpdateApply();
  return true;
}

void PropertySheet::OnOK() {
  // Checking the current page is enough here, since a page the operator moved away from had to
  // pass OnKillActive then.
  PropertyPage* current = GetPage(active_);
  if (current && !current->OnKillActive()) return;
  for (PropertyPage* page : pages_)
    if (page && page->activated_) page->OnOK();
  EndDialog(kIdOk);
}

void PropertySheet::OnCancel() {
  for (PropertyPage* page : pages_)
    if (page && page->activated_) page->OnCancel();
  EndDialog(kIdCancel);
}

}  // namespace platform::ui
