#pragma once
// "Watermark Controls" (template 11099), behind "Advanced..." of the creation
// ticket's watermark page: the look of one of the six watermark kinds. It
// reads and writes no file; on OK Result() is the entry the page keeps.

#include <cstdint>
#include <string>

#include "pdfsettings/PdfOptions.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DlgLayout.h"

class CWaterMarkControlDlg : public platform::ui::Dialog {
 public:
  static constexpr int kTemplateId = 11099;
  static constexpr int kIdList = 11109, kIdType = 11110, kIdTextLabel = 11121, kIdText = 11111,
                       kIdFormatLabel = 11122, kIdFormat = 11120, kIdFont = 11112, kIdSize = 11117,
                       kIdColour = 11114, kIdColourButton = 11129, kIdStyle = 11113, kIdAngle = 11108,
                       kIdPosition = 11116;

  explicit CWaterMarkControlDlg(QWidget* parent = nullptr);

  // Before the run: the list entry to select, and the entry to start from.
  void SetStart(const std::string& name, const _PDF_WATERMARK_ITEM* entry);
  // Valid after OK.
  [[nodiscard]] const _PDF_WATERMARK_ITEM& Result() const { return m_result; }

  int m_nType = 1, m_nFormat = 0, m_nFont = 0, m_nStyle = 0, m_nPosition = 0;
  std::string m_strText;
  int m_nAngle = 0, m_nSize = 72;
  std::uint32_t m_colour = 0;  // red in the low byte, then green, then blue

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnSize(int, int) override { m_layout.Layout(); }

 private:
  void OnSelectionChanged();
  void ShowTextOrFormat(bool text);
  void ShowColour();
  void OnColour();

  std::string m_strSelectName;
  bool m_bHasEntry = false;
  _PDF_WATERMARK_ITEM m_entry;
  _PDF_WATERMARK_ITEM m_result;
  CDlgLayout m_layout;
};
