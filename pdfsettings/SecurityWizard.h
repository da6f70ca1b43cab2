#pragma once
// Ready-made pages for front-ends with property sheets of their own, and the
// two-step security wizard built from them. CPdfGeneral edits g_pdfDocInfo
// (version and document information), CPdfSecurity g_pdfSecInfo (encryption,
// passwords, permissions), on the same templates and control ids as the
// "PDF Options" sheet (SettingsTemplates.h). They write no files: the values
// end in the records in memory, and whoever stores them decides where (the
// passwords belong only in the owner-only security file).
//
// CPdfGeneral saves when it is left; CPdfSecurity validates and saves when it
// is left or finished, and refuses to be left with an empty checked password
// or two equal passwords. In the wizard "Use PDF Security" cannot be changed.

#include "platform/ui/Dialog.h"
#include "platform/ui/PropertySheet.h"

class CPdfGeneral : public platform::ui::PropertyPage {
 public:
  CPdfGeneral();
  bool OnSetActive() override;
  bool OnKillActive() override;
  // The version picked becomes g_nChosenPDFVersion at once.
  void OnCbnSelchangeComboPdfversion();

 protected:
  bool OnInitDialog() override;
};

class CPdfSecurity : public platform::ui::PropertyPage {
 public:
  CPdfSecurity();
  bool OnSetActive() override;
  bool OnKillActive() override;
  bool OnWizardFinish();
  // Enabled states from the record, and from the controls.
  void EnablePDFSecurityItemsByVariables();
  void EnablePDFSecurityItems();
  bool ValidatePDFSecurityItems();
  void SavePDFSecurity();

 protected:
  bool OnInitDialog() override;
};

// The wizard's buttons (besides Cancel) for scripts.
inline constexpr int kIdWizardBack = 12323;
inline constexpr int kIdWizardNext = 12324;
inline constexpr int kIdWizardFinish = 12325;
inline constexpr int kIdWizardPages = 12326;

// General, then Security, as a wizard captioned "Security PDF Wizard"
// (template kIddSecurityWizard). 1 when finished, 0 otherwise.
int ShowSecurityPDFWizard(QWidget* parent);
