#pragma once
// Anchoring of a dialog's controls when the dialog is resized. Each managed
// control has a rule per edge (left, top, right, bottom) that places the edge
// relative to an edge of the client area or of a control in an earlier row:
// keeping its start distance (offset), scaling the distance with the
// reference's size (proportional), or keeping the control's start width or
// height. Controls that would overlap an earlier row after the pass are
// collapsed (empty rectangle) until the dialog is large enough again.
//
//   static const LAYOUT_CONTROL_RULE kRules[] = {
//       // id    left                   top                    right              bottom
//       {1001, {kLayoutOffset, 0, kEdgeRight}, {kLayoutOffset, 0, kEdgeTop}, kKeepWidth, kKeepHeight},
//       {1007, {kLayoutOffset, 0, kEdgeLeft}, {kLayoutOffset, 1001, kEdgeTop},
//              {kLayoutOffset, 0, kEdgeRight}, {kLayoutOffset, 0, kEdgeBottom}},
//   };
//   m_layout.Init(this, nullptr, kRules, std::size(kRules));   // after the controls exist
//   void OnSize(int, int) override { m_layout.Layout(); }
//
// Geometry is the toolkit's, in client pixels; arithmetic is the integer
// arithmetic of the rules (divisions truncate toward zero).

#include <cstddef>
#include <vector>

namespace platform::ui {
class Dialog;
}

// Rule kinds; any other kind puts the edge at coordinate 0.
inline constexpr int kLayoutOffset = 1;
inline constexpr int kLayoutProportional = 2;
inline constexpr int kLayoutKeepWidth = 3;
inline constexpr int kLayoutKeepHeight = 4;

// Edge codes.
inline constexpr int kEdgeLeft = 1;
inline constexpr int kEdgeTop = 2;
inline constexpr int kEdgeRight = 3;
inline constexpr int kEdgeBottom = 4;
inline constexpr int kEdgeHCenter = 5;
inline constexpr int kEdgeVCenter = 6;

struct LAYOUT_EDGE_RULE {
  int kind;
  int reference;      // control id of an earlier row; 0 the client area
  int referenceEdge;  // edge code of the reference
};

inline constexpr LAYOUT_EDGE_RULE kKeepWidth{kLayoutKeepWidth, 0, kEdgeRight};
inline constexpr LAYOUT_EDGE_RULE kKeepHeight{kLayoutKeepHeight, 0, kEdgeBottom};
// An edge that keeps its start distance to the same edge of the client area.
inline constexpr LAYOUT_EDGE_RULE kFromClientLeft{kLayoutOffset, 0, kEdgeLeft};
inline constexpr LAYOUT_EDGE_RULE kFromClientTop{kLayoutOffset, 0, kEdgeTop};
inline constexpr LAYOUT_EDGE_RULE kFromClientRight{kLayoutOffset, 0, kEdgeRight};
inline constexpr LAYOUT_EDGE_RULE kFromClientBottom{kLayoutOffset, 0, kEdgeBottom};

struct LAYOUT_CONTROL_RULE {
  int id;
  LAYOUT_EDGE_RULE left;
  LAYOUT_EDGE_RULE top;
  LAYOUT_EDGE_RULE right;
  LAYOUT_EDGE_RULE bottom;
};

// A rectangle as the rules see it: edges, right and bottom exclusive.
struct LayoutRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const LayoutRect&) const = default;
};

// Edge value for codes 1 to 6, else 0.
int GetRectEdge(int edge, const LayoutRect& rect);
// Height for codes 2, 4, 6, width for 1, 3, 5, else 0.
int GetRectExtent(int edge, const LayoutRect& rect);
// True when both are non-empty and share area.
bool LayoutRectsIntersect(const LayoutRect& a, const LayoutRect& b);

class CDlgLayout {
 public:
  // Takes the start client rectangle from `rect` (or the dialog's client
  // area when null) and each row's control rectangle as it is now. The table
  // must outlive the object. Always true.
  bool Init(platform::ui::Dialog* dialog, const LayoutRect* rect, const LAYOUT_CONTROL_RULE* table, std::size_t count);
  // The resize pass: computes every row's new rectangle and moves the controls.
  void Layout();

  // After a pass: the rectangle given to row `id` and whether it collapsed.
  [[nodiscard]] LayoutRect NewRect(int id) const;
  [[nodiscard]] bool IsCollapsed(int id) const;

  // A reference to an id that is not an earlier row is taken as not moved:
  // a later row by its start rectangle, an id of no row by the start client
  // area. The edge then stays where it started.

 private:
  struct StartEntry {
    LayoutRect rect;
    const LAYOUT_CONTROL_RULE* rule;
  };
  struct NewEntry {
    int id = 0;
    LayoutRect rect;
    bool visible = false;
    bool collapsed = false;
  };

  void ComputeControl(std::size_t row);
  int ComputeEdge(int edge, const StartEntry& start, const LAYOUT_EDGE_RULE& rule, const LayoutRect& sofar) const;
  void Apply();
  [[nodiscard]] LayoutRect GetControlRect(int id) const;
  [[nodiscard]] LayoutRect GetStartRect(int id) const;
  [[nodiscard]] LayoutRect GetNewRect(int id) const;

  platform::ui::Dialog* dialog_ = nullptr;
  LayoutRect startClient_;
  std::vector<StartEntry> start_;
  std::vector<NewEntry> new_;
  std::size_t computed_ = 0;
};
