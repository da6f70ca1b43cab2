#pragma once
// Property sheets: tabbed pages, each a dialog of its own template, under one
// row of OK, Cancel and (optionally) Apply.
//
// A page is made (OnInitDialog, which exchanges its members into its
// controls) the first time it is activated; every activation runs
// OnSetActive, every departure OnKillActive, whose default validates the
// page (UpdateData(true)) and keeps the page up when that fails. OK leaves
// the current page the same way and then runs OnOK on every page that was
// ever activated, in page order, and ends with kIdOk; a page never activated
// keeps its members as they were. Cancel runs OnCancel on the activated pages.
// With `activateAllPages` every page is activated once, in order, before the
// start page is shown, so every page's OnOK runs on OK.
//
// The sheet is a Dialog: DoModal, the modal test scripts (by the sheet's
// template id) and control access work as for any dialog; the buttons are
// kIdOk, kIdCancel and kIdApply, the tab bar kIdSheetTabs.

#include <QPointer>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"

class QTabWidget;

namespace platform::ui {

inline constexpr int kIdApply = 12321;
inline constexpr int kIdSheetTabs = 12320;

class PropertyPage : public Dialog {
 public:
  // The page's controls come from `pageTemplate` (its caption is the tab's text).
  explicit PropertyPage(const DialogTemplate& pageTemplate);
  // Leaves its sheet first, so the sheet never reaches a half-destroyed page.
  ~PropertyPage() override;

  // Activation; the default of OnKillActive validates the page.
  virtual bool OnSetActive() { return true; }
  virtual bool OnKillActive() { return UpdateData(true); }
  // Apply (and OK, through the sheet's OnOK): the default does nothing more.
  virtual bool OnApply() { return true; }
  void OnOK() override {}
  void OnCancel() override {}

  [[nodiscard]] bool WasActivated() const { return activated_; }
  // Marks the page changed (enables Apply while the sheet shows it).
  void SetModified(bool modified = true);
  [[nodiscard]] bool IsModified() const { return modified_; }

 protected:
  // Escape belongs to the sheet.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class PropertySheet;
  bool activated_ = false;
  bool modified_ = false;
  class PropertySheet* sheet_ = nullptr;
};

struct SheetOptions {
  bool applyButton = true;
  bool activateAllPages = false;
  int startPage = 0;
};

class PropertySheet : public Dialog {
 public:
  PropertySheet(int templateId, const std::string& caption, SheetOptions options = {}, QWidget* parent = nullptr);
  // Gives the pages back to their owners.
  ~PropertySheet() override;

  // The sheet does not own its pages (they may be destroyed before or after
  // it, also while it is shown); add them before DoModal.
  void AddPage(PropertyPage* page);
  [[nodiscard]] int PageCount() const { return static_cast<int>(pages_.size()); }
  [[nodiscard]] PropertyPage* GetPage(int index) const;
  [[nodiscard]] int GetActiveIndex() const { return active_; }
  // Leaves the current page (it may refuse) and activates `index`.
  bool SetActivePage(int index);

  // Apply enabled while any activated page is modified.
  void UpdateApply();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  virtual bool OnApplyNow();

 private:
  friend class PropertyPage;
  void Activate(int index);
  void Build();
  // A page being destroyed: its tab goes, and the sheet forgets it.
  void RemoveGonePage(PropertyPage* page);

  SheetOptions options_;
  std::vector<QPointer<PropertyPage>> pages_;
  QTabWidget* tabs_ = nullptr;
  int active_ = -1;
};

}  // namespace platform::ui
