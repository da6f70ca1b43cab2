// Interpreting a text-heavy page into its display list: a page of about 60
// lines set word by word (Tj, TJ with kerning, Td, Tf), as word processors
// write them, and the same page as a whole document page through the cache.
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/render/PDFCreator.h"
#include "testsupport/PdfFixture.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string TextPage() {
  std::string text = "BT\n/F1 10 Tf 12 TL 0 g\n";
  for (int line = 0; line < 60; ++line) {
    text += "1 0 0 1 72 " + std::to_string(740 - line * 11) + " Tm\n";
    for (int word = 0; word < 12; ++word) {
      text += "(word" + std::to_string(word) + ") Tj 3.2 0 Td ";
    }
    text += "[(Ke) 30 (rn) -15.5 (ing) 120 (at the end of the line)] TJ T*\n";
  }
  text += "ET\nq 0.5 w 72 60 m 540 60 l S Q\n";
  return text;
}

struct S_Fixture {
  S_Fixture() : content(TextPage()), pdf(pdffixture::OnePage(content, "<< >>")) {
    document.OpenMemory(reinterpret_cast<const unsigned char*>(pdf.data()), static_cast<int64_t>(pdf.size()));
  }
  std::string content;
  std::string pdf;
  C_PDF_Document document{MakeResourceManager};
};

void BM_InterpretTextPage(benchmark::State& state) {
  S_Fixture fixture;
  C_PDF_Creator creator(&fixture.document);
  size_t ops = 0;
  for (auto _ : state) {
    auto list = creator.InterpretContent(fixture.content, nullptr);
    ops = list->ops.size();
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fixture.content.size()));
  state.counters["ops"] = static_cast<double>(ops);
  state.counters["ops/s"] = benchmark::Counter(static_cast<double>(ops) * static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpretTextPage);

void BM_PageDisplayList(benchmark::State& state) {
  S_Fixture fixture;
  for (auto _ : state) {
    C_PDF_Creator creator(&fixture.document);
    benchmark::DoNotOptimize(creator.GetDisplayList(1));
  }
}
BENCHMARK(BM_PageDisplayList);

}  // namespace

BENCHMARK_MAIN();
