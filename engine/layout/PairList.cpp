/*
 * Keeps measured spans in a list sorted by position, one node per distinct position, and turns
 * such a list of page rows into numbered groups. Add folds equal positions together, Merge then
 * joins near neighbours, and lookups find the nearest node by bisection, which relies on that
 * order. The row passes read and rewrite each node's flag, where non-zero means a plain row and
 * zero a tabular one. They also depend on the group numbers of the latest ComputeGroups, so it has
 * to run again after a pass changes flags.
 */
#include "engine/layout/PairList.h"

#include "engine/settings/ConversionSettings.h"

#include <algorithm>
#include <array>
#include <cstdlib>

// Non-zero makes BreakGroups end a group wherever the next row starts more than 50 further right.
int g_bFlowingLayout = 0;

namespace {

// Share of the span filled by the summed widths: items at 0 to 40 and 60 to 100 give 80 / 100 =
// 0.8. Overlapping items can push it above 1, and an empty span gives 0.
double CoverageOf(const S_PairNode& node) {
  const int span = node.to - node.from;
  return span != 0 ? static_cast<double>(node.widthSum) / span : 0.0;
}

}  // namespace

void CPairList::Init(bool ascending) {
  m_nodes.clear();
  m_ascending = ascending;
  m_any = false;
  m_firstInserted = m_lastInserted = m_largest = m_smallest = 0;
}

// The sort direction survives, so the list can be filled again without Init.
void CPairList::Free() {
  m_nodes.clear();
  m_nodes.shrink_to_fit();
  m_any = false;
}

// Leaves the position to the caller. The font size is the mean of the two nodes, not weighted by
// count, so 10, 10 and 16 absorbed in turn give 13. A font id of 0 stands for mixed fonts and
// stays 0 through later absorptions.
void CPairList::Absorb(S_PairNode& into, const S_PairNode& other) {
  into.count += other.count;
  into.widthSum += other.widthSum;
  into.from = std::min(into.from, other.from);
  into.to = std::max(into.to, other.to);
  into.flag |= other.flag;
  into.fontSize = (into.fontSize + other.fontSize) / 2;
  if (into.fontId != other.fontId) {
    into.fontId = 0;
  }
  into.coverage = CoverageOf(into);
}

void CPairList::Add(int position, int count, int width, int from, int to, int flag, double fontSize, int fontId) {
  S_PairNode node;
  node.position = position;
  node.count = count;
  node.widthSum = width;
  node.from = from;
  node.to = to;
  node.flag = static_cast<uint8_t>(flag != 0);
  node.fontSize = fontSize;
  node.fontId = fontId;
  node.coverage = CoverageOf(node);
  // The first position seeds the extremes, so the zeros set by Init never count as positions.
  // Merge leaves the extremes alone: they describe what was added.
  if (!m_any) {
    m_any = true;
    m_firstInserted = m_largest = m_smallest = position;
  }
  m_lastInserted = position;
  m_largest = std::max(m_largest, position);
  m_smallest = std::min(m_smallest, position);
  auto before = [this](int a, int b) { return m_ascending ? a < b : a > b; };
  auto at = std::lower_bound(m_nodes.begin(), m_nodes.end(), position,
                             [&](const S_PairNode& n, int p) { return before(n.position, p); });
  // Folding equal positions here keeps positions distinct, which the lookups rely on.
  if (at != m_nodes.end() && at->position == position) {
    Absorb(*at, node);
    return;
  }
  m_nodes.insert(at, node);
}

void CPairList::AddAll(const CPairList& other) {
  for (const S_PairNode& n : other.m_nodes) {
    Add(n.position, n.count, n.widthSum, n.from, n.to, n.flag, n.fontSize, n.fontId);
  }
}

int CPairList::Distance(const S_PairNode& a, const S_PairNode& b) const { return std::abs(b.position - a.position); }

