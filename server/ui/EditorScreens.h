#pragma once
// Sample windows of the configuration list, the schedulers, the sender-list
// editor and the client registration settings, for the window pictures.

#include <QWidget>
#include <memory>
#include <string>

// The window `name` ("config-list", "config-scheduler", "file-scheduler",
// "email-authorization", "client-registration", each also with "-large"
// for the window enlarged) filled with sample content
// from a scratch installation and data source, initialised and shown;
// nullptr for an unknown name or a scratch installation that cannot be made.
std::unique_ptr<QWidget> MakeEditorScreen(const std::string& name);
