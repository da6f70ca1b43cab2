/*
 * Runs the creation ticket sheet from its starting ticket to the saved file, and lets a ticket
 * field make a new ticket or pick one from disk. EditPdfTicket loads a ticket into the shared
 * g_ticketRecords, builds the pages from those records and, after OK, has the pages put their
 * sections into a fresh set of records that becomes the ticket text. The load must come before the
 * pages are made, because they take the load result and their starting values at construction.
 * ChooseTicket sends the creation kinds through that editor and the conversion kinds through
 * dialogs of their own.
 */
#include "server/ui/CreationTicket.h"

#include <memory>

#include "platform/base/MessageBox.h"
#include "platform/files/FileMove.h"
#include "platform/ui/Pickers.h"
#include "server/core/tickets/CreationLimits.h"
#include "server/core/tickets/TicketDocuments.h"
#include "server/ui/CreationTicketPages.h"
#include "server/ui/TicketDlgs.h"

JobPdfSettings g_ticketRecords;

namespace {

// A ticket is a few kilobytes; a file near this size is not one.
constexpr std::size_t kTicketMax = 4u << 20;

}  // namespace

// Parsing goes into a local that replaces the cleared global only on success, so a failed parse
// cannot leave half a ticket in g_ticketRecords.
int LoadPdfTicket(const std::string& path) {
  g_ticketRecords = JobPdfSettings{};
  std::string text;
  // Read access is all a ticket needs: a read-only ticket opens as well.
  if (path.empty() || platform::ReadRegularFile(path, text, kTicketMax)) text = DefaultCreationTicketTemplate();
  // The text ends at its first NUL byte; without one, find gives npos and min keeps the full
  // length.
  text.resize(std::min(text.size(), text.find('\0')));
  JobPdfSettings read;
  std::string why;
  if (!ReadCreationLimitText(text, read, why)) return 0;
  g_ticketRecords = read;
  return 1;
}

PSDialog::PSDialog(QWidget* parent)
    : platform::ui::PropertySheet(kTemplateId, "Tickets Setting", {.applyButton = false, .activateAllPages = true},
                                  parent) {}

std::vector<std::unique_ptr<CTicketPage>> MakeTicketPages(int loaded, bool limitation,
                                                          const JobPdfSettings& records) {
  std::vector<std::unique_ptr<CTicketPage>> pages;
  pages.push_back(std::make_unique<CPDFGeneral>(loaded, limitation, records));
  pages.push_back(std::make_unique<CPDFSecurity>(loaded, limitation, records));
  pages.push_back(std::make_unique<CPDFCompression>(loaded, limitation, records));
  pages.push_back(std::make_unique<CPDFDisplay>(loaded, limitation, records));
  pages.push_back(std::make_unique<CPDFFontsColors>(loaded, limitation, records));
  pages.push_back(std::make_unique<CPDFPageSetup>(loaded, limitation, records));
  pages.push_back(std::make_unique<CPDFWaterMark>(loaded, limitation, records));
  return pages;
}

std::string EditPdfTicket(bool limitation, const std::string& ticketPath, QWidget* parent) {
  PSDialog sheet(parent);
  const int loaded = LoadPdfTicket(ticketPath);
  const std::vector<std::unique_ptr<CTicketPage>> pages = MakeTicketPages(loaded, limitation, g_ticketRecords);
  for (const auto& page : pages) sheet.AddPage(page.get());
  if (sheet.DoModal() != platform::ui::kIdOk) return {};

  // Starts empty rather than from g_ticketRecords, so only sections a page adds below can reach
  // the file; a section left to the user stays out of a limitation ticket.
  JobPdfSettings sections;
  for (const auto& page : pages) {
    page->StoreValues({kTicketValueName});
    page->CollectSections(kTicketValueName, sections);
  }
  const std::string text =
      BuildCreationTicketText(sections, limitation ? std::nullopt : std::optional<std::string>("%FilePath%"));

  const std::optional<std::string> chosen =
      platform::ui::ChooseSaveFile(&sheet, "", "", "", limitation ? kLimitTicketFilter : kDefaultTicketFilter);
  // The sheet has already closed, so cancelling the save box drops the edits.
  if (!chosen) return {};
  const std::string path = CreationTicketSavePath(*chosen, limitation);
  // The ticket may hold the PDF's passwords.
  if (WriteTicketFile(path, text, 0600)) {
    platform::ShowMessageBox(kCannotSaveTicket, kTicketMessageCaption, platform::kMbOk);
    return {};
  }
  return path;
}

// ---- one ticket field

std::optional<std::string> ChooseTicket(QWidget* parent, TicketKind kind, const std::string& caption,
                                        const std::string& folder) {
  CLMTOptionDlg choice(parent);
  choice.m_strCaption = caption;
  if (choice.DoModal() != platform::ui::kIdOk) return std::nullopt;
  // Decides both the file filter of the open dialog and the kind of ticket EditPdfTicket writes.
  const bool limitation = kind == TicketKind::kConversionLimit || kind == TicketKind::kCreationLimit;
  if (choice.m_nChoice == 1)
    return platform::ui::ChooseOpenFile(parent, "", folder, limitation ? kLimitTicketFilter : kDefaultTicketFilter);
  switch (kind) {
    case TicketKind::kConversion: {
      Options options(parent);
      if (options.DoModal() != platform::ui::kIdOk) return std::nullopt;
      // The dialog's result is taken from g_lastTicketPath, which is read only after OK.
      return g_lastTicketPath;
    }
    case TicketKind::kConversionLimit: {
      MaxPagesAmountDlg pages(parent);
      if (pages.DoModal() != platform::ui::kIdOk) return std::nullopt;
      return g_lastTicketPath;
    }
    case TicketKind::kCreation:
    case TicketKind::kCreationLimit: {
      const std::string path = EditPdfTicket(limitation, "", parent);
      if (path.empty()) return std::nullopt;
      return path;
    }
  }
  return std::nullopt;
}
