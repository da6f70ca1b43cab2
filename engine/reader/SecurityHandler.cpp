/*
 * Decides whether an RC4-encrypted document may be opened with the empty user password, and
 * afterwards decrypts its streams. The constructor copies the Encrypt values and the first ID
 * string into members, derives the file key from them, compares a check value with U and tests the
 * permission bits; a failure at any step throws. Only then is the handler attached to the reader.
 * From there on each stream gets its own key, derived from the file key and the object's numbers.
 * The key length in bits decides how many bytes of the 16-byte file key take part everywhere.
 */
#include "engine/reader/SecurityHandler.h"

#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFMD5.h"
#include "engine/reader/PDFRC4.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The padding string of the standard security handler.
constexpr uint8_t kPasswordPad[C_PDF_StandardSecurity::kPasswordPadLength] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A,
};

// Masks for single bits of P. With P -44 the low byte is 0xD4, so the print bit is set and the
// document is accepted; with -64 it is 0xC0, both bits are clear and it is refused.
constexpr int kPermitPrint = 4;
constexpr int kPermitModify = 8;
constexpr size_t kHashBytes = 32;

[[noreturn]] void Refuse(int code) { throw C_PDF_Exception(code); }

[[noreturn]] void IdMissing() {
  WriteEngineError(
      "Error:MSG_ENCRYPTION_ID_MISSING=The PDF document uses encryption but lacks ID element - "
      "This PDF can't be opened.");
  Refuse(PDF_ERR_DAMAGED_FILE);
}

// A value of the Encrypt dictionary, resolved when it is a reference; null when absent.
C_PDF_ResolvedView Entry(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object& dictionary, std::string_view key) {
  return reader->View(dictionary.Find(key));
}

// P is a 32-bit field that writers spell signed or unsigned; keep the low 32
// bits of whatever was written so both spellings give the same permissions.
uint32_t PermissionBits(const S_PDF_Lex_Object& value) {
  const std::string text(value.Text());
  // Going through 64 bits makes -44 and 4294967252 both come out as 0xFFFFFFD4.
  return static_cast<uint32_t>(static_cast<uint64_t>(std::strtoll(text.c_str(), nullptr, 10)));
}

}  // namespace

C_PDF_StandardSecurity::C_PDF_StandardSecurity(const S_PDF_Lex_Object* encryptValue, C_PDF_Trailer* trailer,
                                               C_PDF_ObjectReader* reader)
    : m_trailer(trailer), m_reader(reader) {
  {
    // The dictionary is needed only for the check.
    const C_PDF_ResolvedView encrypt = m_reader->View(encryptValue);
    if (!encrypt.IsKind(PDF_KIND_DICTIONARY)) {
      Refuse(PDF_ERR_ENCRYPTION_UNSUPPORTED);
    }
    ReadEncryptDictionary(*encrypt);
  }
  // A null password of length 0 makes the padding string alone the key input. This call must come
  // before the permission test below, because it also sets m_permitted.
  if (!CheckUserPassword(nullptr, 0)) {
    Refuse(PDF_ERR_PASSWORD_REQUIRED);
  }
  if (!m_permitted) {
    Refuse(PDF_ERR_NOT_PERMITTED);
  }
  // Attached only once the document is accepted: a refused handler is
  // destroyed by the throw and must not stay behind in the reader.
  m_reader->SetSecurityHandler(this);
}

C_PDF_StandardSecurity::~C_PDF_StandardSecurity() { std::fill(m_fileKey.begin(), m_fileKey.end(), uint8_t{0}); }

