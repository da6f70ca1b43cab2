#pragma once

// One text item of a page: a run of characters on one baseline that belong
// together, or one object such as an image. Collected by CPageLayout, closed
// by Finish, then read by the row and column passes and by every writer.
// Coordinates are points, x to the right, y downwards.

#include <cstdint>
#include <string>
#include <vector>

class C_PDF_ResourceManager;
class C_PDF_XObject;

class CTextLine {
 public:
  // Items grow their buffers in steps of this many characters.
  static constexpr int kCapacityStep = 50;
  // Items narrower than this are no text worth keeping.
  static constexpr float kPositionTolerance = 1.0f;

  CTextLine(float left, float bottom, float right, float top, int modeFlag = 0);
  // Empties the text and reuses the item with a new box.
  void Reset(float left, float bottom, float right, float top, int modeFlag = 0);
  // Frees text, font ids and object name.
  void Free();
  // Deep copy of text, font ids, object name, geometry, flags and numbers
  // (the list links stay this item's own).
  void CopyFrom(const CTextLine& other);

  // Closes the item: right edge, leader test, repeated spaces, date, font
  // id and size, number test, hiding of empty and thin items.
  void Finish(bool noLeaderTest, C_PDF_ResourceManager* resourceManager);

  // Appends one character with its output-font id, growing by steps of 50.
  void Append(char16_t ch, int fontId);
  // Replaces text and font ids (one id per code unit); capacity grows in steps.
  void SetText(std::u16string text, std::vector<int> fontIds);
  // Gives back the memory reserved for characters that never came (the
  // stepped capacity stays the item's count): a collected page keeps only
  // its text until the writers run.
  void ReleaseSpareRoom() {
    m_text.shrink_to_fit();
    m_fontIds.shrink_to_fit();
  }
  [[nodiscard]] int Length() const { return static_cast<int>(m_text.size()); }
  [[nodiscard]] const std::u16string& Text() const { return m_text; }
  [[nodiscard]] const std::vector<int>& FontIds() const { return m_fontIds; }
  [[nodiscard]] int Capacity() const { return m_capacity; }
  [[nodiscard]] bool Contains(char16_t ch) const { return m_text.find(ch) != std::u16string::npos; }

  CTextLine* m_next = nullptr;
  CTextLine* m_prev = nullptr;
  CTextLine* m_link = nullptr;
  uint8_t m_isHidden = 1;
  uint8_t m_isSelected = 1;
  uint8_t m_isDate = 0;
  int m_fontId = 0;
  double m_fontSize = 0.0;
  float m_left = 0;
  float m_right = 0;
  float m_penX = 0;
  float m_bottom = 0;
  float m_top = 0;
  float m_avgCharWidth = 0;
  float m_lastHeight = 0;
  uint8_t m_inPlainRow = 0;
  uint8_t m_inTextGroup = 0;
  int m_sectionId = 0;
  int m_paragraphCode = 0;
  int m_group = 0;
  int m_row = 0;
  int m_rowPos = 0;
  int m_column = 0;
  int m_sectionColumn = 0;
  uint8_t m_paragraphBreak = 0;
  uint8_t m_isNumeric = 0;
  int m_alignment = 0;
  int m_blockAlignment = 0;
  uint8_t m_mode = 0;
  int m_serial = 0;
  uint8_t m_isObject = 0;
  const C_PDF_XObject* m_object = nullptr;
  std::string m_objectName;
  bool m_hasObjectName = false;
  uint32_t m_colour = 0xFF000000u;
  int m_orientation = 0;

 private:
  [[nodiscard]] bool IsLeader() const;
  void DropRepeatedSpaces();

  std::u16string m_text;
  std::vector<int> m_fontIds;
  int m_capacity = kCapacityStep;
};

// Whether ch is a letter, and whether a lower-case one, by the C.UTF-8
// character classes (the same on every machine).
[[nodiscard]] bool IsLetterChar(char16_t ch);
[[nodiscard]] bool IsLowerChar(char16_t ch);
