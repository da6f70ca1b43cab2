#pragma once

#include "engine/reader/PDFLexObject.h"
#include "engine/reader/PDFObjectReader.h"
#include "engine/reader/PDFTrailer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// The standard security handler for RC4 encryption (versions 1 and 2,
// revisions 2 and 3, keys of 40 to 128 bits). The engine cannot ask anyone for
// a password, so a document opens only when the empty user password opens it.
// Once accepted, it decrypts every stream the object reader decodes; strings
// outside streams are left as stored.
class C_PDF_StandardSecurity : public C_PDF_StreamDecrypter {
 public:
  static constexpr int kPasswordPadLength = 32;

  // Checks the Encrypt value of the document against the main trailer's ID
  // and, when the document can be opened, attaches itself to the reader.
  // Throws C_PDF_Exception: PDF_ERR_ENCRYPTION_UNSUPPORTED for anything but
  // the standard handler with V 1 or 2, a key length that is not 40 to 128
  // bits in steps of 8, and missing or short R, O, U or P;
  // PDF_ERR_DAMAGED_FILE (after an error-log line) without an ID array
  // whose first element is a string;
  // PDF_ERR_PASSWORD_REQUIRED when the empty user password is refused;
  // PDF_ERR_NOT_PERMITTED when neither printing nor modifying is allowed.
  C_PDF_StandardSecurity(const S_PDF_Lex_Object* encryptValue, C_PDF_Trailer* trailer, C_PDF_ObjectReader* reader);
  C_PDF_StandardSecurity(const C_PDF_StandardSecurity&) = delete;
  C_PDF_StandardSecurity& operator=(const C_PDF_StandardSecurity&) = delete;
  ~C_PDF_StandardSecurity() override;

  // Derives the file key from a user password (cut or padded to 32 bytes).
  // Throws PDF_ERR_DAMAGED_FILE, after the error-log line, without an ID.
  void ComputeFileKey(const uint8_t* password, int passwordLength);
  // Derives the file key and tells whether the password is the user password;
  // also sets Permitted().
  [[nodiscard]] bool CheckUserPassword(const uint8_t* password, int passwordLength);

  // Decrypts one stream's bytes in place with the key of its object.
  void DecryptStream(int objNum, int genNum, std::string& bytes) override;
  // The object key: MD5 of the file key's n bytes, the object number's three
  // low bytes and the generation's two, cut to min(n + 5, 16) bytes.
  [[nodiscard]] std::string ObjectKey(int objNum, int genNum) const;

  [[nodiscard]] int KeyLengthBits() const { return m_keyLengthBits; }
  [[nodiscard]] int KeyBytes() const { return m_keyLengthBits / 8; }
  [[nodiscard]] int Revision() const { return m_revision; }
  [[nodiscard]] int Version() const { return m_version; }
  [[nodiscard]] bool Permitted() const { return m_permitted; }
  [[nodiscard]] const std::array<uint8_t, 16>& FileKey() const { return m_fileKey; }

 private:
  void ReadEncryptDictionary(const S_PDF_Lex_Object& encrypt);
  void ReadDocumentId();

  C_PDF_Trailer* m_trailer;
  C_PDF_ObjectReader* m_reader;
  std::array<uint8_t, 16> m_fileKey{};
  int m_keyLengthBits = 40;
  int m_revision = 0;
  int m_version = 0;
  bool m_permitted = false;
  // What the key derivation needs of the Encrypt dictionary and the ID,
  // kept so the derivation does not depend on the dictionary's lifetime.
  std::string m_owner;         // first 32 bytes of O
  std::string m_user;          // first 32 bytes of U
  uint32_t m_permissions = 0;  // P as the low 32 bits of its value
  std::string m_documentId;    // the ID's whole first string
  bool m_hasDocumentId = false;
};