void C_PDF_StandardSecurity::ReadEncryptDictionary(const S_PDF_Lex_Object& encrypt) {
  const auto filter = Entry(m_reader, encrypt, "Filter");
  if (!filter.IsKind(PDF_KIND_NAME) || filter->Text() != "Standard") {
    Refuse(PDF_ERR_ENCRYPTION_UNSUPPORTED);
  }
  const auto version = Entry(m_reader, encrypt, "V");
  if (!version.IsKind(PDF_KIND_NUMBER)) {
    Refuse(PDF_ERR_ENCRYPTION_UNSUPPORTED);
  }
  m_version = version->GetInt();
  if (m_version != 1 && m_version != 2) {
    Refuse(PDF_ERR_ENCRYPTION_UNSUPPORTED);
  }
  // 40 bits holds when the dictionary has no Length.
  m_keyLengthBits = 40;
  if (const auto length = Entry(m_reader, encrypt, "Length")) {
    m_keyLengthBits = length->GetInt();
  }
  // The file key is 16 bytes: a longer or fractional key length would read
  // past it.
  if (m_keyLengthBits < 40 || m_keyLengthBits > 128 || m_keyLengthBits % 8 != 0) {
    Refuse(PDF_ERR_ENCRYPTION_UNSUPPORTED);
  }
  const auto revision = Entry(m_reader, encrypt, "R");
  const auto owner = Entry(m_reader, encrypt, "O");
  const auto user = Entry(m_reader, encrypt, "U");
  const auto permissions = Entry(m_reader, encrypt, "P");
  // The kinds are tested before the sizes, so Text() is measured only on strings. Requiring 32
  // bytes here lets the password check compare 32 bytes of m_user without running past its end.
  if (!revision.IsKind(PDF_KIND_NUMBER) || !permissions.IsKind(PDF_KIND_NUMBER) || !owner.IsKind(PDF_KIND_STRING) ||
      !user.IsKind(PDF_KIND_STRING) || owner->Text().size() < kHashBytes || user->Text().size() < kHashBytes) {
    Refuse(PDF_ERR_ENCRYPTION_UNSUPPORTED);
  }
  m_revision = revision->GetInt();
  m_owner.assign(owner->Text().substr(0, kHashBytes));
  m_user.assign(user->Text().substr(0, kHashBytes));
  m_permissions = PermissionBits(*permissions);
  ReadDocumentId();
}

void C_PDF_StandardSecurity::ReadDocumentId() {
  m_documentId.clear();
  // A separate flag tells an ID string that is present but empty from one that is absent; only the
  // absent one stops the key derivation.
  m_hasDocumentId = false;
  if (m_trailer == nullptr || m_trailer->id == nullptr) {
    return;
  }
  const C_PDF_ResolvedView id = m_reader->View(m_trailer->id);
  if (id->kind != PDF_KIND_ARRAY || id->first == nullptr) {
    return;
  }
  // The array and its first element may each be a reference, so both are resolved through the
  // reader.
  const C_PDF_ResolvedView firstString = m_reader->View(id->first.get());
  // Writers make IDs of 8, 16, 20 or 32 bytes and hash the whole string,
  // so the key takes all of it, whatever its length.
  if (firstString->kind == PDF_KIND_STRING) {
    m_documentId.assign(firstString->Text());
    m_hasDocumentId = true;
  }
}

// MD5 runs over the padded password, O, P and the ID, in exactly this order; another order gives
// another key and U no longer matches.
void C_PDF_StandardSecurity::ComputeFileKey(const uint8_t* password, int passwordLength) {
  // Without an ID string the key cannot be derived.
  if (!m_hasDocumentId) {
    IdMissing();
  }
  uint8_t padded[kPasswordPadLength];
  const size_t taken =
      password == nullptr || passwordLength <= 0 ? 0 : std::min(static_cast<size_t>(passwordLength), sizeof(padded));
  // The copy is skipped for an empty password because memcpy must not be given a null pointer,
  // even for zero bytes.
  if (taken > 0) {
    std::memcpy(padded, password, taken);
  }
  // Fills the rest from the start of the padding: a 3-byte password is followed by its first 29
  // bytes, one of 32 or more by none.
  std::memcpy(padded + taken, kPasswordPad, sizeof(padded) - taken);

  uint8_t permissions[4];
  for (int i = 0; i < 4; ++i) {
    // P is hashed low byte first on any platform: 0xFFFFFFC0 becomes C0 FF FF FF.
    permissions[i] = static_cast<uint8_t>(m_permissions >> (8 * i));
  }
  C_PDF_MD5 md5;
  md5.Update(padded, sizeof(padded));
  md5.Update(reinterpret_cast<const uint8_t*>(m_owner.data()), m_owner.size());
  md5.Update(permissions, sizeof(permissions));
  md5.Update(reinterpret_cast<const uint8_t*>(m_documentId.data()), m_documentId.size());
  m_fileKey = md5.Final();
  if (m_revision == 3) {
    const size_t n = static_cast<size_t>(KeyBytes());
    // Each round hashes only the first n bytes of the previous digest, so a 40-bit key feeds 5
    // bytes into all 50 rounds.
    for (int i = 0; i < 50; ++i) {
      m_fileKey = C_PDF_MD5::Of(m_fileKey.data(), n);
    }
  }
}

