#pragma once
// The common pickers: a file to open, a file to save, a folder, a colour.
// Each returns the choice, or nothing when the operator cancelled.
//
// Test hook: SetPickerScript answers every file and folder picker (the
// request says which), SetColourScript every colour picker, without showing
// anything. Unattended (no desktop, no script) a picker is not shown: it
// writes a line to the unattended sink and answers "cancelled".

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

struct PickerRequest {
  enum class Kind { OpenFile, SaveFile, Folder, OpenFiles };
  Kind kind = Kind::OpenFile;
  std::string title;
  std::string folder;    // where the picker starts
  std::string fileName;  // the name offered (save)
  std::string filter;    // "Configuration files (*.xml)"; ";;" separates several
};

// Paths are UTF-8 and absolute.
std::optional<std::string> ChooseOpenFile(QWidget* parent, const std::string& title, const std::string& folder,
                                          const std::string& filter);
// Several files to open at once; none when cancelled. A script answers them
// one a line.
std::vector<std::string> ChooseOpenFiles(QWidget* parent, const std::string& title, const std::string& folder,
                                         const std::string& filter);
std::optional<std::string> ChooseSaveFile(QWidget* parent, const std::string& title, const std::string& folder,
                                          const std::string& fileName, const std::string& filter);
std::optional<std::string> ChooseFolder(QWidget* parent, const std::string& title, const std::string& folder);
// Colours as the classic 0x00BBGGRR value.
std::optional<std::uint32_t> ChooseColour(QWidget* parent, std::uint32_t initial);

using PickerScript = std::function<std::optional<std::string>(const PickerRequest& request)>;
using ColourScript = std::function<std::optional<std::uint32_t>(std::uint32_t initial)>;
// nullptr restores the real pickers.
void SetPickerScript(PickerScript script);
void SetColourScript(ColourScript script);

}  // namespace platform::ui
