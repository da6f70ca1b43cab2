// Compiles arbitrary bytes as a PostScript calculator program of two inputs
// and three outputs and runs it at a few inputs. Reading and running must
// never crash, hang or read outside the program.
#include "engine/colour/PDFCalculatorFunction.h"
#include "engine/colour/tests/ColourFixture.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::unique_ptr<S_PDF_Lex_Object> dictionary =
      colourfixture::ParseValue("<< /FunctionType 4 /Domain [-10 10 -10 10] /Range [-1e6 1e6 0 1 0 1] >>");
  C_PDF_CalculatorFunction calculator;
  if (!calculator.Init(*dictionary, std::span<const uint8_t>(data, size))) {
    return 0;
  }
  const double inputs[][2] = {{0.0, 0.0}, {1.0, 0.5}, {-7.5, 3.0}, {1e300, -1e300}};
  for (const auto& in : inputs) {
    const int count = calculator.Evaluate(in);
    if (count != -1 && count != calculator.OutputCount()) {
      __builtin_trap();
    }
  }
  return 0;
}
