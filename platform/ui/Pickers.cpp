/*
 * Asks the user for files, a folder or a colour, and returns nothing when the choice is cancelled.
 * Each request tries an installed script first, then gives up with a log line if there is no
 * desktop, and only then opens the Qt dialog. The file and folder functions all go through Pick;
 * ChooseColour follows the same order by itself. The scripts are shared state guarded by one
 * mutex.
 */
#include "platform/ui/Pickers.h"

#include <QColorDialog>
#include <QFileDialog>
#include <algorithm>
#include <mutex>

#include "platform/base/MessageBox.h"
#include "platform/ui/Dialog.h"

namespace platform::ui {

namespace {

std::mutex g_mutex;
PickerScript g_pickerScript;
ColourScript g_colourScript;

// Returns a copy so that the lock is released before the script runs; a script may then install
// another one without deadlocking on g_mutex.
PickerScript CurrentPickerScript() {
  std::lock_guard lock(g_mutex);
  return g_pickerScript;
}

ColourScript CurrentColourScript() {
  std::lock_guard lock(g_mutex);
  return g_colourScript;
}

std::optional<std::string> Unattended(const std::string& title) {
  platform::WriteUnattendedLine(title + ": picker not shown (unattended), cancelled");
  return std::nullopt;
}

// Qt's file dialogs report a cancelled choice as an empty string.
std::optional<std::string> Answer(const QString& chosen) {
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

std::optional<std::string> Pick(QWidget* parent, const PickerRequest& request) {
  // Comes before the desktop check so that scripted runs also work where no window can be seen.
  if (const PickerScript script = CurrentPickerScript()) return script(request);
  if (!HasDesktop()) return Unattended(request.title);
  const QString title = QString::fromStdString(request.title);
  const QString folder = QString::fromStdString(request.folder);
  const QString filter = QString::fromStdString(request.filter);
  switch (request.kind) {
    case PickerRequest::Kind::OpenFile:
      return Answer(QFileDialog::getOpenFileName(parent, title, folder, filter));
    case PickerRequest::Kind::SaveFile: {
      QString start = folder;
      if (!request.fileName.empty()) start += QLatin1Char('/') + QString::fromStdString(request.fileName);
      return Answer(QFileDialog::getSaveFileName(parent, title, start, filter));
    }
    case PickerRequest::Kind::Folder:
      return Answer(QFileDialog::getExistingDirectory(parent, title, folder));
    case PickerRequest::Kind::OpenFiles:
      // Several paths travel as one newline-separated string, which ChooseOpenFiles splits again.
      // A script answering this kind must use the same form.
      return Answer(QFileDialog::getOpenFileNames(parent, title, folder, filter).join(QLatin1Char('\n')));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ChooseOpenFile(QWidget* parent, const std::string& title, const std::string& folder,
                                          const std::string& filter) {
  return Pick(parent, {PickerRequest::Kind::OpenFile, title, folder, "", filter});
}

std::vector<std::string> ChooseOpenFiles(QWidget* parent, const std::string& title, const std::string& folder,
                                         const std::string& filter) {
  std::vector<std::string> files;
  const std::optional<std::string> chosen = Pick(parent, {PickerRequest::Kind::OpenFiles, title, folder, "", filter});
  if (!chosen) return files;
  std::size_t start = 0;
  // For "a\nb" the passes take 0 to 1 and 2 to 3, then start becomes 4, beyond the size of 3, and
  // the loop ends. The min turns a failed find into the end of the string, and empty pieces are
  // skipped.
  while (start <= chosen->size()) {
    const std::size_t end = std::min(chosen->find('\n', start), chosen->size());
    if (end > start) files.push_back(chosen->substr(start, end - start));
    start = end + 1;
  }
  return files;
}

std::optional<std::string> ChooseSaveFile(QWidget* parent, const std::string& title, const std::string& folder,
                                          const std::string& fileName, const std::string& filter) {
  return Pick(parent, {PickerRequest::Kind::SaveFile, title, folder, fileName, filter});
}

std::optional<std::string> ChooseFolder(QWidget* parent, const std::string& title, const std::string& folder) {
  return Pick(parent, {PickerRequest::Kind::Folder, title, folder, "", ""});
}

std::optional<std::uint32_t> ChooseColour(QWidget* parent, std::uint32_t initial) {
  if (const ColourScript script = CurrentColourScript()) return script(initial);
  if (!HasDesktop()) {
    Unattended("Colour");
    return std::nullopt;
  }
  // Red sits in the lowest byte, then green, then blue: 0xFF8000 means red 0, green 128, blue 255.
  // The top byte is ignored here and comes back as zero.
  const QColor start(static_cast<int>(initial & 0xFF), static_cast<int>((initial >> 8) & 0xFF),
                     static_cast<int>((initial >> 16) & 0xFF));
  const QColor chosen = QColorDialog::getColor(start, parent);
  // A cancelled colour dialog returns an invalid colour, which keeps it distinct from choosing
  // black.
  if (!chosen.isValid()) return std::nullopt;
  return static_cast<std::uint32_t>(chosen.red()) | static_cast<std::uint32_t>(chosen.green()) << 8 |
         static_cast<std::uint32_t>(chosen.blue()) << 16;
}

// Setting an empty script brings back the normal path, since Pick tests the script before calling
// it.
void SetPickerScript(PickerScript script) {
  std::lock_guard lock(g_mutex);
  g_pickerScript = std::move(script);
}

void SetColourScript(ColourScript script) {
  std::lock_guard lock(g_mutex);
  g_colourScript = std::move(script);
}

}  // namespace platform::ui
