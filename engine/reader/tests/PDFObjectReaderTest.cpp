#include "engine/reader/tests/ObjectReaderTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A classic PDF with a correct table around the given object bodies.
std::string BuildPdf(const std::vector<std::pair<int, std::string>>& objects, const std::string& trailerExtra = "") {
  std::string out = "%PDF-1.4\n";
  std::vector<std::pair<int, size_t>> offsets;
  int size = 1;
  for (const auto& [num, body] : objects) {
    offsets.emplace_back(num, out.size());
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    size = std::max(size, num + 1);
  }
  const size_t xref = out.size();
  out += "xref\n0 1\n0000000000 65535 f \n";
  char line[32];
  for (const auto& [num, offset] : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += std::to_string(num) + " 1\n" + line;
  }
  out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R" + trailerExtra + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string Stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " >>\nstream\n" + data + "\nendstream";
}

std::string Deflate(const std::string& plain) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
           static_cast<uLong>(plain.size()));
  packed.resize(size);
  return packed;
}

Bytes Decode(OpenedPdf& pdf, int objNum) {
  const auto stream = pdf.Load(objNum);
  Bytes out;
  const int length = pdf.reader->DecodeStream(out, stream.get());
  EXPECT_EQ(length, out.empty() ? length : static_cast<int>(out.size()));
  return out;
}

// The length DecodeStream gives for object objNum.
int DecodedLength(OpenedPdf& pdf, int objNum) {
  const auto stream = pdf.Load(objNum);
  Bytes out;
  return pdf.reader->DecodeStream(out, stream.get());
}

TEST(ObjectReader, StreamLengthsFollowTheDataWhenTheDeclaredOneIsWrong) {
  const std::string data98(98, 'd');
  const std::string data500(500, 'e');
  const std::string text = BuildPdf({
      {1, "<< /Type /Catalog >>"},
      // 100 declared for 98 bytes followed by CR LF: close enough, kept.
      {2, "<< /Length 100 >>\nstream\r\n" + data98 + "\r\nendstream"},
      // 10 declared for 500 bytes: the length comes from "endstream".
      {3, Stream("/Length 10", data500)},
      // No Length, and a Length far beyond the end of the file.
      {4, Stream("", "abc")},
      {5, Stream("/Length 99999999", "xyz")},
      // Length read from an object after the stream, whose own Length is wrong too.
      {6, Stream("/Length 7 0 R", "0123456789")},
      {7, "10"},
      // A Length object that does not exist: the data still ends at "endstream".
      {8, Stream("/Length 99 0 R", "qrs")},
      // "endstream" inside the data does not end it unless it stands alone.
      {9, Stream("/Length 3", "endstreamx")},
  });
  OpenedPdf pdf;
  pdf.OpenText(text);
  EXPECT_EQ(Decode(pdf, 2), ToBytes(data98 + "\r\n"));
  EXPECT_EQ(Decode(pdf, 3), ToBytes(data500));
  EXPECT_EQ(Decode(pdf, 4), ToBytes("abc"));
  EXPECT_EQ(Decode(pdf, 5), ToBytes("xyz"));
  EXPECT_EQ(Decode(pdf, 8), ToBytes("qrs"));
  EXPECT_EQ(Decode(pdf, 9), ToBytes("endstreamx"));

  // The indirect Length moves the lexer; it is back after the data.
  const auto six = pdf.Load(6);
  EXPECT_EQ(six->kind, PDF_KIND_STREAM);
  EXPECT_EQ(six->Text(), "0123456789");
  S_PDF_Lex_Object next;
  ASSERT_TRUE(pdf.lexer->ReadObject(&next, false));
  EXPECT_EQ(next.Text(), "endstream");
}

TEST(ObjectReader, ManyStreamsWithoutEndstreamAreSearchedOnce) {
  // Thousands of streams and no "endstream" anywhere: each search would run
  // to the end of the file; the reader remembers the first search instead.
  std::vector<std::pair<int, std::string>> objects{{1, "<< /Type /Catalog >>"}};
  for (int n = 2; n < 4000; ++n) {
    objects.emplace_back(n, "<< /Length " + std::to_string(n % 3 == 0 ? 5 : 900000) + " >>\nstream\nabcdefgh");
  }
  const std::string text = BuildPdf(objects);
  OpenedPdf pdf;
  pdf.OpenText(text);
  for (int n = 2; n < 4000; ++n) {
    const auto stream = pdf.Load(n);
    ASSERT_EQ(stream->kind, PDF_KIND_STREAM);
    // A declared length is kept when nothing contradicts it, held to the file's end.
    const std::string_view data = stream->Text();
    EXPECT_EQ(data.substr(0, 5), "abcde");
    if (n % 3 == 0) {
      EXPECT_EQ(data.size(), 5u);
    } else {
      EXPECT_TRUE(std::string_view(text).ends_with(data));
    }
  }
}

