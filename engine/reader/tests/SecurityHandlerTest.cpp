// Files encrypted by qpdf with RC4 (40 and 128 bits, revisions 2 and 3) are
// read through the standard security handler and must give the same decoded
// streams as the plain file they were made from; every refused case must give
// its failure code.
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFObjectReader.h"
#include "engine/reader/SecurityHandler.h"
#include "engine/reader/tests/DocTestFiles.h"
#include "engine/reader/tests/RecordingErrorLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using doc_test::TempDir;
using testsupport::ShellQuote;

// Two pages, three content streams and a stream whose Length is an indirect
// object; qpdf rebuilds the table and compresses the streams.
constexpr std::string_view kSourcePdf =
    "%PDF-1.4\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /Contents [5 0 R 6 0 R] >> endobj\n"
    "4 0 obj << /Type /Page /Parent 2 0 R /Contents 7 0 R >> endobj\n"
    "5 0 obj << /Length 17 >> stream\nq 1 0 0 1 72 72 cm\nendstream endobj\n"
    "6 0 obj << /Length 42 >> stream\nBT /F1 12 Tf 72 712 Td (Hello world) Tj ET\nendstream endobj\n"
    "7 0 obj << /Length 8 0 R >> stream\n0 0 m 100 100 l S 0 0 m 200 50 l S 0 0 m 300 25 l S\nendstream endobj\n"
    "8 0 obj 51 endobj\n"
    "trailer << /Root 1 0 R /Size 9 >>\n%%EOF\n";

// The reader's open steps up to the security handler.
struct OpenedFile {
  explicit OpenedFile(const std::string& path) {
    source = std::make_unique<C_PDF_FileSource>(path);
    lexer = std::make_unique<C_PDF_Lexer>(source.get());
    trailer = std::make_unique<C_PDF_Trailer>(lexer.get());
    table = std::make_unique<C_PDF_XRefTable>(trailer.get());
    reader = std::make_unique<C_PDF_ObjectReader>(table.get());
    if (trailer->encrypt != nullptr) {
      security = std::make_unique<C_PDF_StandardSecurity>(trailer->encrypt, trailer.get(), reader.get());
    }
  }

  // Every stream of the file, decoded, in sorted order (qpdf may number the
  // objects of the two files differently). Each must decode, unless the
  // caller expects data that does not.
  std::vector<std::string> DecodedStreams(bool mayFail = false) {
    std::vector<std::string> streams;
    for (const S_PDF_XRefEntry& entry : table->Entries()) {
      S_PDF_Lex_Object object;
      reader->LoadObject(&object, entry.objNum, entry.genNum);
      if (object.kind != PDF_KIND_STREAM) {
        continue;
      }
      std::vector<uint8_t> decoded;
      const int length = reader->DecodeStream(decoded, &object);
      if (!mayFail) {
        EXPECT_GE(length, 0) << "object " << entry.objNum;
      }
      streams.emplace_back(decoded.begin(), decoded.end());
    }
    std::sort(streams.begin(), streams.end());
    return streams;
  }

  std::unique_ptr<C_PDF_FileSource> source;
  std::unique_ptr<C_PDF_Lexer> lexer;
  std::unique_ptr<C_PDF_Trailer> trailer;
  std::unique_ptr<C_PDF_XRefTable> table;
  std::unique_ptr<C_PDF_ObjectReader> reader;
  std::unique_ptr<C_PDF_StandardSecurity> security;
};

// The code C_PDF_Exception carries out of opening path, or 0 when it opens.
int OpenCode(const std::string& path) {
  try {
    OpenedFile file(path);
    return 0;
  } catch (const C_PDF_Exception& e) {
    return e.code;
  }
}

class SecurityHandlerFiles : public ::testing::Test {
 protected:
  void SetUp() override { WritePlain("plain.pdf", kSourcePdf); }

  // Writes source through qpdf, which gives it a cross-reference table.
  void WritePlain(const std::string& name, std::string_view source) {
    testsupport::WriteFile(dir / "source.pdf", source);
    ASSERT_EQ(testsupport::RunShell("qpdf --warning-exit-0 --no-warn --object-streams=disable " +
                                    ShellQuote(dir / "source.pdf") + " " + ShellQuote(dir / name)),
              0);
  }

