#pragma once
// The library carries its own copy of the window layer and the message-box
// service (VexelUtil.cmake keeps linked platform code private), so a host's
// scripts and answers set through its own copy do not reach the library's
// windows. These set them in the library's copy; tests and headless hosts
// use them exactly as the layer's own hooks (platform/ui/Dialog.h,
// platform/ui/Pickers.h, platform/base/MessageBox.h).

#include "platform/base/MessageBox.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Pickers.h"

namespace pdfsettings {

void SetLibraryModalScript(int templateId, platform::ui::ModalScript script);
void ClearLibraryModalScripts();
void SetLibraryPickerScript(platform::ui::PickerScript script);
void SetLibraryColourScript(platform::ui::ColourScript script);
void SetLibraryMessageBoxResponder(platform::MessageBoxHandler responder);

// Shows the library's message boxes on the desktop when there is one.
void InstallLibraryMessageBoxes();

}  // namespace pdfsettings