TEST(ObjectReader, ResolveLoadsReferencesAndCopiesEverythingElse) {
  const std::string text = BuildPdf({{1, "<< /Type /Catalog /Kids [2 0 R 3 0 R] >>"}, {2, "(two)"}, {3, "[1 2 R 3]"}});
  OpenedPdf pdf;
  pdf.OpenText(text);
  const auto catalog = pdf.Load(1);
  const S_PDF_Lex_Object* kids = catalog->Find("Kids");
  ASSERT_NE(kids, nullptr);
  const auto two = pdf.reader->Resolve(kids->first.get());
  EXPECT_EQ(two->kind, PDF_KIND_STRING);
  EXPECT_EQ(two->Text(), "two");
  EXPECT_EQ(two->objNum, 2);
  const auto copy = pdf.reader->Resolve(kids);
  EXPECT_EQ(DescribePDFObject(*copy), DescribePDFObject(*kids));
  EXPECT_EQ(pdf.reader->Resolve(nullptr)->kind, PDF_KIND_NONE);

  // A missing object, or one whose header names another, fails alone.
  S_PDF_Lex_Object missing;
  missing.kind = PDF_KIND_REFERENCE;
  missing.objNum = 40;
  missing.genNum = 0;
  EXPECT_EQ(CodeOf([&] { (void)pdf.reader->Resolve(&missing); }), PDF_ERR_OBJECT_NOT_FOUND);
  EXPECT_EQ(CodeOf([&] { pdf.Load(2, 1); }), PDF_ERR_OBJECT_NOT_FOUND);
  EXPECT_EQ(DescribePDFObject(*pdf.Load(3)), "[1 2 R 3]");
}

TEST(ObjectReader, FilterChainsAndParametersDecodeThroughBothBuffers) {
  const std::string plain = "BT /F1 12 Tf (chain) Tj ET\n";
  std::string hexOfFlate;
  for (unsigned char c : Deflate(plain)) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hexOfFlate += two;
  }
  const std::string text = BuildPdf({
      {1, "<< /Type /Catalog >>"},
      {2, Stream("/Filter [/AHx /Fl]", hexOfFlate + ">")},
      {3, Stream("/Filter 4 0 R /DecodeParms 5 0 R", Deflate(std::string("\x02\x01\x02\x02\x03\x04", 6)))},
      {4, "/FlateDecode"},
      {5, "<< /Predictor 12 /Columns 2 >>"},
      {6, Stream("/Filter []", "raw")},
      {8, Stream("/Filter null", "also raw")},
      // A dictionary of parameters beside a filter array gives no parameters.
      {7, Stream("/Filter [/FlateDecode] /DecodeParms << /Predictor 12 /Columns 2 >>",
                 Deflate(std::string("\x02\x01\x02", 3)))},
  });
  OpenedPdf pdf;
  pdf.OpenText(text);
  EXPECT_EQ(Decode(pdf, 2), ToBytes(plain));
  EXPECT_EQ(Decode(pdf, 3), (Bytes{1, 2, 4, 6}));
  EXPECT_EQ(Decode(pdf, 6), ToBytes("raw"));
  EXPECT_EQ(Decode(pdf, 8), ToBytes("also raw"));
  EXPECT_EQ(Decode(pdf, 7), (Bytes{2, 1, 2}));

  // Inline image data: abbreviated names, parameters given apart.
  auto name = [](std::string_view text) {
    auto object = std::make_unique<S_PDF_Lex_Object>();
    object->kind = PDF_KIND_NAME;
    object->SetText(text);
    return object;
  };
  auto parms = std::make_unique<S_PDF_Lex_Object>();
  parms->kind = PDF_KIND_DICTIONARY;
  auto number = std::make_unique<S_PDF_Lex_Object>();
  number->kind = PDF_KIND_NUMBER;
  number->SetText("12");
  parms->AppendPair(name("Predictor"), std::move(number));
  Bytes out;
  EXPECT_EQ(
      pdf.reader->DecodeInlineData(out, Deflate(std::string("\x00\x07\x02\x01", 4)), name("Fl"), std::move(parms)), 2);
  EXPECT_EQ(out, (Bytes{7, 8}));
  EXPECT_EQ(pdf.reader->DecodeInlineData(out, "41 42>", name("AHx"), nullptr), 2);
  EXPECT_EQ(out, ToBytes("AB"));
}