  // Encrypts a plain file (plain.pdf unless named) with the given qpdf
  // encryption arguments.
  std::string Encrypt(const std::string& name, const std::string& arguments, const std::string& plain = "plain.pdf") {
    const std::string out = dir / name;
    EXPECT_EQ(testsupport::RunShell("qpdf --allow-weak-crypto --object-streams=disable --encrypt " + arguments +
                                    " -- " + ShellQuote(dir / plain) + " " + ShellQuote(out)),
              0)
        << arguments;
    return out;
  }

  // Rewrites one text of the Encrypt dictionary by another of the same
  // length, so every offset of the file stays right.
  std::string Patch(const std::string& path, const std::string& name, std::string_view from, std::string_view to) {
    std::string bytes = testsupport::ReadFile(path);
    const size_t dictionary = bytes.find("/Filter /Standard");
    EXPECT_NE(dictionary, std::string::npos);
    const size_t at = bytes.find(from, dictionary == std::string::npos ? 0 : dictionary - 2);
    EXPECT_NE(at, std::string::npos) << from;
    EXPECT_EQ(from.size(), to.size());
    if (at != std::string::npos) {
      bytes.replace(at, from.size(), to);
    }
    const std::string out = dir / name;
    testsupport::WriteFile(out, bytes);
    return out;
  }

  TempDir dir;
};

TEST_F(SecurityHandlerFiles, EmptyUserPasswordOpensAndStreamsDecodeAsThePlainFile) {
  const struct {
    std::string arguments;
    int keyBits;
    int revision;
  } cases[] = {
      {"'' owner 40", 40, 2},
      {"'' owner 128 --use-aes=n", 128, 3},
      // Printing forbidden but modifying allowed, and the other way round.
      {"'' owner 40 --print=n", 40, 2},
      {"'' owner 40 --modify=n", 40, 2},
      {"'' owner 128 --use-aes=n --print=none", 128, 3},
      {"'' owner 128 --use-aes=n --modify=none", 128, 3},
  };
  OpenedFile plain(dir / "plain.pdf");
  ASSERT_EQ(plain.security, nullptr);
  const std::vector<std::string> expected = plain.DecodedStreams();
  ASSERT_EQ(expected.size(), 3u);
  ASSERT_NE(std::find(expected.begin(), expected.end(), "BT /F1 12 Tf 72 712 Td (Hello world) Tj ET"), expected.end());

  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string path = Encrypt("e" + std::to_string(index++) + ".pdf", c.arguments);
    OpenedFile encrypted(path);
    ASSERT_NE(encrypted.security, nullptr);
    EXPECT_EQ(encrypted.security->KeyLengthBits(), c.keyBits);
    EXPECT_EQ(encrypted.security->Revision(), c.revision);
    EXPECT_TRUE(encrypted.security->Permitted());
    EXPECT_EQ(encrypted.DecodedStreams(), expected);
    // The stored bytes really are encrypted: without the handler they do not
    // inflate (their decode fails, or gives something else).
    encrypted.reader->SetSecurityHandler(nullptr);
    EXPECT_NE(encrypted.DecodedStreams(true), expected);
  }
}

TEST_F(SecurityHandlerFiles, RefusedDocumentsGiveTheirCodes) {
  const struct {
    std::string arguments;
    int code;
  } cases[] = {
      {"user owner 40", PDF_ERR_PASSWORD_REQUIRED},
      {"user owner 128 --use-aes=n", PDF_ERR_PASSWORD_REQUIRED},
      {"'' owner 128 --use-aes=y", PDF_ERR_ENCRYPTION_UNSUPPORTED},
      {"'' owner 256", PDF_ERR_ENCRYPTION_UNSUPPORTED},
      {"'' owner 40 --print=n --modify=n", PDF_ERR_NOT_PERMITTED},
      {"'' owner 128 --use-aes=n --print=none --modify=none", PDF_ERR_NOT_PERMITTED},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(OpenCode(Encrypt("r" + std::to_string(index++) + ".pdf", c.arguments)), c.code);
  }
}