void CPairList::Merge(int tolerance) {
  // Compacts in place: `kept` is the node the following ones merge into,
  // so a long run of merges moves no node more than once.
  if (m_nodes.empty()) {
    return;
  }
  size_t kept = 0;
  for (size_t k = 1; k < m_nodes.size(); ++k) {
    // Distances are measured from the running mean, not from the last node merged. With tolerance
    // 3 and single items at 100, 102 and 104, the first two become 101, and 104 then lies exactly
    // 3 away and stays separate.
    S_PairNode& a = m_nodes[kept];
    const S_PairNode& b = m_nodes[k];
    int limit = tolerance;
    bool equalMerges = false;
    // Small type replaces the caller's tolerance, which can raise it as well as lower it. If
    // either node spans less than 20, a distance equal to the limit merges too.
    if (g_bWordStandMode != 0) {
      if (a.fontSize < 7 && b.fontSize < 7) {
        limit = 3;
      } else if (a.fontSize < 9 && b.fontSize < 9) {
        limit = 4;
      }
      equalMerges = a.to - a.from < 20 || b.to - b.from < 20;
    }
    const int d = Distance(a, b);
    if (d < limit || (equalMerges && d == limit)) {
      // The weighted mean must be taken before Absorb, which adds b's count to a's. Skipping a
      // zero count avoids dividing by zero when both are zero.
      if (b.count != 0) {
        const int64_t sum = int64_t{a.position} * a.count + int64_t{b.position} * b.count;
        a.position = static_cast<int>(sum / (int64_t{a.count} + b.count));
      }
      Absorb(a, b);
      continue;
    }
    ++kept;
    if (kept != k) {
      m_nodes[kept] = m_nodes[k];
    }
  }
  m_nodes.resize(kept + 1);
}

// Answers the nearest node, not an exact match, so an item at 100 still finds its row after
// merging moved it to 101. Null only for an empty list. Adding or merging nodes can invalidate the
// pointer.
S_PairNode* CPairList::Find(int position) {
  const int index = NearestIndex(position, false);
  return index >= 0 ? &m_nodes[static_cast<size_t>(index)] : nullptr;
}

int CPairList::NearestIndex(int position, bool onlyFlagged) const {
  // The eligible node nearest to position, the earlier on a tie. Positions
  // are distinct and in list order (Add and Merge keep them so), so the
  // distances along the list fall and then rise: the answer is the last
  // eligible node not past position or the first one after it, found by
  // bisection instead of a walk from the front.
  const int n = Count();
  if (n == 0) {
    return -1;
  }
  auto eligible = [&](int k) { return !onlyFlagged || m_nodes[static_cast<size_t>(k)].flag != 0; };
  auto distance = [&](int k) {
    return std::abs(int64_t{m_nodes[static_cast<size_t>(k)].position} - int64_t{position});
  };
  auto pastPosition = [this, position](const S_PairNode& node) {
    return m_ascending ? node.position > position : node.position < position;
  };
  const int split = static_cast<int>(
      std::partition_point(m_nodes.begin(), m_nodes.end(), [&](const S_PairNode& node) { return !pastPosition(node); }) -
      m_nodes.begin());
  int before = split - 1;
  while (before >= 0 && !eligible(before)) {
    --before;
  }
  int after = split;
  while (after < n && !eligible(after)) {
    ++after;
  }
  if (before < 0 && after == n) {
    // With no flagged node at all, every node becomes eligible; the list is not empty here, so the
    // second call cannot come back to this line.
    return onlyFlagged ? NearestIndex(position, false) : 0;
  }
  if (before < 0) {
    return after;
  }
  if (after == n) {
    return before;
  }
  // For positions 10, 20, 30 and a query of 25, both neighbours are 5 away and the node at 20
  // wins.
  return distance(after) < distance(before) ? after : before;
}

// Copies positions and flags as they are now; later changes to the list are not seen here.
CNearestIndex::CNearestIndex(const CPairList& list) : m_ascending(list.Ascending()) {
  m_positions.reserve(list.Nodes().size());
  for (const S_PairNode& node : list.Nodes()) {
    if (node.flag != 0) {
      m_flaggedPositions.push_back(node.position);
      // Taken before the push below, the size is this node's index in the list.
      m_flaggedIndices.push_back(static_cast<int>(m_positions.size()));
    }
    m_positions.push_back(node.position);
  }
}

