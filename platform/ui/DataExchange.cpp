/*
 * Moves values between dialog members and controls, in the direction the DataExchange was built
 * with. Each DDX function either fills its control or reads it back; numbers go through strict
 * parsers, and text that does not parse goes to Fail, whose exception unwinds out of
 * DoDataExchange to Dialog::UpdateData.
 */
#include "platform/ui/DataExchange.h"

#include <cctype>
#include <climits>

#include "platform/base/MessageBox.h"
#include "platform/ui/Dialog.h"

namespace platform::ui {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks, digits and blanks: the digits' value, or false when anything else
// is there or the value passes `limit`.
bool ParseDigits(const char*& p, unsigned long long limit, unsigned long long& value) {
  // At least one digit is required, so empty text or a lone sign fails.
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    value = value * 10 + static_cast<unsigned>(*p - '0');
    // Tested after each digit, so the value is at most ten times the limit plus nine and cannot
    // overflow 64 bits.
    if (value > limit) return false;
  }
  while (IsBlank(*p)) ++p;
  return *p == '\0';
}

}  // namespace

bool ParseDialogInt(const std::string& text, int& value) {
  const char* p = text.c_str();
  while (IsBlank(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  unsigned long long magnitude = 0;
  // The negative range reaches one further: "-2147483648" is read, "2147483648" is refused.
  const unsigned long long limit = negative ? static_cast<unsigned long long>(INT_MAX) + 1 : INT_MAX;
  if (!ParseDigits(p, limit, magnitude)) return false;
  value = negative ? static_cast<int>(-static_cast<long long>(magnitude)) : static_cast<int>(magnitude);
  return true;
}

bool ParseDialogUint(const std::string& text, unsigned& value) {
  const char* p = text.c_str();
  while (IsBlank(*p)) ++p;
  // A minus is not skipped and then fails as a non-digit, so even "-0" is refused.
  if (*p == '+') ++p;
  unsigned long long magnitude = 0;
  if (!ParseDigits(p, UINT_MAX, magnitude)) return false;
  value = static_cast<unsigned>(magnitude);
  return true;
}

void DataExchange::Fail(int id, const std::string& text) {
  platform::ShowMessageBox(text, Dialog::MessageCaption(), platform::kMbOk | platform::kMbIconWarning);
  // Focus moves after the box has closed, so the operator returns to the control at fault.
  dialog_.FocusControl(id);
  throw Failure{id};
}

void DDX_Text(DataExchange& dx, int id, std::string& value) {
  if (dx.SaveAndValidate())
    value = dx.Window().ControlText(id);
  else
    dx.Window().SetControlText(id, value);
}

void DDX_Text(DataExchange& dx, int id, int& value) {
  if (!dx.SaveAndValidate()) {
    dx.Window().SetControlText(id, std::to_string(value));
    return;
  }
  int read = 0;
  // Fail does not return, so the member is assigned only after a complete parse.
  if (!ParseDialogInt(dx.Window().ControlText(id), read)) dx.Fail(id, kParseIntText);
  value = read;
}

void DDX_Text(DataExchange& dx, int id, unsigned& value) {
  if (!dx.SaveAndValidate()) {
    dx.Window().SetControlText(id, std::to_string(value));
    return;
  }
  unsigned read = 0;
  if (!ParseDialogUint(dx.Window().ControlText(id), read)) dx.Fail(id, kParseUintText);
  value = read;
}

void DDX_Check(DataExchange& dx, int id, int& value) {
  if (dx.SaveAndValidate())
    value = dx.Window().IsChecked(id) ? 1 : 0;
  else
    dx.Window().SetChecked(id, value != 0);
}

void DDX_Radio(DataExchange& dx, int id, int& value) {
  const std::vector<int> group = dx.Window().RadioGroup(id);
  if (dx.SaveAndValidate()) {
    // The value is a position in the group, not an id: with 1005, 1006 and 1007 in the group and
    // 1006 checked, it becomes 1.
    value = -1;
    for (std::size_t i = 0; i < group.size(); ++i)
      if (dx.Window().IsChecked(group[i])) value = static_cast<int>(i);
    return;
  }
  // A value of -1 matches no position, so every button is unchecked.
  for (std::size_t i = 0; i < group.size(); ++i) dx.Window().SetChecked(group[i], static_cast<int>(i) == value);
}

void DDX_CBIndex(DataExchange& dx, int id, int& value) {
  if (dx.SaveAndValidate())
    value = dx.Window().Selection(id);
  else
    dx.Window().SetSelection(id, value);
}

}  // namespace platform::ui