TEST_F(SecurityHandlerFiles, MalformedEncryptDictionariesAreRefusedWithCode4) {
  const std::string e40 = Encrypt("e40.pdf", "'' owner 40");
  const std::string e128 = Encrypt("e128.pdf", "'' owner 128 --use-aes=n");
  const struct {
    const std::string* base;
    std::string from;
    std::string to;
  } cases[] = {
      {&e128, "/Length 128", "/Length 136"},  // longer than the 16-byte key
      {&e40, "/Length 40", "/Length 44"},     // not whole bytes
      {&e40, "/Length 40", "/Length 32"},     // shorter than 40 bits
      {&e128, "/V 2", "/V 4"},
      {&e40, "/V 1", "/W 1"},  // V missing
      {&e40, "/Filter /Standard", "/Filter /Standart"},
      {&e40, "/R 2", "/Q 2"},  // R missing
      {&e40, "/O <", "/X <"},  // O missing
      {&e40, "/U <", "/X <"},  // U missing
      {&e40, "/P -", "/X -"},  // P missing
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    EXPECT_EQ(OpenCode(Patch(*c.base, "p" + std::to_string(index++) + ".pdf", c.from, c.to)),
              PDF_ERR_ENCRYPTION_UNSUPPORTED);
  }
}

TEST_F(SecurityHandlerFiles, ShortOwnerHashIsRefusedWithCode4) {
  // O holding 31 bytes: the hash check must not read past the string.
  const std::string e40 = Encrypt("e40.pdf", "'' owner 40");
  std::string bytes = testsupport::ReadFile(e40);
  const size_t owner = bytes.find("/O <");
  ASSERT_NE(owner, std::string::npos);
  bytes.replace(owner + 4 + 62, 2, "> ");  // 31 hex pairs, then the end of the string
  bytes.replace(bytes.find('>', owner + 4 + 64), 1, " ");
  testsupport::WriteFile(dir / "short.pdf", bytes);
  EXPECT_EQ(OpenCode(dir / "short.pdf"), PDF_ERR_ENCRYPTION_UNSUPPORTED);
}

TEST_F(SecurityHandlerFiles, DocumentIdsOfAnyLengthGoWholeIntoTheKey) {
  // qpdf keeps the first ID string of the file it encrypts and hashes all of
  // it, as other writers do; the IDs here are 8, 16, 20 and 32 bytes long.
  const std::vector<std::string> expected = OpenedFile(dir / "plain.pdf").DecodedStreams();
  const std::string_view trailerEnd = "/Size 9 >>";
  const size_t at = kSourcePdf.find(trailerEnd);
  ASSERT_NE(at, std::string_view::npos);
  for (const size_t idBytes : {8u, 16u, 20u, 32u}) {
    std::string hexId;
    for (size_t i = 0; i < idBytes; ++i) {
      static constexpr char kHex[] = "0123456789abcdef";
      hexId += kHex[(i * 7 + 1) % 16];
      hexId += kHex[(i * 5 + 3) % 16];
    }
    std::string source(kSourcePdf);
    source.replace(at, trailerEnd.size(), "/Size 9 /ID [<" + hexId + "> <" + hexId + ">] >>");
    const std::string plain = "plain-id" + std::to_string(idBytes) + ".pdf";
    WritePlain(plain, source);
    for (const std::string keyBits : {"40", "128"}) {
      const std::string arguments = "'' owner " + keyBits + (keyBits == "40" ? "" : " --use-aes=n");
      SCOPED_TRACE(std::to_string(idBytes) + "-byte ID, " + arguments);
      const std::string path = Encrypt("e" + std::to_string(idBytes) + "-" + keyBits + ".pdf", arguments, plain);
      ASSERT_NE(testsupport::ReadFile(path).find("/ID [<" + hexId + ">"), std::string::npos);
      RecordingErrorLog errors;
      const int code = OpenCode(path);
      EXPECT_EQ(code, 0);
      EXPECT_TRUE(errors.lines.empty());
      if (code != 0) {
        continue;
      }
      OpenedFile encrypted(path);
      ASSERT_NE(encrypted.security, nullptr);
      EXPECT_EQ(encrypted.DecodedStreams(), expected);
    }
  }
}

