#pragma once
// The integer and symbol-ID decoding procedures of JBIG2's arithmetic coding,
// each with its own set of contexts over the shared MQ decoder.

#include <cstdint>
#include <vector>

#include "engine/reader/filters/MqDecoder.h"

class C_PDF_Jbig2ArithInt {
 public:
  C_PDF_Jbig2ArithInt() : m_contexts(512) {}
  // False for the out-of-band value; values beyond int are damage and come out clamped.
  [[nodiscard]] bool Decode(C_PDF_MqDecoder& mq, std::int32_t& value);

 private:
  std::vector<S_PDF_MqContext> m_contexts;
};

class C_PDF_Jbig2ArithId {
 public:
  // codeLength bits per ID; at most kMaxCodeLength.
  explicit C_PDF_Jbig2ArithId(int codeLength) : m_length(codeLength), m_contexts(std::size_t{1} << (codeLength + 1)) {}
  static constexpr int kMaxCodeLength = 20;
  [[nodiscard]] std::uint32_t Decode(C_PDF_MqDecoder& mq);

 private:
  int m_length;
  std::vector<S_PDF_MqContext> m_contexts;
};

// The contexts of every integer procedure a text region or symbol dictionary uses.
struct S_PDF_Jbig2IntContexts {
  C_PDF_Jbig2ArithInt iadh, iadw, iaex, iaai, iadt, iafs, iads, iait, iari, iardw, iardh, iardx, iardy;
};
