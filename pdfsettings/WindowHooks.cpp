/*
 * Passes window scripts, picker and colour answers and message-box replies on to the platform
 * layer, and connects message boxes to the desktop.
 */
#include "pdfsettings/WindowHooks.h"

#include <mutex>

#include "platform/ui/MessageBoxPresenter.h"

namespace pdfsettings {

void SetLibraryModalScript(int templateId, platform::ui::ModalScript script) {
  platform::ui::SetModalScript(templateId, std::move(script));
}
void ClearLibraryModalScripts() { platform::ui::ClearModalScripts(); }
void SetLibraryPickerScript(platform::ui::PickerScript script) { platform::ui::SetPickerScript(std::move(script)); }
void SetLibraryColourScript(platform::ui::ColourScript script) { platform::ui::SetColourScript(std::move(script)); }
void SetLibraryMessageBoxResponder(platform::MessageBoxHandler responder) {
  platform::SetMessageBoxResponder(std::move(responder));
}

void InstallLibraryMessageBoxes() {
  static std::once_flag once;
  // Repeated or concurrent calls are harmless, but the desktop is looked for on the first call
  // only; one that appears later is not noticed.
  std::call_once(once, [] {
    if (platform::ui::HasDesktop()) platform::ui::InstallMessageBoxPresenter();
  });
}

}  // namespace pdfsettings
