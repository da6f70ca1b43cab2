#pragma once

#include "engine/colour/PDFFunction.h"

#include <cstdint>
#include <string_view>
#include <vector>

// Type 4: a program in the PostScript calculator language, compiled once into
// straight code with forward jumps for if and ifelse, and run on a bounded
// stack of doubles whenever the function is evaluated.
class C_PDF_CalculatorFunction : public C_PDF_Function {
 public:
  // The operand stack holds at most this many values; programs nest braces
  // at most kMaxBlockDepth deep.
  static constexpr size_t kMaxStack = 100;
  static constexpr int kMaxBlockDepth = 64;

  int Evaluate(const double* inputs) override;
  bool Init(const S_PDF_Lex_Object& dictionary, std::span<const uint8_t> data) override;

  // Compiles a program text; false when it cannot be read (unbalanced
  // braces, a block not used by if or ifelse, nesting too deep).
  bool Compile(std::string_view program);

  enum class E_Op : uint8_t;
  struct S_Instruction {
    E_Op op;
    double value = 0.0;   // a number to push
    uint32_t target = 0;  // jump destination
  };

 private:
  std::vector<S_Instruction> m_code;
  std::vector<double> m_stack;
};
