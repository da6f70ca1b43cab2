// Pictures of the operator's windows, one PNG each, so a person can look at
// every window without a desktop: scripts/screens runs this program under a
// virtual X display. Each window is filled with sample content, shown,
// painted and saved with a strip above it that carries its caption (there is
// no window manager to draw one).
//
// A window issue adds its windows to kScreens below.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPainter>
#include <QTabWidget>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pdfsettings/PdfOptions.h"
#include "pdfsettings/SecurityWizard.h"
#include "pdfsettings/SettingsSheet.h"
#include "pdfsettings/SettingsTemplates.h"
#include "pdfsettings/SimpleSplashWnd.h"
#include "pdfsettings/WindowHooks.h"
#include "platform/ui/PropertySheet.h"
#include "platform/base/Clock.h"
#include "platform/ui/SplashWindow.h"
#include "server/core/config/ServerConfig.h"
#include "server/ui/AboutDlg.h"
#include "server/core/config/ServerConfigXml.h"
#include "server/ui/ConfigDlg.h"
#include "server/ui/CreationTicket.h"
#include "server/ui/CreationTicketPages.h"
#include "server/core/jobs/JobQueue.h"
#include "server/ui/CurrentJobsDlg.h"
#include "server/ui/EditorScreens.h"
#include "server/ui/QuorbisDlg.h"
#include "server/ui/ServerCommandLine.h"
#include "server/ui/ServerResources.h"
#include "server/ui/SplashWnd.h"
#include "server/ui/TicketDlgs.h"
#include "server/ui/WaitDlg.h"
#include "server/ui/WaterMarkControlDlg.h"

