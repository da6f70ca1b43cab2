/*
 * Grows a filter's output by blocks or runs of bytes, and turns filter statuses into text.
 */
#include "engine/reader/filters/DecodeBuffer.h"

bool C_PDF_DecodeBuffer::Append(const std::uint8_t* data, std::size_t count) {
  // Testing against the room left avoids a size-plus-count sum that a huge count could wrap.
  if (count > Room()) return false;
  m_bytes.insert(m_bytes.end(), data, data + count);
  return true;
}

bool C_PDF_DecodeBuffer::Repeat(std::uint8_t byte, std::size_t count) {
  if (count > Room()) return false;
  m_bytes.insert(m_bytes.end(), count, byte);
  return true;
}

const char* PDF_FilterStatusName(E_PDF_FilterStatus status) {
  switch (status) {
    case E_PDF_FilterStatus::Ok:
      return "Ok";
    case E_PDF_FilterStatus::TooBig:
      return "TooBig";
    case E_PDF_FilterStatus::Damaged:
      return "Damaged";
    case E_PDF_FilterStatus::BadParms:
      return "BadParms";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}
