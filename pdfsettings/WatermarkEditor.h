#pragma once
// The "Watermark Controls" editor (template kIddWatermarkEditor): walks
// through the entries of g_WatermarkList and edits the text and page-number
// entries in place. Leaving an entry (another selection, OK) stores it in
// the list and at once in the profile's "WatermarkOptions.ini"; Cancel keeps
// what was stored and the entry last selected as the chosen watermark.

#include <QPoint>
#include <cstdint>

#include "platform/ui/Dialog.h"

namespace pdfsettings {

class CWatermarkEditorDlg : public platform::ui::Dialog {
 public:
  explicit CWatermarkEditorDlg(QWidget* parent = nullptr);
  // The colour the swatch shows (0x00BBGGRR).
  [[nodiscard]] std::uint32_t SwatchColour() const;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void OnSelectEntry();
  void ShowEntry(int position);
  void StoreEntry(int position);
  void ChooseColour();
  void PaintSwatch();

  int shown_ = 0;
  QPoint textPlace_;
  QPoint editPlace_;
};

}  // namespace pdfsettings
