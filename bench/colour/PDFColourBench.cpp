// Image-sample conversion, the hot path of colour: a 1000-pixel row of
// varied samples in the device spaces, in a Separation space with a
// calculator tint transform and in a two-colourant DeviceN space (one
// evaluation per pixel), and one calculator evaluation on its own.
#include "engine/colour/PDFColorSpace.h"
#include "engine/colour/PDFFunction.h"
#include "engine/colour/tests/ColourFixture.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using colourfixture::C_ColourDocument;
using colourfixture::ParseValue;
using pdffixture::Stream;

// Times colour conversion per sample. Each row benchmark gives ConvertRow a colour space in PDF
// syntax; it is parsed once against a document built from Objects(), and each timed iteration then
// converts the same 1000 samples. The calculator spaces find their tint functions by object
// number, so the order of the streams in Objects() must agree with the references 4 0 R and 5 0 R.
// BM_CalculatorEvaluate reads function 4 directly and times it without a colour space.
const std::vector<std::string>& Objects() {
  // An input of 0.6 takes the 0.9 mul branch in function 4 and leaves 0.18 0.54 0.28, one value
  // per RGB component.
  static const std::vector<std::string> objects = {
      Stream("{ dup 0.3 mul exch dup 0.5 gt { 0.9 mul } { 0.2 add } ifelse 1 index 0.1 add }",
             "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]"),                                      // 4
      Stream("{ 2 copy add 0.5 mul 0 }", "/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]"),  // 5
  };
  return objects;
}

void ConvertRow(benchmark::State& state, const char* definition, int components) {
  C_ColourDocument document(Objects());
  std::unique_ptr<S_PDF_Lex_Object> value = ParseValue(definition);
  std::unique_ptr<C_PDF_ColorSpace> space = C_PDF_ColorSpace::Parse(document.Reader(), value.get());
  std::vector<uint8_t> row(1000 * 3);
  for (auto _ : state) {
    for (int x = 0; x < 1000; ++x) {
      // 37 is odd, so 256 consecutive x give all 256 byte values; x = 7 gives 259 & 0xFF = 3.
      const int s = (x * 37) & 0xFF;
      space->ConvertSample(&row[x * 3], &row[x * 3 + 1], &row[x * 3 + 2], s, components > 1 ? 255 - s : 0,
                           components > 2 ? x & 0xFF : 0, components > 3 ? (x >> 2) & 0xFF : 0, 8);
    }
    benchmark::DoNotOptimize(row.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_RowDeviceRGB(benchmark::State& state) { ConvertRow(state, "/DeviceRGB", 3); }
void BM_RowDeviceCMYK(benchmark::State& state) { ConvertRow(state, "/DeviceCMYK", 4); }
void BM_RowSeparationCalculator(benchmark::State& state) {
  ConvertRow(state, "[/Separation /Spot /DeviceRGB 4 0 R]", 1);
}
void BM_RowDeviceNCalculator(benchmark::State& state) { ConvertRow(state, "[/DeviceN [/A /B] /DeviceCMYK 5 0 R]", 2); }

void BM_CalculatorEvaluate(benchmark::State& state) {
  C_ColourDocument document(Objects());
  std::unique_ptr<S_PDF_Lex_Object> reference = ParseValue("4 0 R");
  std::unique_ptr<C_PDF_Function> function = C_PDF_Function::Read(document.Reader(), reference.get());
  double x = 0.0;
  for (auto _ : state) {
    // x returns to 0 only after a value above 1.0 was evaluated, so one input per cycle lies just
    // outside the function's /Domain.
    x = x > 1.0 ? 0.0 : x + 0.01;
    benchmark::DoNotOptimize(function->Evaluate(&x));
  }
}

BENCHMARK(BM_RowDeviceRGB);
BENCHMARK(BM_RowDeviceCMYK);
BENCHMARK(BM_RowSeparationCalculator);
BENCHMARK(BM_RowDeviceNCalculator);
BENCHMARK(BM_CalculatorEvaluate);

}  // namespace

BENCHMARK_MAIN();