bool C_PDF_StandardSecurity::CheckUserPassword(const uint8_t* password, int passwordLength) {
  ComputeFileKey(password, passwordLength);
  m_permitted = (m_permissions & (kPermitPrint | kPermitModify)) != 0;
  const size_t n = static_cast<size_t>(KeyBytes());
  if (m_revision != 3) {
    uint8_t check[kPasswordPadLength];
    std::memcpy(check, kPasswordPad, sizeof(check));
    // Here U is the padding string encrypted once with the file key, so encrypting it again must
    // reproduce all 32 bytes.
    C_PDF_RC4(m_fileKey.data(), n).Crypt(check, sizeof(check));
    return std::memcmp(check, m_user.data(), sizeof(check)) == 0;
  }
  C_PDF_MD5 md5;
  md5.Update(kPasswordPad, sizeof(kPasswordPad));
  md5.Update(reinterpret_cast<const uint8_t*>(m_documentId.data()), m_documentId.size());
  C_PDF_MD5::Digest check = md5.Final();
  C_PDF_RC4(m_fileKey.data(), n).Crypt(check.data(), check.size());
  uint8_t stepKey[16];
  // After the pass with the plain file key come 19 more, each with every key byte XORed with the
  // pass number. The passes are part of how U is formed, so count and range must stay as they are.
  for (int i = 1; i <= 19; ++i) {
    for (size_t k = 0; k < n; ++k) {
      stepKey[k] = static_cast<uint8_t>(m_fileKey[k] ^ i);
    }
    C_PDF_RC4(stepKey, n).Crypt(check.data(), check.size());
  }
  // Only the first 16 bytes of U are compared, the size of the digest; the rest of U has no say in
  // revision 3.
  return std::memcmp(check.data(), m_user.data(), check.size()) == 0;
}

std::string C_PDF_StandardSecurity::ObjectKey(int objNum, int genNum) const {
  const size_t n = static_cast<size_t>(KeyBytes());
  // Room for the longest file key, 16 bytes, plus the five bytes of object and generation number.
  // Object 258, generation 0 adds 02 01 00 00 00.
  uint8_t material[16 + 5];
  std::memcpy(material, m_fileKey.data(), n);
  material[n] = static_cast<uint8_t>(objNum);
  material[n + 1] = static_cast<uint8_t>(objNum >> 8);
  material[n + 2] = static_cast<uint8_t>(objNum >> 16);
  material[n + 3] = static_cast<uint8_t>(genNum);
  material[n + 4] = static_cast<uint8_t>(genNum >> 8);
  const C_PDF_MD5::Digest digest = C_PDF_MD5::Of(material, n + 5);
  // A 40-bit file key gives a 10-byte object key; from 88 bits on, n + 5 reaches the digest's 16
  // bytes and the key stays at that length.
  return std::string(reinterpret_cast<const char*>(digest.data()), std::min<size_t>(n + 5, digest.size()));
}

void C_PDF_StandardSecurity::DecryptStream(int objNum, int genNum, std::string& bytes) {
  const std::string key = ObjectKey(objNum, genNum);
  // RC4 carries state from byte to byte, so each stream starts with a fresh cipher. The output is
  // as long as the input, which is why the buffer can be overwritten in place.
  C_PDF_RC4(reinterpret_cast<const uint8_t*>(key.data()), key.size())
      .Crypt(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
}
