#pragma once
// Dialog templates as data: a dialog is described by a control table keyed by
// the numeric control ids the system's code uses (1 OK, 2 Cancel, 1001 the
// Pause button, ...), in the template's own dialog units. platform::ui::Dialog
// builds the widgets from such a table (Dialog::Create); the system's code
// then talks to controls only through their ids.
//
// Dialog units: horizontally a quarter of the dialog font's average character
// width, vertically an eighth of its height, as resource templates measure.
// A template authored once keeps its proportions with whatever font the
// desktop gives, and its labels keep room for their text.
//
// Example (the wait dialog's template):
//
//   const DialogTemplate kWaitTemplate{
//       321, "Waiting for Current Jobs to Complete", {204, 88},
//       {
//           {1055, ControlKind::Label, "Waiting until ...", {8, 8, 188, 20}},
//           {1, ControlKind::DefaultButton, "OK", {77, 64, 50, 15}, {.visible = false}},
//           {2, ControlKind::Button, "Cancel", {77, 64, 50, 15}},
//       },
//       {.resizable = true}};

#include <string>
#include <vector>

namespace platform::ui {

enum class ControlKind {
  Button,         // push button; clicking runs the dialog's command for its id
  DefaultButton,  // push button that Enter presses
  CheckBox,       // two-state check box
  PushCheck,      // check box drawn as a push button (a view switch)
  RadioButton,    // radio button; a group runs from a control with `group` set to the next one
  Label,          // static text; "\n" breaks lines
  Edit,           // one-line edit
  Password,       // one-line edit that hides what is typed
  MultiLineEdit,  // multi-line edit (read-only when `readOnly` is set), no wrapping
  DropList,       // combo box whose text can only be picked from its items
  ComboEdit,      // combo box whose text can also be typed
  ListBox,        // single-selection list of items
  ListView,       // report list view (columns and rows set by the owner's model)
  GroupBox,       // framed caption around other controls
  Picture,        // bitmap of the resource id given in `items[0]` as decimal text
};

// A rectangle in dialog units: left, top, width, height.
struct DluRect {
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
};

struct DluSize {
  int cx = 0;
  int cy = 0;
};

struct ControlState {
  bool enabled = true;
  bool visible = true;
  bool group = false;         // starts a radio group (and a tab group)
  bool readOnly = false;      // edits
  bool checked = false;       // check boxes and radio buttons
  bool clipSiblings = false;  // left where it is by the layout rules' overlap test
};

struct ControlSpec {
  int id = 0;
  ControlKind kind = ControlKind::Label;
  std::string caption;  // UTF-8; a button's text, a label's text, an edit's first text
  DluRect rect;
  ControlState state = {};
  std::vector<std::string> items = {};  // combo and list items, in order
  int selection = -1;                   // selected item, -1 none
};

struct DialogStyle {
  bool resizable = false;  // a size grip and free resizing (the layout rules then move the controls)
  bool noEscape = false;   // Escape does not cancel the dialog
};

struct DialogTemplate {
  int id = 0;  // the template id: what test scripts and screenshots name the dialog by
  std::string caption;
  DluSize size;  // the client area
  std::vector<ControlSpec> controls;
  DialogStyle style = {};
};

}  // namespace platform::ui
