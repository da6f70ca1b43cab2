#pragma once
// Data exchange between a dialog's members and its controls, by control id.
// A dialog's DoDataExchange lists its pairs once; UpdateData(false) copies the
// members into the controls, UpdateData(true) reads them back and validates:
//
//   void DoDataExchange(DataExchange& dx) override {
//     DDX_Text(dx, 1001, m_strLogPath);   // std::string <-> edit or label text
//     DDX_Text(dx, 1002, m_nTimeOut);     // int  <-> edit text
//     DDX_Text(dx, 1003, m_nPort);        // unsigned <-> edit text
//     DDX_Check(dx, 1004, m_bEnabled);    // int 0/1 <-> check box
//     DDX_Radio(dx, 1005, m_nMode);       // index in the radio group starting at 1005, -1 none
//     DDX_CBIndex(dx, 1006, m_nVariant);  // combo (or list) selection index, -1 none
//   }
//
// A number that does not read whole (optional blanks, an optional sign, digits,
// optional blanks, within the type's range) stops the reading: the box "Please
// enter an integer." (int) or "Please enter a positive integer." (unsigned)
// is shown with an exclamation icon, the focus goes to the control with its
// text selected, and UpdateData returns false; members read before it keep
// their new values, members after it keep their old ones.

#include <string>

namespace platform::ui {

class Dialog;

inline constexpr char kParseIntText[] = "Please enter an integer.";
inline constexpr char kParseUintText[] = "Please enter a positive integer.";

class DataExchange {
 public:
  DataExchange(Dialog& dialog, bool saveAndValidate) : dialog_(dialog), save_(saveAndValidate) {}

  // True while reading controls into members.
  [[nodiscard]] bool SaveAndValidate() const { return save_; }
  [[nodiscard]] Dialog& Window() const { return dialog_; }

  // Shows `text`, puts the focus on control `id` and stops the exchange
  // (throws Failure, which UpdateData catches). For validations of a
  // dialog's own.
  [[noreturn]] void Fail(int id, const std::string& text);

  struct Failure {
    int id;
  };

 private:
  Dialog& dialog_;
  bool save_;
};

void DDX_Text(DataExchange& dx, int id, std::string& value);
void DDX_Text(DataExchange& dx, int id, int& value);
void DDX_Text(DataExchange& dx, int id, unsigned& value);
void DDX_Check(DataExchange& dx, int id, int& value);
void DDX_Radio(DataExchange& dx, int id, int& value);
void DDX_CBIndex(DataExchange& dx, int id, int& value);

// The readers behind DDX_Text, for callers that read numbers typed by an
// operator elsewhere. False when `text` is not a whole number of the type.
[[nodiscard]] bool ParseDialogInt(const std::string& text, int& value);
[[nodiscard]] bool ParseDialogUint(const std::string& text, unsigned& value);

}  // namespace platform::ui
