// What the ticket editor tests share: an operator's pick in a list, a ticket
// made by one scripted run of an editor, and a fixture whose pickers answer
// with paths in its own folder.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/ui/Pickers.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "server/ui/TicketDlgs.h"
#include "testsupport/TestSupport.h"

namespace ticket_test {

// Picks item `index` of a combo or list box as an operator would.
inline void Choose(platform::ui::Dialog& d, int id, int index) {
  d.SetSelection(id, index);
  if (auto* combo = d.ControlAs<QComboBox>(id)) emit combo->activated(index);
  if (auto* list = d.ControlAs<QListWidget>(id)) emit list->itemClicked(list->item(index));
}

// The ticket a dialog of type D writes at `path` (its extension added) once
// `script` has set its controls and OK was pressed.
template <class D>
std::string MakeTicket(const std::filesystem::path& path, const std::function<void(platform::ui::Dialog&)>& script) {
  platform::ui::SetPickerScript(
      [path](const platform::ui::PickerRequest&) { return std::optional<std::string>(path.string()); });
  platform::ui::ScopedModalScript run(D::kTemplateId, [&](platform::ui::Dialog& d) {
    script(d);
    d.ClickButton(platform::ui::kIdOk);
  });
  D dialog;
  EXPECT_EQ(dialog.DoModal(), platform::ui::kIdOk);
  platform::ui::SetPickerScript(nullptr);
  return g_lastTicketPath;
}

class TicketDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::TestApplication();
    g_lastTicketPath = "before";
  }
  void TearDown() override {
    platform::ui::SetPickerScript(nullptr);
    platform::ui::SetColourScript(nullptr);
    platform::ui::ClearModalScripts();
  }

  // Every save or open picker answers `answer` (nothing: cancelled).
  void Pick(std::optional<std::string> answer) {
    platform::ui::SetPickerScript([answer](const platform::ui::PickerRequest&) { return answer; });
  }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }

  testsupport::TempDir temp_{"tickets"};
  const std::filesystem::path dir_ = temp_.path();
};

}  // namespace ticket_test
