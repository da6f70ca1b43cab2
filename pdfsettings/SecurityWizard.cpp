/*
 * Edits the PDF version, document information and encryption records through two property pages,
 * and runs both in a modal wizard. A page fills its controls when initialised, and is left through
 * OnKillActive, where a false result keeps it in front. Only after that does the wizard show and
 * activate the other page. Leaving a page already writes its record, and Cancel here does not put
 * old values back, so a caller that needs them must copy them first.
 */
#include "pdfsettings/SecurityWizard.h"

#include <QApplication>
#include <QPushButton>
#include <QStackedWidget>
#include <memory>

#include "pdfsettings/PdfOptions.h"
#include "pdfsettings/SettingsRules.h"
#include "pdfsettings/SettingsTemplates.h"
#include "pdfsettings/SheetPage.h"
#include "pdfsettings/WindowHooks.h"

using namespace pdfsettings;

CPdfGeneral::CPdfGeneral() : PropertyPage(GeneralPageTemplate()) {}

bool CPdfGeneral::OnInitDialog() {
  LoadGeneralControls(*this);
  OnCommand(ids::kPdfVersion, [this] { OnCbnSelchangeComboPdfversion(); });
  return true;
}

void CPdfGeneral::OnCbnSelchangeComboPdfversion() { g_nChosenPDFVersion = Selection(ids::kPdfVersion); }

bool CPdfGeneral::OnSetActive() { return true; }

bool CPdfGeneral::OnKillActive() {
  SaveGeneralControls(*this);
  return true;
}

CPdfSecurity::CPdfSecurity() : PropertyPage(SecurityPageTemplate()) {}

// The handlers are attached last, so filling the controls does not run them. From then on, each
// click on a password or key-length control recomputes the enabled states from the controls
// instead of the record.
bool CPdfSecurity::OnInitDialog() {
  LoadSecurityControls(*this);
  EnableControl(ids::kUseSecurity, false);
  EnablePDFSecurityItemsByVariables();
  for (const int id : {ids::kPasswdOpen, ids::kPasswdChange, ids::kLevel128, ids::kLevel40})
    OnCommand(id, [this] { EnablePDFSecurityItems(); });
  return true;
}

// The version comes from the saved record here, whereas EnablePDFSecurityItems takes
// g_nChosenPDFVersion, which follows the version list at once.
void CPdfSecurity::EnablePDFSecurityItemsByVariables() {
  SetChecked(ids::kUseSecurity, g_pdfSecInfo.UseSecurity != 0);
  ShowSecurityEnables(*this, SecurityEnablesFor({.use = g_pdfSecInfo.UseSecurity != 0,
                                                 .passwdOpen = g_pdfSecInfo.PasswdOpen != 0,
                                                 .passwdChange = g_pdfSecInfo.PasswdChange != 0,
                                                 .is128 = g_pdfSecInfo.Is128BIT != 0,
                                                 .pdfVersion = g_pdfDocInfo.PDFVersion}));
}

void CPdfSecurity::EnablePDFSecurityItems() {
  using namespace ids;
  // Security stays on: the permissions password takes over when both are cleared.
  if (!IsChecked(kPasswdOpen) && !IsChecked(kPasswdChange) && IsChecked(kUseSecurity)) SetChecked(kPasswdChange, true);
  // This must follow the correction above. With security on and the last password box just
  // cleared, the permissions box is ticked again first, so passwdChange is passed as true and its
  // controls can be enabled.
  ShowSecurityEnables(*this, SecurityEnablesFor({.use = IsChecked(kUseSecurity),
                                                 .passwdOpen = IsChecked(kPasswdOpen),
                                                 .passwdChange = IsChecked(kPasswdChange),
                                                 .is128 = IsChecked(kLevel128),
                                                 .pdfVersion = g_nChosenPDFVersion}));
}

bool CPdfSecurity::ValidatePDFSecurityItems() { return ValidateSecurityControls(*this); }

void CPdfSecurity::SavePDFSecurity() { SaveSecurityControls(*this); }

// The General page may have saved another version since this page was last shown, so the enabled
// states are worked out again on each activation.
bool CPdfSecurity::OnSetActive() {
  EnablePDFSecurityItemsByVariables();
  return true;
}

// Validation comes first, so refused input leaves the record as it was and the page stays.
bool CPdfSecurity::OnKillActive() {
  if (!ValidatePDFSecurityItems()) return false;
  SavePDFSecurity();
  return true;
}

bool CPdfSecurity::OnWizardFinish() { return OnKillActive(); }

