#pragma once

// Right-to-left text comes off the page in the order it lies there, left to
// right: the Unicode bidirectional algorithm turns it into reading order.

#include <string>
#include <vector>

// Reorders text (one line, or a part of one, in the order its characters
// lie on the page from left to right) into reading order, and fontIds (one
// per UTF-16 unit) with it. Text without right-to-left characters is left
// as it is.
void PageOrderToReadingOrder(std::u16string& text, std::vector<int>& fontIds);
