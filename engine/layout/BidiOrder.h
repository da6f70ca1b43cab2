#pragma once

// Right-to-left text comes off the page in the order it lies there, left to
// right: the Unicode bidirectional algorithm turns it into reading order.

#include <string>
#include <string_view>
#include <vector>

// Whether text holds a right-to-left character. Text without one is in
// reading order as it lies: callers ask this before copying text to reorder.
[[nodiscard]] bool HasRightToLeft(std::u16string_view text);

// Reorders text (one line, or a part of one, in the order its characters
// lie on the page from left to right) into reading order, and fontIds (one
// per UTF-16 unit) with it. Text without right-to-left characters is left
// as it is.
void PageOrderToReadingOrder(std::u16string& text, std::vector<int>& fontIds);
