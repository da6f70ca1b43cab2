#pragma once

// Budgets on the work a document can drive. Depth limits stop recursion; these
// stop a few kilobytes of input from asking for gigabytes of memory or hours of
// drawing: operations held in display lists, operations one drawing of a page
// executes (Forms and Type 3 glyph procedures included), graphics states saved
// at once, and decoded image samples held. Each limit grows with the size of
// the file, above a floor that every ordinary document stays far below.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

// Thrown once a budget is spent, after its reason went to the error log. It
// is no C_PDF_Exception on purpose: the places that skip one broken operator
// or resource must not swallow it, the job ends as a whole.
class C_PDF_BudgetExceeded {
 public:
  explicit C_PDF_BudgetExceeded(std::string reason) : m_reason(std::move(reason)) {}
  [[nodiscard]] const std::string& Reason() const { return m_reason; }

 private:
  std::string m_reason;
};

// Writes reason to the engine's error log and throws C_PDF_BudgetExceeded.
[[noreturn]] void ThrowBudgetExceeded(std::string reason);

struct S_PDF_WorkLimits {
  // Bytes of display lists (page lists and the operations of Forms and glyph
  // procedures) a document may hold at once.
  int64_t listBytes = 0;
  // Operations one drawing of a page may execute beyond those of its own
  // list, which it may execute kDrawRepeats times over.
  int64_t drawnOpsFloor = 0;
  // Graphics states saved at once; deeper saves are not kept.
  int savedStates = 0;
  // Bytes of decoded image samples the document keeps; past it the least
  // recently drawn images give theirs back and are decoded again when needed.
  int64_t imageBytes = 0;
  // Bytes of image bitmaps one drawing of a page keeps for drawing it again.
  int64_t bitmapBytes = 0;
  // Nodes the page tree may build. Every node of a tree costs bytes of the
  // file (a reference in its parent's Kids alone takes six); a node listed by
  // several parents is built once for each, so a small file of shared nodes
  // could stand for millions of them.
  int pageTreeNodes = 0;

  static constexpr int64_t kMiB = int64_t{1} << 20;
  static constexpr int64_t kDrawRepeats = 4;

  // The limits for a file of fileBytes bytes.
  [[nodiscard]] static S_PDF_WorkLimits ForInput(int64_t fileBytes) {
    const int64_t size = std::max<int64_t>(fileBytes, 0);
    S_PDF_WorkLimits limits;
    // Ordinary documents hold well under 20 bytes of lists per file byte
    // (compressed content makes about one operation per 10 file bytes).
    limits.listBytes = std::clamp<int64_t>(size / (int64_t{1} << 20) * 32 * kMiB, 192 * kMiB, 2048 * kMiB);
    limits.drawnOpsFloor = std::clamp<int64_t>(size, 4'000'000, 64'000'000);
    limits.savedStates = 4096;
    limits.imageBytes = std::clamp<int64_t>(size / (int64_t{1} << 20) * 16 * kMiB, 256 * kMiB, 1024 * kMiB);
    limits.bitmapBytes = 128 * kMiB;
    limits.pageTreeNodes = static_cast<int>(std::clamp<int64_t>(size / 4, 1'000, 1'000'000));
    return limits;
  }
};

// One document's budgets and what has been spent of them.
class C_PDF_WorkBudget {
 public:
  C_PDF_WorkBudget() : m_limits(S_PDF_WorkLimits::ForInput(0)) {}

  void SetInputSize(int64_t fileBytes) { m_limits = S_PDF_WorkLimits::ForInput(fileBytes); }
  void SetLimits(const S_PDF_WorkLimits& limits) { m_limits = limits; }
  [[nodiscard]] const S_PDF_WorkLimits& Limits() const { return m_limits; }

  // Display-list bytes: charged as operations are made, given back when
  // their list goes. Throws C_PDF_BudgetExceeded past the limit.
  void ChargeListBytes(int64_t bytes) {
    m_listBytes += bytes;
    m_peakListBytes = std::max(m_peakListBytes, m_listBytes);
    if (m_listBytes > m_limits.listBytes) {
      ThrowBudgetExceeded("Error: the document's content needs more than " +
                          std::to_string(m_limits.listBytes / S_PDF_WorkLimits::kMiB) +
                          " MB of drawing operations; it is not converted");
    }
  }
  void RefundListBytes(int64_t bytes) { m_listBytes -= bytes; }
  [[nodiscard]] int64_t ListBytes() const { return m_listBytes; }
  [[nodiscard]] int64_t PeakListBytes() const { return m_peakListBytes; }

  // Decoded image samples held (the resource manager keeps the account).
  int64_t heldImageBytes = 0;
  int64_t peakImageBytes = 0;
  int64_t imageDecodes = 0;

 private:
  S_PDF_WorkLimits m_limits;
  int64_t m_listBytes = 0;
  int64_t m_peakListBytes = 0;
};