namespace {

// A two-page wizard: one page at a time under Back, Next, Finish and Cancel.
class SecurityWizardSheet : public platform::ui::Dialog {
 public:
  explicit SecurityWizardSheet(QWidget* parent) : Dialog(parent) {
    Create({kIddSecurityWizard, "Security PDF Wizard", {}, {}, {}});
    general_.setWindowTitle(QStringLiteral("PDF Security Wizard"));
    security_.setWindowTitle(QStringLiteral("PDF Security Wizard"));
  }

 protected:
  bool OnInitDialog() override {
    for (platform::ui::PropertyPage* page : {static_cast<platform::ui::PropertyPage*>(&general_),
                                             static_cast<platform::ui::PropertyPage*>(&security_)}) {
      // The pages are initialised without a parent; adding them to the stack below gives them
      // their place in the window.
      page->setParent(nullptr);
      page->InitDialog();
    }
    stack_ = new QStackedWidget(this);
    stack_->addWidget(&general_);
    stack_->addWidget(&security_);
    // Width and height are maximised separately: pages of 300x200 and 280x240 give a stack of
    // 300x240, so neither is cut off.
    const QSize page = general_.size().expandedTo(security_.size());
    // Dialog units scale differently across and down, so the margin's width serves horizontal gaps
    // and its height vertical ones.
    const QRect margin = DluToPixels(platform::ui::DluRect{0, 0, 7, 7});
    const QRect button = DluToPixels(platform::ui::DluRect{0, 0, 50, 14});
    stack_->setGeometry(margin.width(), margin.height(), page.width(), page.height());
    BindControl(kIdWizardPages, stack_);
    // QRect's bottom and right are the last pixel inside, hence the 1. A stack at y 10 and 200
    // high has bottom 209, so with a margin of 10 the buttons start at 220.
    const int top = stack_->geometry().bottom() + 1 + margin.height();
    const int clientWidth = stack_->geometry().right() + 1 + margin.width();
    struct ButtonSpec {
      int id;
      const char* text;
    };
    const ButtonSpec buttons[] = {{kIdWizardBack, "< &Back"},
                            {kIdWizardNext, "&Next >"},
                            {kIdWizardFinish, "Finish"},
                            {platform::ui::kIdCancel, "Cancel"}};
    // The 4 must match the number of entries in buttons. With a client width of 400, margin 10 and
    // button width 75, x starts at 70 and the last button ends at 385.
    int x = clientWidth - margin.width() - 4 * (button.width() + margin.width() / 2);
    for (const ButtonSpec& spec : buttons) {
      auto* push = new QPushButton(QString::fromUtf8(spec.text), this);
      push->setAutoDefault(false);
      push->setGeometry(x, top, button.width(), button.height());
      BindControl(spec.id, push);
      // The lambda needs its own copy of the id, because spec and the array are gone by the time a
      // button is clicked.
      const int id = spec.id;
      QObject::connect(push, &QPushButton::clicked, this, [this, id] { OnButton(id); });
      x += button.width() + margin.width() / 2;
    }
    setFixedSize(clientWidth, top + button.height() + margin.height());
    // Needs the stack and all the bound buttons, so it comes after they are made.
    Show(0);
    return true;
  }

 private:
  void OnButton(int id) {
    switch (id) {
      case kIdWizardNext:
        if (general_.OnKillActive()) Show(1);
        break;
      case kIdWizardBack:
        // Going back also validates, so an empty checked password must be corrected before the
        // first page can be reached again.
        if (security_.OnKillActive()) Show(0);
        break;
      case kIdWizardFinish:
        // General is not asked again: Finish is enabled only on the second page, and Next has
        // saved the first by then.
        if (security_.OnWizardFinish()) EndDialog(kIdWizardFinish);
        break;
      default:
        OnCancel();
        break;
    }
  }
  void Show(int index) {
    stack_->setCurrentIndex(index);
    // The first step offers Next only, the second Back and Finish.
    ShowControl(kIdWizardBack, true);
    EnableControl(kIdWizardBack, index == 1);
    EnableControl(kIdWizardNext, index == 0);
    EnableControl(kIdWizardFinish, index == 1);
    if (index == 0)
      general_.OnSetActive();
    else
      security_.OnSetActive();
  }

  // The pages are members, not heap children of the stack. They are destroyed before the Dialog
  // base, and each then leaves its Qt parent, so the stack does not delete them a second time.
  CPdfGeneral general_;
  CPdfSecurity security_;
  QStackedWidget* stack_ = nullptr;
};

}  // namespace

int ShowSecurityPDFWizard(QWidget* parent) {
  // Widgets need a QApplication; with none, or just a QCoreApplication, the result is 0, the same
  // as for a cancelled wizard.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
  InstallLibraryMessageBoxes();
  SecurityWizardSheet wizard(parent);
  return wizard.DoModal() == kIdWizardFinish ? 1 : 0;
}
