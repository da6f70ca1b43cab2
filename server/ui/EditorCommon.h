#pragma once
// What the configuration-list, scheduler and sender-list windows share: their
// message boxes and their report lists.

#include <QStandardItemModel>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"

class QTableView;

// A box with an OK button, captioned "Tarnwell Quorbis Message".
void TellOperator(const std::string& text);
// A Yes/No question with a warning icon, captioned "Warning"; true for Yes.
bool AskOperatorWarning(const std::string& text);

// Binds `model` to list view `id` of `dialog` with the columns `titles` of
// `widths` pixels: full-row single selection with grid lines.
QTableView* SetUpReportList(platform::ui::Dialog& dialog, int id, QStandardItemModel& model,
                            const std::vector<std::string>& titles, const std::vector<int>& widths);
// The selected row of `view`, -1 when none.
int SelectedReportRow(const QTableView* view);
// Selects row `row` of `view` (-1 clears the selection).
void SelectReportRow(QTableView* view, int row);