TEST(ObjectReader, DamagedFlateDataKeepsWhatDecodedAndFailsWhenNothingDid) {
  const std::string deflated = Deflate(std::string(300, 'x') + "tail");
  const struct {
    const char* what;
    std::string data;
    int length;  // -1: the decode fails
  } cases[] = {
      {"not zlib data at all", "these bytes were never deflated", -1},
      {"a zlib header and nothing after it", deflated.substr(0, 2), -1},
      {"an empty stream", "", 0},
      // A stored block of 300 bytes that ends after 150 of them.
      {"zlib data cut short", std::string("\x78\x01\x01\x2c\x01\xd3\xfe", 7) + std::string(150, 'x'), 150},
      {"whole zlib data", deflated, 304},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The reader reads the text in place: it lives as long as the reader.
    const std::string text = BuildPdf({{1, "<< /Type /Catalog >>"}, {2, Stream("/Filter /FlateDecode", c.data)}});
    OpenedPdf pdf;
    pdf.OpenText(text);
    RecordingErrorLog log;
    const int length = DecodedLength(pdf, 2);
    EXPECT_EQ(length, c.length);
    // One line for damaged data, none for whole data.
    ASSERT_EQ(log.lines.size(), c.length == 304 ? 0u : 1u);
    if (!log.lines.empty()) {
      EXPECT_NE(log.lines[0].find("Flate data of object 2 0 is damaged"), std::string::npos) << log.lines[0];
    }
  }
}

TEST(ObjectReader, StreamsThatCannotBeDecodedFailWithTheirCodes) {
  OpenedPdf pdf;
  pdf.OpenFile("self-length.pdf");
  // Lengths that need the stream itself, directly or through another stream.
  for (int objNum : {4, 5, 6}) {
    SCOPED_TRACE(objNum);
    EXPECT_EQ(CodeOf([&] { pdf.Load(objNum); }), PDF_ERR_DAMAGED_FILE);
  }
  EXPECT_EQ(pdf.Load(7)->Text(), "abc");

  const struct {
    int objNum;
    std::string line;
  } unknown[] = {
      {9,
       "Error:Message=(1) This version of Ostrelle can not process NoSuchDecode stream filters. ZVK will try to "
       "continue processing the rest of this document..."},
      {10,
       "Error:msg=(4) This version of Ostrelle can not process Bogus stream filters. ZVK will try to continue "
       "processing the rest of this document..."},
      {12,
       "Error:msg=(3) This version of Ostrelle can not process Bogus stream filters. ZVK will try to continue "
       "processing the rest of this document..."},
      {13,
       "Error:msg=(2) This version of Ostrelle can not process Bogus stream filters. ZVK will try to continue "
       "processing the rest of this document..."},
  };
  for (const auto& c : unknown) {
    SCOPED_TRACE(c.objNum);
    RecordingErrorLog log;
    const auto stream = pdf.Load(c.objNum);
    Bytes out;
    EXPECT_EQ(CodeOf([&] { pdf.reader->DecodeStream(out, stream.get()); }), PDF_ERR_INTERNAL);
    EXPECT_EQ(log.lines, std::vector<std::string>{c.line});
  }

  // Truncated Flate data: what did inflate is kept, and the log says so.
  RecordingErrorLog log;
  const Bytes partial = Decode(pdf, 11);
  EXPECT_FALSE(partial.empty());
  EXPECT_EQ(std::string(partial.begin(), partial.end()).rfind("BT /F1 24 Tf 72 700 Td (Hello, reader) Tj ET\n", 0), 0u);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("object 11 0 is damaged"), std::string::npos);

  // Not a stream at all: internal error 17.
  const auto notStream = pdf.Load(2);
  Bytes out;
  EXPECT_EQ(CodeOf([&] { pdf.reader->DecodeStream(out, notStream.get()); }), PDF_ERR_INTERNAL);
  EXPECT_EQ(log.lines.back(), "Error:InternalError=" + FatalInternalErrorText(17));
}

// Stands in for the security handler: XOR with the object number.
class XorDecrypter : public C_PDF_StreamDecrypter {
 public:
  void DecryptStream(int objNum, int, std::string& bytes) override {
    ++calls;
    for (char& c : bytes) {
      c = static_cast<char>(c ^ objNum);
    }
  }
  int calls = 0;
};

