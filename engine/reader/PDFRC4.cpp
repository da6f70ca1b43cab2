/*
 * Runs RC4: SetKey shuffles a 256-byte permutation from the key, and Crypt goes on shuffling it as
 * it XORs the data.
 */
#include "engine/reader/PDFRC4.h"

#include <utility>

void C_PDF_RC4::SetKey(const uint8_t* key, size_t keyLength) {
  m_i = 0;
  m_j = 0;
  // Length zero is refused because the key schedule divides by keyLength.
  m_keyed = key != nullptr && keyLength >= 1 && keyLength <= 256;
  for (int k = 0; k < 256; ++k) {
    m_state[k] = static_cast<uint8_t>(k);
  }
  if (!m_keyed) {
    return;
  }
  uint8_t j = 0;
  for (size_t k = 0; k < 256; ++k) {
    j = static_cast<uint8_t>(j + m_state[k] + key[k % keyLength]);
    std::swap(m_state[k], m_state[j]);
  }
}

void C_PDF_RC4::Crypt(uint8_t* data, size_t length) {
  if (!m_keyed) {
    return;
  }
  uint8_t i = m_i;
  uint8_t j = m_j;
  for (size_t k = 0; k < length; ++k) {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + m_state[i]);
    std::swap(m_state[i], m_state[j]);
    data[k] ^= m_state[static_cast<uint8_t>(m_state[i] + m_state[j])];
  }
  // Kept so that crypting 10 bytes and then 6 equals crypting 16 at once.
  m_i = i;
  m_j = j;
}
