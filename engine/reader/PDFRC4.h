#pragma once

#include <cstddef>
#include <cstdint>

// The RC4 stream cipher: key set-up, then a crypt step that XORs the key
// stream into a buffer in place (encryption and decryption are the same).
class C_PDF_RC4 {
 public:
  // A key of 1 to 256 bytes; other lengths leave a state that crypts nothing.
  C_PDF_RC4(const uint8_t* key, size_t keyLength) { SetKey(key, keyLength); }

  void SetKey(const uint8_t* key, size_t keyLength);
  void Crypt(uint8_t* data, size_t length);

 private:
  uint8_t m_state[256] = {};
  uint8_t m_i = 0;
  uint8_t m_j = 0;
  bool m_keyed = false;
};