TEST(ObjectReader, EncryptedStreamsDecodeTheSameEveryTime) {
  std::string secret = "secret";
  for (char& c : secret) {
    c = static_cast<char>(c ^ 2);
  }
  const std::string text = BuildPdf({{1, "<< /Type /Catalog >>"}, {2, Stream("/Length 6", secret)}});
  OpenedPdf pdf;
  pdf.OpenText(text);
  XorDecrypter decrypter;
  pdf.reader->SetSecurityHandler(&decrypter);
  const auto stream = pdf.Load(2);
  for (int pass = 0; pass < 2; ++pass) {
    Bytes out;
    EXPECT_EQ(pdf.reader->DecodeStream(out, stream.get()), 6);
    EXPECT_EQ(out, ToBytes("secret"));
  }
  EXPECT_EQ(decrypter.calls, 2);

  // Inline data comes from an already decrypted content stream.
  Bytes out;
  EXPECT_EQ(pdf.reader->DecodeInlineData(out, "plain", nullptr, nullptr), 5);
  EXPECT_EQ(decrypter.calls, 2);
}

TEST(ObjectReader, OutsideDecodersGetTheirParametersAndDecodedGlobals) {
  const std::string text = BuildPdf({
      {1, "<< /Type /Catalog >>"},
      {2, Stream("/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 3 0 R >>", "page")},
      {3, Stream("/Filter /ASCIIHexDecode", "676c6f62616c73>")},
      {4, Stream("/Filter /CCF /DecodeParams << /K -1 /Columns 8 >>", "fax")},
      {5, Stream("/Filter /JPXDecode", "jpx")},
      {6, Stream("/Filter /LZXDecode", "lzx")},
  });
  OpenedPdf pdf;
  pdf.OpenText(text);
  std::string seenParms;
  C_PDF_ObjectReader::SetImageFilterDecoder("JBIG2Decode", [](const S_PDF_FilterInput& in, C_PDF_DecodeBuffer& out) {
    (void)out.Append(in.jbig2Globals.data(), in.jbig2Globals.size());
    (void)out.Put('+');
    (void)out.Append(in.data.data(), in.data.size());
    return E_PDF_FilterStatus::Ok;
  });
  C_PDF_ObjectReader::SetImageFilterDecoder("CCITTFaxDecode", [&](const S_PDF_FilterInput& in, C_PDF_DecodeBuffer&) {
    seenParms = in.parms != nullptr ? DescribePDFObject(*in.parms) : "none";
    return E_PDF_FilterStatus::Damaged;
  });
  EXPECT_EQ(Decode(pdf, 2), ToBytes("globals+page"));
  {
    RecordingErrorLog log;
    EXPECT_TRUE(Decode(pdf, 4).empty());
    EXPECT_EQ(log.lines.size(), 1u);
  }
  EXPECT_NE(seenParms.find("/Columns 8"), std::string::npos);

  // Without an installed decoder the reader's own decoders run (the JPX
  // one finds no picture in these bytes); a filter with neither is one this
  // version cannot process.
  C_PDF_ObjectReader::SetImageFilterDecoder("JBIG2Decode", nullptr);
  C_PDF_ObjectReader::SetImageFilterDecoder("CCITTFaxDecode", nullptr);
  {
    RecordingErrorLog log;
    EXPECT_TRUE(Decode(pdf, 5).empty());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("JPX data of object 5 0 is damaged"), std::string::npos);
  }
  RecordingErrorLog log;
  const auto stream = pdf.Load(6);
  Bytes out;
  EXPECT_EQ(CodeOf([&] { pdf.reader->DecodeStream(out, stream.get()); }), PDF_ERR_INTERNAL);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("(1) This version of Ostrelle can not process LZXDecode stream filters."),
            std::string::npos);
}

TEST(ObjectReader, BrokenOffsetsFailTheObjectAndKeepTheReaderUsable) {
  OpenedPdf pdf;
  pdf.OpenFile("broken-offsets.pdf");
  EXPECT_EQ(CodeOf([&] { pdf.Load(1); }), PDF_ERR_OBJECT_NOT_FOUND);
  EXPECT_EQ(CodeOf([&] { pdf.Load(4); }), PDF_ERR_OBJECT_NOT_FOUND);

  OpenedPdf good;
  good.OpenFile("filters.pdf");
  EXPECT_EQ(CodeOf([&] { good.Load(99); }), PDF_ERR_OBJECT_NOT_FOUND);
  EXPECT_EQ(good.Load(10)->Text(), "plain bytes, no filter\n");
}

}  // namespace