// Expects positions in list order. A null indices means the offset found is itself the list index;
// -1 means no positions.
int CNearestIndex::Nearest(const std::vector<int>& positions, const std::vector<int>* indices, int position) const {
  if (positions.empty()) {
    return -1;
  }
  const auto split = std::partition_point(positions.begin(), positions.end(),
                                          [&](int p) { return m_ascending ? p <= position : p >= position; });
  auto distance = [position](int p) { return std::abs(int64_t{p} - int64_t{position}); };
  size_t at = static_cast<size_t>(split - positions.begin());
  if (split == positions.begin()) {
    at = 0;
  } else if (split == positions.end() || !(distance(*split) < distance(*(split - 1)))) {
    at -= 1;  // the node not past position wins a tie
  }
  return indices != nullptr ? (*indices)[at] : static_cast<int>(at);
}

int CNearestIndex::operator()(int position, bool onlyFlagged) const {
  if (onlyFlagged) {
    const int flagged = Nearest(m_flaggedPositions, &m_flaggedIndices, position);
    if (flagged >= 0) {
      return flagged;
    }
  }
  return Nearest(m_positions, nullptr, position);
}

// An index out of range gives 0, which can also be a real position.
int CPairList::PositionAt(int index) const {
  if (index < 0 || index >= Count()) {
    return 0;
  }
  return m_nodes[static_cast<size_t>(index)].position;
}

int CPairList::MaxCountInGroup(int group) const {
  int best = 0;
  for (const S_PairNode& n : m_nodes) {
    if (n.group == group) {
      best = std::max(best, n.count);
    }
  }
  return best;
}

// Turns one to three well-filled plain rows lying between two tabular rows into tabular ones.
void CPairList::BridgeTableRows(int pass) {
  const size_t n = m_nodes.size();
  for (size_t t = 0; t < n; ++t) {
    if (m_nodes[t].flag != 0) {
      continue;
    }
    size_t k = t + 1;
    while (k < n && m_nodes[k].flag != 0 && m_nodes[k].coverage >= 0.9 && k - t <= 3) {
      ++k;
    }
    const size_t plain = k - t - 1;
    if (k >= n || m_nodes[k].flag != 0 || plain < 1 || plain > 3) {
      continue;
    }
    // Outside Excel mode the closing tabular row must itself be followed by a tabular row or end
    // the list.
    if (g_bExcelMode == 0 && k + 1 < n && m_nodes[k + 1].flag != 0) {
      continue;
    }
    for (size_t j = t + 1; j < k; ++j) {
      m_nodes[j].flag = 0;
      m_nodes[j].demoted = static_cast<uint8_t>(pass);
    }
  }
}

// Makes a well-filled tabular row plain when it is alone in its group. The first row is never
// considered.
void CPairList::PromoteIsolatedRows(int pass) {
  const double threshold = pass == 1 && g_bWordSimpleMode != 0 ? 0.5 : 0.9;
  const size_t n = m_nodes.size();
  for (size_t k = 1; k < n; ++k) {
    S_PairNode& s = m_nodes[k];
    if (s.flag != 0 || !(s.coverage > threshold)) {
      continue;
    }
    const S_PairNode& before = m_nodes[k - 1];
    const bool beforeApart = before.flag != 0 || before.group != s.group;
    const bool afterApart = k + 1 == n || m_nodes[k + 1].flag != 0 || m_nodes[k + 1].group != s.group;
    if (beforeApart && afterApart) {
      s.flag = 1;
    }
  }
}

void CPairList::DemoteSparseGroups() {
  size_t k = 0;
  const size_t n = m_nodes.size();
  while (k < n) {
    if (m_nodes[k].flag == 0) {
      ++k;
      continue;
    }
    size_t end = k;
    int64_t widths = 0;
    int64_t items = 0;
    int from = m_nodes[k].from;
    int to = m_nodes[k].to;
    while (end < n && m_nodes[end].flag != 0 && m_nodes[end].group == m_nodes[k].group) {
      widths += m_nodes[end].widthSum;
      items += m_nodes[end].count;
      from = std::min(from, m_nodes[end].from);
      to = std::max(to, m_nodes[end].to);
      ++end;
    }
    // Compares mean item width with the group's whole extent: six items totalling 240 across 200
    // give 40 / 200 = 0.2, so the rows become tabular.
    if (items > 0 && to > from && static_cast<double>(widths) / static_cast<double>(items) / (to - from) < 0.5) {
      for (size_t j = k; j < end; ++j) {
        m_nodes[j].flag = 0;
        m_nodes[j].demoted = 1;
      }
    }
    k = end;
  }
}

