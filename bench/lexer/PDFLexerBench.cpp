// Lexer throughput on the two shapes the engine reads most: content-stream
// tokens read one by one into a reused object, and object text with nested
// dictionaries, arrays and references read as whole values.
#include "engine/reader/PDFLexer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string ContentStream() {
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    text += "BT /F1 12 Tf 72.5 " + std::to_string(i % 800) +
            " Td (Hello \\(world\\) line) Tj ET\n"
            "q 1 0 0 1 0 0 cm 0.2 0.4 0.6 rg 10 10 m 200.25 10 l 200 300 l h f Q\n"
            "[(W) 120 (or) -40 (ld)] TJ <48656C6C6F> Tj\n";
  }
  return text;
}

std::string ObjectText() {
  std::string text;
  for (int i = 1; i < 5000; ++i) {
    const std::string n = std::to_string(i);
    text += n + " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + n +
            " 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R >> /ProcSet [/PDF /Text] >> "
            "/Annots [7 0 R 8 0 R 9 0 R] /Name (Page#" +
            n + ") >>\nendobj\n";
  }
  return text;
}

void ReadAll(benchmark::State& state, const std::string& text) {
  S_PDF_Lex_Object object;
  for (auto _ : state) {
    C_PDF_MemorySource source(text.data(), static_cast<int64_t>(text.size()));
    C_PDF_Lexer lexer(&source);
    int64_t values = 0;
    while (lexer.ReadObject(&object, true)) {
      ++values;
    }
    benchmark::DoNotOptimize(values);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_ContentStreamTokens(benchmark::State& state) { ReadAll(state, ContentStream()); }
void BM_ObjectValues(benchmark::State& state) { ReadAll(state, ObjectText()); }

BENCHMARK(BM_ContentStreamTokens);
BENCHMARK(BM_ObjectValues);

}  // namespace

BENCHMARK_MAIN();
