#pragma once
// The creation ticket editor: the "Tickets Setting" sheet (PSDialog) with its
// seven pages, the ticket it starts from (LoadPdfTicket) and the ticket it
// writes (EditPdfTicket).
//
// The sheet reads and writes tickets through the server's own ticket code:
// LoadPdfTicket reads with the limitation ticket reader (the same section
// readers the ticket thread uses), EditPdfTicket writes with the one creation
// ticket writer (TicketDocuments.h). A ticket the editor writes is therefore
// read by the server as the operator saw it.

#include <memory>
#include <string>
#include <vector>

#include <optional>

#include "platform/ui/PropertySheet.h"
#include "server/core/tickets/JobPdfSettings.h"

// The records LoadPdfTicket fills, one per section; a section the ticket held
// (marked to be used) is marked present.
extern JobPdfSettings g_ticketRecords;

// Clears g_ticketRecords and loads the ticket at `path`, or the built-in
// template when no file can be read there (an empty path, a missing file).
// A read-only ticket is read like any other. 1 when a document was parsed,
// 0 when the text is not a ticket (the records then stay cleared).
int LoadPdfTicket(const std::string& path);

// Runs the sheet for a default ticket (`limitation` false, ".tikd") or a
// limitation ticket (".tikl"), starting from the ticket at `ticketPath` ("":
// the template), asks where to save it and writes it. The written file's
// path, or "" when the operator cancelled or the file could not be written
// (the operator is told).
std::string EditPdfTicket(bool limitation, const std::string& ticketPath, QWidget* parent = nullptr);

class CTicketPage;

// The seven pages in sheet order, started from `records` (LoadPdfTicket's
// result `loadResult`), preset "Set by User" for a limitation ticket.
std::vector<std::unique_ptr<CTicketPage>> MakeTicketPages(int loadResult, bool limitation,
                                                          const JobPdfSettings& records);

// The sheet itself: no Apply button, and every page activated once before
// the first is shown, so every page's values are taken on OK.
class PSDialog : public platform::ui::PropertySheet {
 public:
  static constexpr int kTemplateId = 5115;
  explicit PSDialog(QWidget* parent = nullptr);
};

// The four kinds of ticket field, with the caption each field's choice shows.
enum class TicketKind { kConversion, kConversionLimit, kCreation, kCreationLimit };

// "Create New Job Ticket" or "Select Job Ticket From Disk" for one ticket
// field: the new or chosen ticket's path, or nothing when the operator
// cancelled at any step (the field then keeps its value). `caption` is the
// choice dialog's caption; `folder` where the open dialog starts.
std::optional<std::string> ChooseTicket(QWidget* parent, TicketKind kind, const std::string& caption,
                                        const std::string& folder = "");