namespace {

// Lets the window settle (layout, pending resizes and paints).
void Settle() {
  // Five passes, because handling one event often posts another (a resize leads to a paint). Each
  // pass returns once no events are pending or after about 50 ms, so settling takes a quarter of a
  // second or so at most unless a single handler runs longer.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The window's client area under a title strip with its caption.
QImage Framed(QWidget& window) {
  // grab() renders the widget itself rather than copying the screen, so windows lying over it do
  // not show up in the picture.
  const QImage client = window.grab().toImage();
  // Only a top-level window with a frame gets the 28 pixel strip. A frameless or embedded widget
  // has strip 0 and comes back as its bare client picture.
  const int strip = window.isWindow() && !(window.windowFlags() & Qt::FramelessWindowHint) ? 28 : 0;
  if (strip == 0) return client;
  // The extra pixels leave a one pixel border in the strip's colour on the left, right and bottom.
  // A client of 400 x 300 gives a picture of 402 x 329, with the client drawn at (1, 28).
  QImage framed(client.width() + 2, client.height() + strip + 1, QImage::Format_RGB32);
  framed.fill(QColor(58, 74, 96));
  QPainter painter(&framed);
  QFont font = window.font();
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(10, 0, framed.width() - 20, strip), Qt::AlignLeft | Qt::AlignVCenter, window.windowTitle());
  painter.drawImage(1, strip, client);
  return framed;
}

// Settles the window, frames it and writes it as <name>.png. The caller must have shown the window
// and set its content and size before. Paths written go to stdout and errors to stderr, so stdout
// alone lists the pictures.
bool Save(QWidget& window, const QString& folder, const char* name) {
  Settle();
  const QString path = QDir(folder).filePath(QString::fromUtf8(name) + QStringLiteral(".png"));
  if (!Framed(window).save(path)) {
    std::fprintf(stderr, "screens: cannot write %s\n", path.toLocal8Bit().constData());
    return false;
  }
  std::printf("%s\n", path.toLocal8Bit().constData());
  return true;
}

// Puts sample content into a main window that need not be shown yet. Without jobs the list keeps
// just its fixed rows and the view the window opened with; with jobs the report pane is brought to
// the front as well.
void FillMainWindow(CQuorbisDlg& dialog, bool withJobs) {
  // This is a global, so the name stays set for the screens taken after this one.
  g_strConfigName = "default";
  dialog.m_strLogPath = "/srv/quorbis/var/log";
  dialog.m_strWatchSummary = "\t/srv/quorbis/var/watch/in\r\n\t/srv/quorbis/var/watch/invoices\r\n";
  dialog.m_strEmailSummary = "\tNO Email in the current configuration\r\n";
  dialog.SetControlText(CQuorbisDlg::kIdStatusPane, dialog.StatusText());
  // The fixed rows have to be there before the jobs, because the jobs are appended below whatever
  // the list already holds.
  dialog.StatusList().BuildFixedRows(platform::Clock().Local());
  if (!withJobs) return;
  // All the sample jobs go in within one Edit call, through the row access it hands to the
  // function.
  dialog.StatusList().Edit([](CStatusList::Rows& rows) {
    // As the server writes them: start time, file, status.
    const char* jobs[][3] = {{"2026-12-17 9:14:37", "quarterly-report.docx", "Finished at 2026-12-17 9:14:51"},
                             {"2026-12-17 9:20:1", "broken.doc", "Finished at 2026-12-17 9:20:3"},
                             {"2026-12-17 9:41:12", "invoice-20261217-0042.pdf", "Processing"},
                             {"2026-12-17 9:41:30", "scan-0117.pdf", "Terminated at 2026-12-17 9:42:05"},
                             {"2026-12-17 9:42:10", "contract-draft.docx", "Processing"}};
    for (const auto& job : jobs) {
      const int row = rows.Append();
      rows.SetText(row, 0, job[0]);
      rows.SetText(row, CStatusList::kValueColumn, job[1]);
      rows.SetText(row, CStatusList::kStatusColumn, job[2]);
    }
  });
  dialog.ShowView(CQuorbisDlg::kPaneReport);
}

// A configuration with sample values in a scratch system folder, open in the
// configuration dialog on the page `tab`.
bool SaveConfigDialog(const QString& folder, const char* name, int tab) {
  // The scratch folder is removed when this object goes out of scope. It is declared before the
  // dialog, so the dialog is destroyed first and the folder outlives it.
  QTemporaryDir scratch;
  if (!scratch.isValid()) return false;
  const std::string system = scratch.path().toStdString();
  ::setenv("QUORBIS_SYSTEM_DIR", system.c_str(), 1);
  // The configuration folder has to exist inside the scratch folder before the sample file is
  // written there.
  QDir().mkpath(QString::fromStdString(system + "/" + ConfigFolder));
  // The document is built in memory, turned into XML text and saved, and the dialog is then
  // pointed at that file. The picture thus shows values that went through the configuration file,
  // not values put straight into the controls.
  ServerConfigDocument c;
  c.logPath = "/srv/quorbis/var/log";
  c.failedFolder = "/srv/quorbis/var/failed";
  c.processedFolder = "/srv/quorbis/var/processed";
  c.numOfThread = 4;
  c.sizeBoundary = 5;
  c.timeOut = 20;
  c.sourceFolder = 1;
  c.watchFolders = {
      {"0", "/srv/quorbis/var/watch/in", "/srv/quorbis/var/watch/out", "/srv/quorbis/tickets/letter.tikd", "", "", ""},
      {"1", "/srv/quorbis/var/watch/invoices", "/srv/quorbis/var/watch/invoices-pdf", "",
       "/srv/quorbis/tickets/ten-pages.tikl", "", ""}};
  c.email.check = 1;
  c.email.inFolder = "/srv/quorbis/var/mail/in";
  c.email.outFolder = "/srv/quorbis/var/mail/out";
  c.email.smtpServer = "smtp.example.com";
  c.email.smtpUser = "quorbis";
  c.email.smtpPassword = "sample";
  c.email.smtpReturnAddress = "quorbis@example.com";
  c.email.smtpSubject = "Your converted documents";
  ServerConfigAccount account;
  account.domain = "pop.example.com";
  account.user = "convert";
  account.password = "sample";
  account.port = "110";
  account.convTicket = "/srv/quorbis/tickets/letter.tikd";
  c.email.accounts.push_back(account);
  std::string text;
  // Both functions report failure by a result that counts as true. The text is written only if it
  // could be built, and a failure of either ends this screen before a dialog exists.
  if (BuildServerConfigXml(c, text) || SaveServerConfigText(ConfigFilePath(system, "sample"), text)) return false;
  CConfigDlg dialog;
  // The dialog is told which file to use before InitDialog, so the name is known by the time its
  // controls are set up.
  dialog.SetConfigFile(system, "sample");
  dialog.InitDialog();
  // Tabs count from 0: the entries in kScreens use 0 for the watch folder page and 1 for the email
  // page. If the control is not a tab widget, the dialog stays on the page it opened with.
  if (auto* tabs = dialog.ControlAs<QTabWidget>(CConfigDlg::kIdTabs)) tabs->setCurrentIndex(tab);
  dialog.show();
  const bool saved = Save(dialog, folder, name);
  ::unsetenv("QUORBIS_SYSTEM_DIR");
  return saved;
}

// A day's log as the log panes show it.
void FillLogPanes(CQuorbisDlg& dialog) {
  // Sets the text of both log panes but does not switch to either. A caller that wants the log in
  // the picture also calls ShowView, as "main-window-log" does.
  dialog.ControlAs<QPlainTextEdit>(CQuorbisDlg::kIdLogPane)
      ->setPlainText(
          "[2026-12-17 9:0:2]  : Quorbis started \n"
          "[2026-12-17 9:0:2]  : Configuration: default \n"
          "[2026-12-17 9:14:37]  : Processing: /srv/quorbis/var/watch/in/quarterly-report.docx \n"
          "[2026-12-17 9:14:51]  : Finished: /srv/quorbis/var/watch/in/quarterly-report.docx \n"
          "[2026-12-17 9:20:3]  : Error: Filename=/srv/quorbis/var/watch/in/broken.doc \n"
          "[2026-12-17 9:31:40]  : Paused \n"
          "[2026-12-17 9:32:12]  : Resumed \n"
          "[2026-12-17 9:40:0]  : Log window has been refreshed \n");
  dialog.ControlAs<QPlainTextEdit>(CQuorbisDlg::kIdErrorLogPane)
      ->setPlainText(
          "[2026-12-17 9:20:3]  : Cannot open the document    FileName=/srv/quorbis/var/watch/in/broken.doc\n");
}

// A few jobs waiting in each queue.
void FillQueues() {
  // The queues are globals, so the jobs added here stay in them after the screen is taken. Calling
  // this a second time would try to add the same keys again.
  const struct {
    CJobQueue* queue;
    std::uint32_t key;
    const char* path;
  } jobs[] = {{&g_largeQueue, 10, "/srv/quorbis/var/watch/in/annual-report-2026.pdf"},
              {&g_smallQueue, 11, "/srv/quorbis/var/watch/invoices/invoice-20261217-0043.pdf"},
              {&g_smallQueue, 12, "/srv/quorbis/var/watch/invoices/invoice-20261217-0044.pdf"},
              {&g_creatorQueue, 13, "/srv/quorbis/var/watch/in/contract-draft.docx"},
              {&g_creatorQueue, 14, "/srv/quorbis/var/email/in/price-list.xlsx"}};
  // The lock is held over the whole loop, so other code that takes it sees either none of the
  // sample jobs or all those that were added.
  std::lock_guard lock(g_csQueues);
  for (const auto& job : jobs) {
    // Only the path is filled in; the other fields keep their initial values. Ownership of the
    // record moves to the call that adds it.
    auto record = std::make_unique<_JOB_RECORD>();
    record->file_path = job.path;
    (void)job.queue->Add(job.key, std::move(record));
  }
}

// Every page of the "PDF Options" sheet, the watermark editor, the "File
// Exists" question and both steps of the security wizard, with sample values.
bool SavePdfSettingsWindows(const QString& folder) {
  // These library windows are modal and open inside the calls below, so they cannot be shown and
  // saved like the others. A script is registered for each template id first; it receives the open
  // dialog, saves it and ends it, which lets the call return. The initialisers come before the
  // sample values, since running them later could overwrite the samples.
  InitializeCommonGlobals();
  InitializePDFOptions();
  g_pdfDocInfo.Title = "Quarterly report";
  g_pdfDocInfo.Author = "Ann Example";
  g_pdfSecInfo.UseSecurity = 1;
  g_pdfSecInfo.PasswdOpen = 1;
  g_pdfSecInfo.PasswdChange = 1;
  g_pdfSecInfo.Is128BIT = 1;
  g_pdfSecInfo.PasswdOpenString = "sample";
  g_pdfSecInfo.PasswdChangeString = "sample-owner";
  g_pdfOutput.PromptFilename = 1;
  g_pdfOutput.OutputPath = "/srv/quorbis/var/pdf";
  g_pdfWatermarkSettings.WatermarkID = 2;
  bool saved = true;
  // Registered before the sheet's script because the sheet's script opens the editor while it is
  // itself still running.
  pdfsettings::SetLibraryModalScript(pdfsettings::kIddWatermarkEditor, [&](platform::ui::Dialog& editor) {
    // Save stands on the left of && on purpose: it runs even when an earlier picture failed.
    // Written as "saved && Save(...)", one failure would skip all the pictures after it.
    saved = Save(editor, folder, "pdf-options-watermark-editor") && saved;
    editor.EndDialog(platform::ui::kIdCancel);
  });
  pdfsettings::SetLibraryModalScript(pdfsettings::kIddSettingsSheet, [&](platform::ui::Dialog& dialog) {
    // The cast is unchecked and relies on the dialog with this template id being a property sheet.
    auto& sheet = static_cast<platform::ui::PropertySheet&>(dialog);
    for (int i = 0; i < sheet.PageCount(); ++i) {
      sheet.SetActivePage(i);
      // The file name comes from the page title, so a page titled "Page Setup" would be saved as
      // pdf-options-page-setup.png.
      std::string name = "pdf-options-" + sheet.GetPage(i)->windowTitle().toLower().toStdString();
      // A slash left in the name would be taken as a folder separator when the path is put
      // together.
      for (char& c : name)
        if (c == '/' || c == ' ') c = '-';
      saved = Save(sheet, folder, name.c_str()) && saved;
    }
    sheet.SetActivePage(7);  // "Watermark", and its editor
    // The click opens the editor, whose script saves it and cancels it. The sheet is ended only
    // after that.
    sheet.GetPage(7)->ClickButton(pdfsettings::ids::kAdvanced);
    sheet.EndDialog(platform::ui::kIdCancel);
  });
  // The sheet was closed with Cancel, and 0 is the result expected for that. Any other value fails
  // the whole screen in the return statement, even if every picture was written.
  const int shown = DoPDFSettingsModalPropSheet(nullptr);
  pdfsettings::SetLibraryModalScript(pdfsettings::kIddFileExists, [&](platform::ui::Dialog& dialog) {
    saved = Save(dialog, folder, "pdf-file-exists") && saved;
    dialog.EndDialog(platform::ui::kIdCancel);
  });
  ShowConfirmationDlg(nullptr);
  pdfsettings::SetLibraryModalScript(pdfsettings::kIddSecurityWizard, [&](platform::ui::Dialog& wizard) {
    saved = Save(wizard, folder, "pdf-security-wizard-general") && saved;
    // Moves the wizard from its first step to the second, so the same window gives two pictures.
    wizard.ClickButton(kIdWizardNext);
    saved = Save(wizard, folder, "pdf-security-wizard-security") && saved;
    wizard.EndDialog(platform::ui::kIdCancel);
  });
  ShowSecurityPDFWizard(nullptr);
  // The scripts hold references to `saved` and `folder`, which end with this function. Left
  // registered, they would refer to dead variables if one of these dialogs were opened later.
  pdfsettings::ClearLibraryModalScripts();
  return saved && shown == 0;
}

// The name both selects the window to build and becomes the file name. A null window counts as
// failure; otherwise the window is owned here and destroyed after saving.
bool SaveEditorScreen(const QString& folder, const char* name) {
  const std::unique_ptr<QWidget> window = MakeEditorScreen(name);
  return window && Save(*window, folder, name);
}

// The creation ticket sheet on page `page`, started from the built-in ticket.
bool SaveTicketSheet(const QString& folder, const char* name, bool limitation, int page) {
  // Pages count from 0: the entries in kScreens run from 0, general, to 6, watermark. The value
  // returned by loading the ticket is passed on to the code that makes the pages.
  const int loaded = LoadPdfTicket("");
  PSDialog sheet;
  // The sheet gets raw pointers to pages that this container holds, so the container has to stay
  // alive until the picture is saved.
  const auto pages = MakeTicketPages(loaded, limitation, g_ticketRecords);
  for (const auto& p : pages) sheet.AddPage(p.get());
  sheet.InitDialog();
  sheet.SetActivePage(page);
  sheet.show();
  return Save(sheet, folder, name);
}

// A dialog shown as it opens.
template <class D>
bool SaveDialog(const QString& folder, const char* name, D& dialog) {
  // InitDialog runs here, so a caller sets its sample values, such as m_strMaximum, before calling
  // this function.
  dialog.InitDialog();
  dialog.show();
  return Save(dialog, folder, name);
}

// The name is used only in the message main prints on failure. The file name is chosen inside
// `take`, so an entry has to repeat it there, and one entry may write several pictures, as
// "pdf-options" does.
struct Screen {
  const char* name;
  std::function<bool(const QString& folder)> take;
};

// The entries run in this order in one process. Globals that one of them changes, such as the
// configuration name, the PDF settings and the job queues, are still changed for those after it.
const std::vector<Screen> kScreens = {
    {"splash",
     [](const QString& folder) {
       CSplashWnd splash;
       if (!splash.Create(nullptr, kIdbSplash)) return false;
       splash.SetText("Initializing......");
       return Save(splash, folder, "splash");
     }},
    {"library-splash",
     [](const QString& folder) {
       CSimpleSplashWnd splash(nullptr, kIdbLibrarySplash, "Brevane PDF");
       // The constructor has no return value, so IsWindow tells whether the splash came up.
       // Window() is dereferenced only after that check.
       if (!splash.IsWindow()) return false;
       splash.SetStatusText("Loading the PDF settings ...");
       return Save(*splash.Window(), folder, "library-splash");
     }},
    {"pdf-options", SavePdfSettingsWindows},
    {"wait-dialog",
     [](const QString& folder) {
       CWaitDlg waiting("", "Exit now");
       waiting.InitDialog();
       waiting.show();
       return Save(waiting, folder, "wait-dialog");
     }},
    {"wait-dialog-disk",
     [](const QString& folder) {
       CWaitDlg waiting("Disk space is less than 500 MB", "Cancel");
       waiting.InitDialog();
       waiting.show();
       return Save(waiting, folder, "wait-dialog-disk");
     }},
    {"main-window",
     [](const QString& folder) {
       CQuorbisDlg dialog(ServerCommandLine{});
       FillMainWindow(dialog, false);
       dialog.show();
       return Save(dialog, folder, "main-window");
     }},
    {"main-window-large",
     [](const QString& folder) {
       CQuorbisDlg dialog(ServerCommandLine{});
       FillMainWindow(dialog, true);
       dialog.show();
       // The size is changed after show(); the resulting layout and paint events are handled when
       // Save settles the window.
       dialog.resize(1400, 820);
       return Save(dialog, folder, "main-window-large");
     }},
    {"about-box",
     [](const QString& folder) {
       CAboutDlg about;
       return SaveDialog(folder, "about-box", about);
     }},
    {"config-dialog-watch", [](const QString& folder) { return SaveConfigDialog(folder, "config-dialog-watch", 0); }},
    {"config-dialog-email", [](const QString& folder) { return SaveConfigDialog(folder, "config-dialog-email", 1); }},
    {"main-window-log",
     [](const QString& folder) {
       CQuorbisDlg dialog(ServerCommandLine{});
       FillMainWindow(dialog, true);
       FillLogPanes(dialog);
       dialog.ShowView(CQuorbisDlg::kPaneLog);
       dialog.show();
       dialog.resize(1200, 700);
       return Save(dialog, folder, "main-window-log");
     }},
    {"config-list", [](const QString& folder) { return SaveEditorScreen(folder, "config-list"); }},
    {"config-scheduler", [](const QString& folder) { return SaveEditorScreen(folder, "config-scheduler"); }},
    {"file-scheduler", [](const QString& folder) { return SaveEditorScreen(folder, "file-scheduler"); }},
    {"file-scheduler-large", [](const QString& folder) { return SaveEditorScreen(folder, "file-scheduler-large"); }},
    {"email-authorization", [](const QString& folder) { return SaveEditorScreen(folder, "email-authorization"); }},
    {"email-authorization-large",
     [](const QString& folder) { return SaveEditorScreen(folder, "email-authorization-large"); }},
    {"client-registration", [](const QString& folder) { return SaveEditorScreen(folder, "client-registration"); }},
    {"jobs-queue",
     [](const QString& folder) {
       // The dialog over the main window, as the operator sees it.
       CQuorbisDlg dialog(ServerCommandLine{});
       FillMainWindow(dialog, true);
       FillLogPanes(dialog);
       dialog.show();
       dialog.resize(1200, 700);
       // The queues are filled before the jobs dialog is created and initialised, so the jobs are
       // already waiting when it sets up its list.
       FillQueues();
       CCurrentJobsDlg jobs(&dialog);
       jobs.InitDialog();
       jobs.SetRowChecked(1, true);
       jobs.show();
       // This entry puts its picture together itself instead of calling Save, so it has to settle
       // the windows on its own.
       Settle();
       QImage picture = Framed(dialog);
       // Grabbing a window does not include another top-level window above it, so the two are
       // framed separately and the dialog is painted onto the main window's picture.
       const QImage over = Framed(jobs);
       QPainter painter(&picture);
       // Centres the dialog: a picture of 602 x 429 over one of 1202 x 729 lands at (300, 150).
       painter.drawImage((picture.width() - over.width()) / 2, (picture.height() - over.height()) / 2, over);
       // Painting has to be finished before the image is saved, as the painter is still active on
       // it until then.
       painter.end();
       const QString path = QDir(folder).filePath(QStringLiteral("jobs-queue.png"));
       if (!picture.save(path)) return false;
       std::printf("%s\n", path.toLocal8Bit().constData());
       return true;
     }},
    {"ticket-options",
     [](const QString& folder) {
       Options options;
       return SaveDialog(folder, "ticket-options", options);
     }},
    {"ticket-choice",
     [](const QString& folder) {
       CLMTOptionDlg choice;
       choice.m_strCaption = "Conversion Limitations Job Ticket";
       return SaveDialog(folder, "ticket-choice", choice);
     }},
    {"ticket-max-pages",
     [](const QString& folder) {
       MaxPagesAmountDlg pages;
       pages.m_strMaximum = "25";
       return SaveDialog(folder, "ticket-max-pages", pages);
     }},
    {"creation-ticket-general", [](const QString& f) { return SaveTicketSheet(f, "creation-ticket-general", false, 0); }},
    {"creation-ticket-security",
     [](const QString& f) { return SaveTicketSheet(f, "creation-ticket-security", false, 1); }},
    {"creation-ticket-compression",
     [](const QString& f) { return SaveTicketSheet(f, "creation-ticket-compression", false, 2); }},
    {"creation-ticket-display", [](const QString& f) { return SaveTicketSheet(f, "creation-ticket-display", false, 3); }},
    {"creation-ticket-fonts", [](const QString& f) { return SaveTicketSheet(f, "creation-ticket-fonts", false, 4); }},
    {"creation-ticket-page-setup",
     [](const QString& f) { return SaveTicketSheet(f, "creation-ticket-page-setup", false, 5); }},
    {"creation-ticket-watermark",
     [](const QString& f) { return SaveTicketSheet(f, "creation-ticket-watermark", false, 6); }},
    {"creation-limit-security", [](const QString& f) { return SaveTicketSheet(f, "creation-limit-security", true, 1); }},
    {"watermark-controls",
     [](const QString& folder) {
       CWaterMarkControlDlg dialog;
       _PDF_WATERMARK_ITEM entry;
       entry.TextValue.FontSize = 48;
       entry.TextValue.FontColor = 0x0000C0;
       entry.TextValue.Angle = 45;
       entry.TextValue.nFont = 5;
       // The entry is passed by address and stays alive until SaveDialog has returned.
       dialog.SetStart("Confidential", &entry);
       return SaveDialog(folder, "watermark-controls", dialog);
     }},
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Windows open and close one after another here. By default Qt would ask the application to quit
  // when the last visible one closes, which happens between screens.
  QApplication::setQuitOnLastWindowClosed(false);
  // Without an argument the pictures go to build/screens below the current directory.
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screens");
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "screens: cannot make %s\n", folder.toLocal8Bit().constData());
    return 1;
  }
  // A failed screen is counted and the rest are still taken. The exit code is 1 if at least one
  // failed.
  int failed = 0;
  for (const Screen& screen : kScreens) {
    if (!screen.take(folder)) {
      std::fprintf(stderr, "screens: %s failed\n", screen.name);
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}