TEST_F(SecurityHandlerFiles, MissingIdGivesCode2WithOneErrorLine) {
  const std::string e40 = Encrypt("e40.pdf", "'' owner 40");
  const std::string original = testsupport::ReadFile(e40);
  const size_t id = original.find("/ID [");
  ASSERT_NE(id, std::string::npos);
  const size_t length = original.find(']', id) + 1 - id;

  // Every rewrite keeps the length, so the table stays right.
  std::string withoutId = original;
  withoutId.replace(id, length, std::string(length, ' '));
  testsupport::WriteFile(dir / "noid.pdf", withoutId);

  std::string numberId = original;  // an ID that is no array of strings
  numberId.replace(id, length, "/ID 7" + std::string(length - 5, ' '));
  testsupport::WriteFile(dir / "numberid.pdf", numberId);

  for (const char* name : {"noid.pdf", "numberid.pdf"}) {
    SCOPED_TRACE(name);
    RecordingErrorLog errors;
    EXPECT_EQ(OpenCode(dir / name), PDF_ERR_DAMAGED_FILE);
    ASSERT_EQ(errors.lines.size(), 1u);
    EXPECT_EQ(errors.lines[0],
              "Error:MSG_ENCRYPTION_ID_MISSING=The PDF document uses encryption but lacks ID "
              "element - This PDF can't be opened.");
  }
}

TEST_F(SecurityHandlerFiles, UnsignedPermissionSpellingReadsLikeTheSignedOne) {
  // Some writers spell P as an unsigned 32-bit number; the key and the
  // permissions must come out the same. "/P -4" becomes "/P 4294967292",
  // which moves the table, so the file is read through the rebuild scan.
  const std::string e40 = Encrypt("e40.pdf", "'' owner 40");
  std::string bytes = testsupport::ReadFile(e40);
  const size_t p = bytes.find("/P -4 ");
  ASSERT_NE(p, std::string::npos);
  bytes.replace(p, 6, "/P 4294967292 ");
  testsupport::WriteFile(dir / "unsigned.pdf", bytes);
  OpenedFile file(dir / "unsigned.pdf");
  ASSERT_NE(file.security, nullptr);
  EXPECT_EQ(file.DecodedStreams(), OpenedFile(dir / "plain.pdf").DecodedStreams());
}

TEST(StandardSecurityKeys, ObjectKeyTakesThreeNumberBytesAndTwoGenerationBytes) {
  // Two object numbers that differ only above their third byte share a key;
  // numbers or generations that differ in their low bytes do not.
  TempDir dir;
  testsupport::WriteFile(dir / "source.pdf", kSourcePdf);
  ASSERT_EQ(testsupport::RunShell(
                "qpdf --warning-exit-0 --no-warn --allow-weak-crypto --object-streams=disable --encrypt '' o 40 -- " +
                ShellQuote(dir / "source.pdf") + " " + ShellQuote(dir / "e.pdf")),
            0);
  OpenedFile file(dir / "e.pdf");
  ASSERT_NE(file.security, nullptr);
  const C_PDF_StandardSecurity& security = *file.security;
  EXPECT_EQ(security.ObjectKey(5, 0).size(), 10u);  // n + 5 bytes for a 40-bit key
  EXPECT_EQ(security.ObjectKey(5, 0), security.ObjectKey(5 + (1 << 24), 0));
  EXPECT_EQ(security.ObjectKey(5, 0), security.ObjectKey(5, 1 << 16));
  EXPECT_NE(security.ObjectKey(5, 0), security.ObjectKey(6, 0));
  EXPECT_NE(security.ObjectKey(5, 0), security.ObjectKey(5 + (1 << 16), 0));
  EXPECT_NE(security.ObjectKey(5, 0), security.ObjectKey(5, 1));
}

}  // namespace
