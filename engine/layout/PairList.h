#pragma once

// A sorted list of whole-point positions with counts and extents: the rows of
// a page (by baseline) and the column edges of a row group. Nodes at one
// position merge as they are added; Merge joins nodes closer than a tolerance.

#include <cstdint>
#include <vector>

struct S_PairNode {
  int position = 0;
  int count = 0;
  int from = 0;      // rows: leftmost x; column lists: topmost y
  int to = 0;        // rows: rightmost x; column lists: lowest y
  uint8_t flag = 0;  // rows: plain row; column lists: a number was added
  uint8_t demoted = 0;
  uint8_t breakAfter = 0;
  int group = -1;
  int widthSum = 0;
  double coverage = 0.0;  // widthSum / (to - from)
  double fontSize = 0.0;  // running mean
  int fontId = 0;         // 0 when the ids added differ
};

class CPairList {
 public:
  explicit CPairList(bool ascending = true) { Init(ascending); }

  void Init(bool ascending);
  void Add(int position, int count, int width, int from, int to, int flag, double fontSize, int fontId);
  void AddAll(const CPairList& other);
  void Merge(int tolerance);
  // The node at position, else the nearer neighbour (the earlier on a tie);
  // null for an empty list.
  [[nodiscard]] S_PairNode* Find(int position);
  [[nodiscard]] int NearestIndex(int position, bool onlyFlagged) const;
  [[nodiscard]] int PositionAt(int index) const;
  [[nodiscard]] int MaxCountInGroup(int group) const;
  void Free();

  // The row passes (flag = plain row).
  void BridgeTableRows(int pass);
  void PromoteIsolatedRows(int pass);
  void DemoteSparseGroups();
  void BreakGroups();
  [[nodiscard]] int NumberGroups();
  int ComputeGroups();

  [[nodiscard]] std::vector<S_PairNode>& Nodes() { return m_nodes; }
  [[nodiscard]] const std::vector<S_PairNode>& Nodes() const { return m_nodes; }
  [[nodiscard]] int Count() const { return static_cast<int>(m_nodes.size()); }
  [[nodiscard]] bool Ascending() const { return m_ascending; }
  [[nodiscard]] int FirstInserted() const { return m_firstInserted; }
  [[nodiscard]] int LastInserted() const { return m_lastInserted; }
  [[nodiscard]] int Largest() const { return m_largest; }
  [[nodiscard]] int Smallest() const { return m_smallest; }

 private:
  static void Absorb(S_PairNode& into, const S_PairNode& other);
  [[nodiscard]] int Distance(const S_PairNode& a, const S_PairNode& b) const;

  std::vector<S_PairNode> m_nodes;  // in list order
  bool m_ascending = true;
  bool m_any = false;
  int m_firstInserted = 0;
  int m_lastInserted = 0;
  int m_largest = 0;
  int m_smallest = 0;
};

// NearestIndex of one list asked many times while the list stays as it is:
// the positions, and those of the flagged nodes, are copied apart once so
// each question is two bisections, however few nodes are flagged. Answers
// as CPairList::NearestIndex does, ties included.
class CNearestIndex {
 public:
  explicit CNearestIndex(const CPairList& list);
  [[nodiscard]] int operator()(int position, bool onlyFlagged) const;

 private:
  // The index of the node among `indices` (positions in list order) nearest
  // to position, the earlier on a tie; -1 when there is none.
  [[nodiscard]] int Nearest(const std::vector<int>& positions, const std::vector<int>* indices, int position) const;

  bool m_ascending = true;
  std::vector<int> m_positions;         // every node's, in list order
  std::vector<int> m_flaggedPositions;  // the flagged nodes', in list order
  std::vector<int> m_flaggedIndices;    // their indices in the list
};

// The left edges, centres and right edges of one row group's items.
struct CPairListSet {
  CPairListSet() = default;
  void Free() {
    left.Free();
    centre.Free();
    right.Free();
  }
  CPairList left{true};
  CPairList centre{true};
  CPairList right{true};
  uint8_t textGroup = 0;
};

// Set while the word layout lays out flowing text.
extern int g_bFlowingLayout;
