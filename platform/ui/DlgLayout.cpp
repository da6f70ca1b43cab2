/*
 * Keeps a dialog's controls anchored by measuring each edge against a snapshot of the starting
 * geometry. Init takes the snapshot once the controls exist. Layout then computes the rows in
 * table order, so that a row can build on the new rectangles of rows before it, and Apply
 * collapses overlaps and moves the widgets. Because distances come from the snapshot and not from
 * the last pass, rounding does not build up over repeated resizes.
 */
#include "platform/ui/DlgLayout.h"

#include <algorithm>

#include "platform/ui/Dialog.h"

int GetRectEdge(int edge, const LayoutRect& rect) {
  switch (edge) {
    case kEdgeLeft:
      return rect.left;
    case kEdgeTop:
      return rect.top;
    case kEdgeRight:
      return rect.right;
    case kEdgeBottom:
      return rect.bottom;
    case kEdgeHCenter:
      return (rect.left + rect.right) / 2;
    case kEdgeVCenter:
      return (rect.top + rect.bottom) / 2;
    default:
      return 0;
  }
}

int GetRectExtent(int edge, const LayoutRect& rect) {
  switch (edge) {
    case kEdgeTop:
    case kEdgeBottom:
    case kEdgeVCenter:
      return rect.bottom - rect.top;
    case kEdgeLeft:
    case kEdgeRight:
    case kEdgeHCenter:
      return rect.right - rect.left;
    default:
      return 0;
  }
}

// The strict comparisons let rectangles that only touch count as apart: a right edge of 50 against
// a left edge of 50 gives 50 < 50, false.
bool LayoutRectsIntersect(const LayoutRect& a, const LayoutRect& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

bool CDlgLayout::Init(platform::ui::Dialog* dialog, const LayoutRect* rect, const LAYOUT_CONTROL_RULE* table,
                      std::size_t count) {
  // Set first, because GetControlRect reads dialog_ and gives empty rectangles without it.
  dialog_ = dialog;
  new_.clear();
  computed_ = 0;
  startClient_ = rect ? *rect : GetControlRect(0);
  start_.assign(count, StartEntry{});
  for (std::size_t i = 0; i < count; ++i) start_[i] = StartEntry{GetControlRect(table[i].id), &table[i]};
  return true;
}

LayoutRect CDlgLayout::GetControlRect(int id) const {
  if (!dialog_) return {};
  if (id == 0) return {0, 0, dialog_->width(), dialog_->height()};
  const QWidget* control = dialog_->Control(id);
  if (!control) return {};
  const QRect g = control->geometry();
  return {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}

LayoutRect CDlgLayout::GetStartRect(int id) const {
  if (id == 0) return startClient_;
  for (const StartEntry& entry : start_)
    if (entry.rule->id == id) return entry.rect;
  return startClient_;
}

LayoutRect CDlgLayout::GetNewRect(int id) const {
  if (id == 0) return GetControlRect(0);
  // Entries from computed_ onward still hold the previous pass, so the search stops before them.
  for (std::size_t i = 0; i < computed_; ++i)
    if (new_[i].id == id) return new_[i].rect;
  // Not computed yet in this pass: taken as not moved.
  return GetStartRect(id);
}

int CDlgLayout::ComputeEdge(int edge, const StartEntry& start, const LAYOUT_EDGE_RULE& rule,
                            const LayoutRect& sofar) const {
  const int b = GetRectEdge(edge, start.rect);
  switch (rule.kind) {
    case kLayoutOffset: {
      const LayoutRect r0 = GetStartRect(rule.reference);
      const LayoutRect r1 = GetNewRect(rule.reference);
      // With the client's right edge as reference, a left edge at 300 in a client 400 wide goes to
      // 500 + 300 - 400 = 400 when the client grows to 500.
      return GetRectEdge(rule.referenceEdge, r1) + b - GetRectEdge(rule.referenceEdge, r0);
    }
    case kLayoutProportional: {
      const LayoutRect r0 = GetStartRect(rule.reference);
      const LayoutRect r1 = GetNewRect(rule.reference);
      // The extent follows the axis of the edge being placed, not referenceEdge. An edge 100 from
      // the client's left goes to 100 * 600 / 400 = 150 when the width grows from 400 to 600. An
      // empty start extent counts as 1 to avoid a division by zero.
      int d = GetRectExtent(edge, r0);
      if (d <= 0) d = 1;
      const long long scaled =
          static_cast<long long>(b - GetRectEdge(rule.referenceEdge, r0)) * GetRectExtent(edge, r1) / d;
      return GetRectEdge(rule.referenceEdge, r1) + static_cast<int>(scaled);
    }
    case kLayoutKeepWidth:
      return sofar.left + (start.rect.right - start.rect.left);
    case kLayoutKeepHeight:
      return sofar.top + (start.rect.bottom - start.rect.top);
    default:
      return 0;
  }
}

void CDlgLayout::ComputeControl(std::size_t row) {
  const StartEntry& start = start_[row];
  NewEntry& entry = new_[row];
  computed_ = row + 1;
  entry.id = start.rule->id;
  LayoutRect r;
  // Left and top come first because the keep-width and keep-height rules read them from r.
  r.left = ComputeEdge(kEdgeLeft, start, start.rule->left, r);
  r.top = ComputeEdge(kEdgeTop, start, start.rule->top, r);
  r.right = ComputeEdge(kEdgeRight, start, start.rule->right, r);
  r.bottom = ComputeEdge(kEdgeBottom, start, start.rule->bottom, r);
  entry.rect = r;
  const QWidget* control = dialog_->Control(entry.id);
  // Rows marked clipSiblings, like hidden ones, neither collapse nor make others collapse, but
  // Apply still moves them.
  entry.visible = control && !control->isHidden() && !control->property("clipSiblings").toBool();
  entry.collapsed = false;
}

void CDlgLayout::Apply() {
  for (std::size_t i = 0; i < new_.size(); ++i) {
    NewEntry& entry = new_[i];
    if (entry.visible && !entry.collapsed) {
      // A collapsed earlier row already has an empty rectangle here, so it no longer blocks later
      // rows.
      for (std::size_t j = 0; j < i; ++j) {
        if (new_[j].visible && LayoutRectsIntersect(entry.rect, new_[j].rect)) {
          entry.collapsed = true;
          break;
        }
      }
    }
    if (entry.collapsed) entry.rect = {};
    if (QWidget* control = dialog_->Control(entry.id))
      control->setGeometry(entry.rect.left, entry.rect.top, entry.rect.right - entry.rect.left,
                           entry.rect.bottom - entry.rect.top);
  }
}

void CDlgLayout::Layout() {
  if (!dialog_) return;
  if (new_.size() != start_.size()) new_.assign(start_.size(), NewEntry{});
  computed_ = 0;
  for (std::size_t i = 0; i < start_.size(); ++i) ComputeControl(i);
  // Runs after every row is computed, so a row that collapses still anchors later rows by its full
  // rectangle.
  Apply();
}

LayoutRect CDlgLayout::NewRect(int id) const {
  for (const NewEntry& entry : new_)
    if (entry.id == id) return entry.rect;
  return {};
}

bool CDlgLayout::IsCollapsed(int id) const {
  for (const NewEntry& entry : new_)
    if (entry.id == id) return entry.collapsed;
  return false;
}
