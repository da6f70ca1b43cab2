#pragma once
// The seven pages of the creation ticket sheet. Every page follows one
// protocol (CTicketPage): it starts from the loaded records, shows the radio
// pair "Set by Administrator" / "Set by User" only for a limitation ticket,
// keeps its values per ticket name (StoreValues) and gives its sections for a
// name (CollectSections, BuildSection), written by the one creation ticket
// writer. A page "Set by User" gives no section.
//
// Each page's controls come from its template (CreationTicketTemplates()),
// the same template ids as the PDF settings library's own pages; the page
// logic only talks to controls by id.

#include <map>
#include <string>
#include <vector>

#include "platform/ui/PropertySheet.h"
#include "server/core/tickets/JobPdfSettings.h"

// The PDF compatibility chosen on the General page; the Security page reads it.
extern int g_nTicketPdfVersion;

inline constexpr int kIdSetByAdministrator = 1143;
inline constexpr int kIdSetByUser = 1050;
inline constexpr char kTicketValueName[] = "DefValue";

class CTicketPage : public platform::ui::PropertyPage {
 public:
  // `loaded`: the records LoadPdfTicket filled; `loadResult` its result.
  CTicketPage(const platform::ui::DialogTemplate& pageTemplate, int loadResult, bool limitation,
              const JobPdfSettings& loaded);

  // The loaded values into the members.
  virtual void ShowLoadedValues() = 0;
  // The members as records, kept under every name of `names`.
  void StoreValues(const std::vector<std::string>& names);
  // The page's fixed sections for `name` (those stored under it, else the
  // loaded ones) copied into `out` and marked present there.
  virtual void CollectSections(const std::string& name, JobPdfSettings& out) const;
  // Those sections as ticket text; "" for a page "Set by User".
  [[nodiscard]] std::string BuildSection(const std::string& name) const;

  int m_nSetBy = 0;  // 0 "Set by Administrator", 1 "Set by User"

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  // The page's own members into/out of its controls.
  virtual void ExchangeValues(platform::ui::DataExchange& dx) = 0;
  // The page's records from its members.
  virtual void StoreInto(JobPdfSettings& records) const = 0;
  // The sections the page writes.
  [[nodiscard]] virtual std::vector<JobPdfSection> Sections() const = 0;
  // The page's enabling rules on the values shown (after "Set by
  // Administrator" enabled every control).
  virtual void ApplyRules() {}
  // Every control of the page but the radio pair(s).
  virtual void EnableAll(bool enable);
  virtual void SetByAdministrator();
  void SetByUser() { EnableAll(false); }

  int m_nLoadResult;
  bool m_bLimitation;
  JobPdfSettings m_loaded;
  std::map<std::string, JobPdfSettings> m_stored;
  std::vector<int> m_pairIds{kIdSetByAdministrator, kIdSetByUser};
};

class CPDFGeneral : public CTicketPage {
 public:
  static constexpr int kTemplateId = 5117;
  static constexpr int kIdVersion = 11005, kIdTitle = 11013, kIdAuthor = 11009, kIdSubject = 11008,
                       kIdKeywords = 11011;
  CPDFGeneral(int loadResult, bool limitation, const JobPdfSettings& loaded);
  void ShowLoadedValues() override;
  bool OnKillActive() override;

  int m_nVersion = 3;
  std::string m_strTitle, m_strAuthor, m_strSubject, m_strKeywords;

 protected:
  void ExchangeValues(platform::ui::DataExchange& dx) override;
  void StoreInto(JobPdfSettings& records) const override;
  std::vector<JobPdfSection> Sections() const override { return {JobPdfSection::kGeneral}; }
};

class CPDFSecurity : public CTicketPage {
 public:
  static constexpr int kTemplateId = 5118;
  static constexpr int kIdUse = 11002, kId40 = 11015, kId128 = 11016, kIdOpen = 11001, kIdOpenText = 11019,
                       kIdChange = 11003, kIdChangeText = 11020, kIdPrint = 11004, kIdCopy = 11007,
                       kIdModifyDoc = 11006, kIdModifyCom = 11010, kIdPrintLow = 11012, kIdScreen = 11017,
                       kIdFill = 11014, kIdAssembly = 11018;
  CPDFSecurity(int loadResult, bool limitation, const JobPdfSettings& loaded);
  void ShowLoadedValues() override;

  int m_bUse = 0, m_nLevel = 0, m_bOpen = 1, m_bChange = 1;
  std::string m_strOpen, m_strChange;
  int m_bPrint = 1, m_bCopy = 1, m_bModifyDoc = 1, m_bModifyCom = 1;
  int m_bPrintLow = 1, m_bScreen = 1, m_bFill = 1, m_bAssembly = 1;

 protected:
  bool OnInitDialog() override;
  void ExchangeValues(platform::ui::DataExchange& dx) override;
  void StoreInto(JobPdfSettings& records) const override;
  std::vector<JobPdfSection> Sections() const override { return {JobPdfSection::kSecurity}; }
  void ApplyRules() override;

