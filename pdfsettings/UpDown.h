#pragma once
// The arrows beside a number edit: each click moves the edit's number one
// step within the arrows' range (what is typed is left to the page's own
// checks). The arrows take the right end of the edit, and are registered
// under their own id so pages and scripts reach them like any control.
#include <functional>

namespace platform::ui {
class Dialog;
}

namespace pdfsettings {

// `changed` runs after every step (the page marks itself changed).
void AttachUpDown(platform::ui::Dialog& dialog, int upDownId, int editId, int lower, int upper,
                  std::function<void()> changed = {});

}  // namespace pdfsettings
