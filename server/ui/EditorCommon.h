#pragma once
// What the configuration-list, scheduler and sender-list windows share: their
// message boxes and their report lists.

#include <QStandardItemModel>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/DlgLayout.h"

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

// How the editors' controls follow a resize: edges that keep their distance
// to the client area's edges.
namespace editor_layout {
inline constexpr LAYOUT_EDGE_RULE kLeft{kLayoutOffset, 0, kEdgeLeft};
inline constexpr LAYOUT_EDGE_RULE kTop{kLayoutOffset, 0, kEdgeTop};
inline constexpr LAYOUT_EDGE_RULE kRight{kLayoutOffset, 0, kEdgeRight};
inline constexpr LAYOUT_EDGE_RULE kBottom{kLayoutOffset, 0, kEdgeBottom};
// Follows the right edge / the bottom right corner / the bottom left corner.
constexpr LAYOUT_CONTROL_RULE RightColumn(int id) { return {id, kRight, kTop, kKeepWidth, kKeepHeight}; }
constexpr LAYOUT_CONTROL_RULE BottomRight(int id) { return {id, kRight, kBottom, kKeepWidth, kKeepHeight}; }
constexpr LAYOUT_CONTROL_RULE BottomLeft(int id) { return {id, kLeft, kBottom, kKeepWidth, kKeepHeight}; }
// Grows with the width / with the width and the height.
constexpr LAYOUT_CONTROL_RULE Wide(int id) { return {id, kLeft, kTop, kRight, kKeepHeight}; }
constexpr LAYOUT_CONTROL_RULE Fill(int id) { return {id, kLeft, kTop, kRight, kBottom}; }
}  // namespace editor_layout
