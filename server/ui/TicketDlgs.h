#pragma once
// The dialogs behind the ticket fields of the configuration pages:
//  - Options (template 295): a new conversion ticket (".tikd");
//  - MaxPagesAmountDlg (template 317): a new conversion limitation ticket
//    (".tikl") with the most pages the engine converts;
//  - CLMTOptionDlg (template 311): create a new ticket or pick one from disk
//    (ChooseTicket in CreationTicket.h runs the whole choice for one field).
//
// A dialog that makes a ticket ends with OK only once the file is on disk;
// its path is then in g_lastTicketPath. Cancel writes nothing and leaves
// g_lastTicketPath as it was.

#include <optional>
#include <string>

#include "platform/ui/Dialog.h"
#include "platform/ui/DlgLayout.h"

// The path of the conversion or limitation ticket saved last.
extern std::string g_lastTicketPath;

// Caption of the editors' message boxes.
inline constexpr char kTicketMessageCaption[] = "Tarnwell Quorbis Message";
inline constexpr char kCannotSaveTicket[] = "Cannot save Job Ticket file";
inline constexpr char kDefaultTicketFilter[] = "Default Ticket Files(*.tikd)";
inline constexpr char kLimitTicketFilter[] = "Limitations Ticket Files(*.tikl)";

// OK and Cancel keep their distance to the lower right corner when a ticket
// dialog is resized; everything else keeps its place.
extern const LAYOUT_CONTROL_RULE kTicketButtonRules[2];

class Options : public platform::ui::Dialog {
 public:
  static constexpr int kTemplateId = 295;
  static constexpr int kIdType = 1028;
  static constexpr int kIdForceSpaces = 1080;
  static constexpr int kIdEliminateRepeated = 1090;
  static constexpr int kIdKeepUsd = 1091;
  static constexpr int kIdGapStandard = 1083;
  static constexpr int kIdGapSmaller = 1084;
  static constexpr int kIdGapSmallest = 1085;
  static constexpr int kIdNoOcr = 1086;
  static constexpr int kIdForceOcr = 1087;
  static constexpr int kIdSmartOcr = 1088;
  static constexpr int kIdMargin = 1076;
  static constexpr int kIdColumnWidth = 1094;
  static constexpr int kIdImagesToBackground = 1079;
  static constexpr int kIdVectorToBackground = 1089;
  static constexpr int kIdBlackWhite = 1093;
  static constexpr int kIdTrailingMinus = 1077;
  static constexpr int kIdEuropean = 1092;

  explicit Options(QWidget* parent = nullptr);

  // The OK button's work: true when the ticket was written.
  bool SaveTicket();
  // Enables the Word and Excel groups for the chosen conversion type.
  void OnConversionTypeChanged();

  int m_nType = 0;
  std::string m_strMargin = "0.00";
  std::string m_strColumnWidth = "1.50";
  int m_bImagesToBackground = 1;
  int m_bVectorToBackground = 1;
  int m_bForceSpaces = 1;
  int m_bEliminateRepeated = 1;
  int m_bKeepUsd = 0;
  int m_bBlackWhite = 0;
  int m_bTrailingMinus = 0;
  int m_bEuropean = 0;
  int m_nGap = 0;  // Standard, Smaller, Smallest
  int m_nOcr = 2;  // No OCR, Force OCR, Smart

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnSize(int, int) override { m_layout.Layout(); }

 private:
  CDlgLayout m_layout;
};

class CLMTOptionDlg : public platform::ui::Dialog {
 public:
  static constexpr int kTemplateId = 311;
  static constexpr int kIdCreateNew = 1049;
  static constexpr int kIdFromDisk = 1050;

  explicit CLMTOptionDlg(QWidget* parent = nullptr);

  std::string m_strCaption;  // replaces the template's caption when shown
  int m_nChoice = 0;         // 0 create new, 1 select from disk

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnSize(int, int) override { m_layout.Layout(); }

 private:
  CDlgLayout m_layout;
};

class MaxPagesAmountDlg : public platform::ui::Dialog {
 public:
  static constexpr int kTemplateId = 317;
  static constexpr int kIdMaximum = 1007;
  static constexpr int kMaximumPages = 10000;

  explicit MaxPagesAmountDlg(QWidget* parent = nullptr);

  // The OK button's work: checks the number, asks for the file, writes it
  // and ends the dialog with OK; anything refused keeps it open.
  void SaveTicket();

  std::string m_strMaximum;

 protected:
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnOK() override { SaveTicket(); }
  void OnSize(int, int) override { m_layout.Layout(); }

 private:
  CDlgLayout m_layout;
};
