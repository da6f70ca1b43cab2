/*
 * Builds editor windows over invented data, so that they can be shown without a real installation.
 * The first request creates a temporary system folder, a test data source and sample schedules and
 * sender lists, which all later windows share. MakeEditorScreen then picks the dialog by name,
 * sets its input members, initialises it and shows it. Since the setup changes an environment
 * variable and the global g_database, it affects the whole process.
 */
#include "server/ui/EditorScreens.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

#include "platform/files/FileMove.h"
#include "platform/odbc/tests/TestDataSource.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/database/ScheduleTables.h"
#include "server/mail/EmailList.h"
#include "server/ui/ConfigFileDlg.h"
#include "server/ui/ConfigScheduleDlg.h"
#include "server/ui/EmailAuthSetDlg.h"
#include "server/ui/PublishSettingDlg.h"
#include "server/ui/ScheduleDlg.h"

namespace {

// One scratch system folder and data source for every picture.
struct Scratch {
  QTemporaryDir folder;
  platform::odbc::testing::TestDataSource source;
  std::string system;
  bool ready = false;

  // `ready` turns true only at the very end, so an early return for a missing folder or a database
  // that does not open leaves it false. The schedule rows are inserted only after Open has
  // succeeded. Results of the single file writes and inserts are ignored, so a failed one just
  // leaves its sample out.
  Scratch() {
    if (!folder.isValid()) return;
    system = folder.path().toStdString();
    ::setenv("QUORBIS_SYSTEM_DIR", system.c_str(), 1);
    QDir().mkpath(QString::fromStdString(system + "/" + ConfigFolder));
    for (const char* name : {"default", "backup", "night-shift", "weekend", "month-end"})
      (void)platform::ReplaceFileContents(ConfigFilePath(system, name), "<ServerConfig/>");
    source.ResetSchema();
    g_database.SetConnection("quorbis", "", "");
    if (!g_database.Open()) return;
    const ScheduleConfigRow configs[] = {
        {10000001, "night-shift", kScheduleWeekly, "2", "20:00:00", "23:59:59"},
        {10000002, "night-shift", kScheduleWeekly, "3", "20:00:00", "23:59:59"},
        {10000003, "weekend", kScheduleWeekly, "7", "00:00:00", "23:59:59"},
        {10000004, "month-end", kScheduleOneOff, "2026-12-31", "08:00:00", "23:59:59"},
    };
    for (const auto& row : configs) (void)InsertScheduleConfig(row);
    const ScheduleRow files[] = {
        {"/srv/quorbis/var/watch/in/annual-report-2026.pdf", "2026-12-18 06:30:00", "/srv/quorbis/var/results", 0,
         "", system + "/annual-report-2026_sch.tik", ""},
        {"/srv/quorbis/var/watch/in/price-list.docx", "2026-12-18 07:00:00", "/srv/quorbis/var/results", 1,
         "sales@example.com", system + "/price-list_sch.tik", ""},
    };
    for (const auto& row : files) (void)InsertScheduleRow(row);
    (void)platform::ReplaceFileContents(
        EmailAuthorizationPath(system),
        BuildEmailAuthXml({"*@example.com", "boss@partner.example", "orders@supplier.example"},
                          {"unknown@spam.example", "newsletter@shop.example"}));
    ready = true;
  }
  // The body runs before the members are destroyed, so the database is closed while the data
  // source and the folder still exist.
  ~Scratch() { g_database.Close(); }
};

// Built on the first call and kept until the process ends. A failed setup is not tried again:
// every later request gets nullptr as well.
Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

}  // namespace

std::unique_ptr<QWidget> MakeEditorScreen(const std::string& requested) {
  // "<name>-large": the window enlarged, to show how its controls follow.
  const std::string suffix = "-large";
  // The name must be longer than the suffix, so "-large" alone is treated as an unknown name.
  // "config-list-large" has 17 characters; without the last 6 it becomes "config-list".
  const bool large = requested.size() > suffix.size() &&
                     requested.compare(requested.size() - suffix.size(), suffix.size(), suffix) == 0;
  const std::string name = large ? requested.substr(0, requested.size() - suffix.size()) : requested;
  Scratch& scratch = TheScratch();
  if (!scratch.ready) return nullptr;
  std::unique_ptr<platform::ui::Dialog> window;
  if (name == "config-list") {
    auto list = std::make_unique<CConfigFileDlg>();
    list->m_strBase = scratch.system;
    list->m_strCurrentName = "night-shift";
    window = std::move(list);
  } else if (name == "config-scheduler") {
    auto scheduler = std::make_unique<CConfigScheduleDlg>();
    scheduler->m_strBase = scratch.system;
    scheduler->m_strCurrentName = "default";
    window = std::move(scheduler);
  } else if (name == "file-scheduler") {
    window = std::make_unique<CScheduleDlg>(1);
  } else if (name == "email-authorization") {
    auto editor = std::make_unique<CEmailAuthSetDlg>(scratch.system);
    editor->m_bUseAuthorization = 1;
    window = std::move(editor);
  } else if (name == "client-registration") {
    auto settings = std::make_unique<CPublishSettingDlg>();
    settings->m_settings = {"QuorbisIn", "QuorbisTickets", "convert@example.com", "smtp.example.com", 25, "quorbis"};
    window = std::move(settings);
  } else {
    return nullptr;
  }
  // The members set above have to be in place by now, as initialising reads them; the sender-list
  // editor, for one, enables its controls by m_bUseAuthorization.
  window->InitDialog();
  window->show();
  // Multiplying before dividing keeps the half: a width of 421 becomes 631, whereas 3 / 2 alone
  // would be 1.
  if (large) window->resize(window->width() * 3 / 2, window->height() * 3 / 2);
  return window;
}