void CPairList::BreakGroups() {
  const size_t n = m_nodes.size();
  // Large enough that the first gap is in practice not judged against an earlier one.
  double previousGap = 100000.0;
  double lastN2Size = 0.0;
  for (size_t k = 0; k < n; ++k) {
    S_PairNode& r = m_nodes[k];
    if (k + 1 == n) {
      r.breakAfter = 1;
      break;
    }
    S_PairNode& next = m_nodes[k + 1];
    if (g_bFlowingLayout != 0 && next.from > r.from + 50) {
      r.breakAfter = 1;
      continue;
    }
    if (r.flag != 0 && next.flag != 0) {
      // Id 0 is mixed, so it proves no font change.
      if (r.fontSize > next.fontSize + 1.5 || (r.fontId != 0 && next.fontId != 0 && r.fontId != next.fontId) ||
          r.widthSum < 0.75 * next.widthSum) {
        r.breakAfter = 1;
      }
      // A much shorter next row closes the group it belongs to, as a paragraph's last line does:
      // after a width of 400, one of 200 is below 300.
      if (next.widthSum < 0.75 * r.widthSum) {
        next.breakAfter = 1;
      }
    }
    const double d = std::abs(next.position - r.position);
    if (!(d > next.fontSize)) {
      continue;
    }
    // A gap breaks the group when it exceeds this factor times a neighbouring gap. Plain rows at
    // 100, 120 and 132 in size 10 break after the first, since 20 > 1.44 * 12 = 17.28; tabular
    // rows would need more than 26.4.
    const double f = r.flag != 0 ? 1.44 : g_bExcelMode != 0 ? 3.8 : 2.2;
    double n2Size = lastN2Size;
    bool wide = false;
    if (k + 2 < n) {
      const S_PairNode& n2 = m_nodes[k + 2];
      n2Size = n2.fontSize;
      const double e = std::abs(n2.position - next.position);
      wide = d > f * e && e > n2Size;
    }
    if (!wide && d > f * previousGap && previousGap > n2Size) {
      wide = true;
    }
    if (wide) {
      r.breakAfter = 1;
    }
    previousGap = d;
    lastN2Size = n2Size;
  }
}

// Tabular and plain groups are numbered separately from 0, so a number identifies a group only
// together with the flag. Rows T T P T get 0 0 0 1. The result is an inclusive upper bound for
// tabular numbers, which may be one past the highest, and 0 without tabular rows.
int CPairList::NumberGroups() {
  std::array<int, 2> counter{0, 0};  // [0] tabular, [1] plain
  std::array<bool, 2> seen{false, false};
  const size_t n = m_nodes.size();
  for (size_t k = 0; k < n; ++k) {
    S_PairNode& row = m_nodes[k];
    const int kind = row.flag != 0 ? 1 : 0;
    seen[static_cast<size_t>(kind)] = true;
    row.group = counter[static_cast<size_t>(kind)];
    if (k + 1 < n && (m_nodes[k + 1].flag != 0 ? 1 : 0) != kind) {
      const size_t other = static_cast<size_t>(1 - kind);
      if (seen[other]) {
        ++counter[other];
      }
    } else if (row.breakAfter != 0) {
      ++counter[static_cast<size_t>(kind)];
    }
  }
  if (!seen[0]) {
    return 0;
  }
  return std::max(counter[0], 1);
}

int CPairList::ComputeGroups() {
  // BreakGroups only sets breaks, so those of an earlier run must be cleared first.
  for (S_PairNode& row : m_nodes) {
    row.breakAfter = 0;
  }
  BreakGroups();
  return NumberGroups();
}