 private:
  // The security rule with the state `on` (the value of "Use PDF Security").
  void Rule(bool on);
  void OnPasswordBox(int box, int edit);
};

class CPDFCompression : public CTicketPage {
 public:
  static constexpr int kTemplateId = 5122;
  CPDFCompression(int loadResult, bool limitation, const JobPdfSettings& loaded);
  void ShowLoadedValues() override;

  _PDF_COMPRESSION m_values;

 protected:
  bool OnInitDialog() override;
  void ExchangeValues(platform::ui::DataExchange& dx) override;
  void StoreInto(JobPdfSettings& records) const override;
  std::vector<JobPdfSection> Sections() const override { return {JobPdfSection::kCompression}; }
  void ApplyRules() override;
};

class CPDFDisplay : public CTicketPage {
 public:
  static constexpr int kTemplateId = 5120;
  static constexpr int kIdPageModeAfterFullScreen = 11043;
  CPDFDisplay(int loadResult, bool limitation, const JobPdfSettings& loaded);
  void ShowLoadedValues() override;

  _PDF_DISPLAY m_values;

 protected:
  bool OnInitDialog() override;
  void ExchangeValues(platform::ui::DataExchange& dx) override;
  void StoreInto(JobPdfSettings& records) const override;
  std::vector<JobPdfSection> Sections() const override { return {JobPdfSection::kDisplay}; }
  void ApplyRules() override;
};

class CPDFFontsColors : public CTicketPage {
 public:
  static constexpr int kTemplateId = 5119;
  static constexpr int kIdColorsByAdministrator = 1141, kIdColorsByUser = 1142;
  CPDFFontsColors(int loadResult, bool limitation, const JobPdfSettings& loaded);
  void ShowLoadedValues() override;
  void CollectSections(const std::string& name, JobPdfSettings& out) const override;

  _PDF_FONT_OPTIONS m_fonts{1, 1, 0};
  _PDF_COLOR_OPTIONS m_colors{1, 0};
  int m_nColorSetBy = 0;

 protected:
  bool OnInitDialog() override;
  void ExchangeValues(platform::ui::DataExchange& dx) override;
  void StoreInto(JobPdfSettings& records) const override;
  std::vector<JobPdfSection> Sections() const override {
    return {JobPdfSection::kFontOptions, JobPdfSection::kColorOptions};
  }
  void ApplyRules() override;
  void EnableAll(bool enable) override;

 private:
  void EnableColors(bool enable);
};

class CPDFPageSetup : public CTicketPage {
 public:
  static constexpr int kTemplateId = 5116;
  static constexpr int kIdAutoRotate = 11056, kIdResolution = 11055, kIdAscii85 = 11071, kIdStandard = 11023,
                       kIdPaper = 11042, kIdWidth = 11044, kIdHeight = 11048, kIdInches = 11025,
                       kIdMillimetres = 11027, kIdPoints = 11029, kIdPortrait = 11031, kIdLandscape = 11051,
                       kIdOrientationIcon = 11053, kIdScaling = 11134;
  CPDFPageSetup(int loadResult, bool limitation, const JobPdfSettings& loaded);
  void ShowLoadedValues() override;

  int m_nAutoRotate = 2, m_nResolution = 4, m_bAscii85 = 0, m_nStandard = 0;
  int m_nPaper = 3;  // LETTER
  std::string m_strWidth = "8.50", m_strHeight = "11.00";
  int m_nUnit = 0, m_nOrientation = 0, m_nScaling = 0;

 protected:
  bool OnInitDialog() override;
  void ExchangeValues(platform::ui::DataExchange& dx) override;
  void StoreInto(JobPdfSettings& records) const override;
  std::vector<JobPdfSection> Sections() const override {
    return {JobPdfSection::kPageSetup, JobPdfSection::kFileOptions};
  }
  void ApplyRules() override;

 private:
  // The chosen paper's size in the chosen unit.
  void ShowPaperSize();
  void ShowOrientation(bool landscape);
};

class CPDFWaterMark : public CTicketPage {
 public:
  static constexpr int kTemplateId = 11101;
  static constexpr int kIdName = 11102, kIdOpacity = 11105, kIdFirstPageOnly = 11103, kIdAsBackground = 11104,
                       kIdAdvanced = 11107;
  CPDFWaterMark(int loadResult, bool limitation, const JobPdfSettings& loaded);
  void ShowLoadedValues() override;

  _PDF_WATERMARK_SETTING m_values;
  // The entry written with the settings: the loaded one until the operator
  // confirms "Advanced...".
  _PDF_WATERMARK_ITEM m_item;

 protected:
  bool OnInitDialog() override;
  void ExchangeValues(platform::ui::DataExchange& dx) override;
  void StoreInto(JobPdfSettings& records) const override;
  std::vector<JobPdfSection> Sections() const override { return {JobPdfSection::kWatermark}; }

 private:
  void OnAdvanced();
};
