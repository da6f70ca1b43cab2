// Reads arbitrary text as the objects of a small document (object 4 first;
// a line "%%next" starts the next object) and reads object 4 as a function,
// as the tint transform of Separation and DeviceN spaces and as a colour
// space of its own, converting colours and image samples with each. Hostile
// dictionaries must end in a refusal or an exception, never a crash or hang.
#include "engine/colour/PDFColorSpace.h"
#include "engine/colour/PDFFunction.h"
#include "engine/colour/tests/ColourFixture.h"
#include "engine/reader/PDFException.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kMaxObjects = 16;

std::vector<std::string> SplitObjects(std::string_view text) {
  std::vector<std::string> objects;
  constexpr std::string_view kMarker = "\n%%next\n";
  while (objects.size() < kMaxObjects) {
    const size_t at = text.find(kMarker);
    objects.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) {
      break;
    }
    text.remove_prefix(at + kMarker.size());
  }
  return objects;
}

void Exercise(C_PDF_ColorSpace& space) {
  const double components[][4] = {{0.0, 0.0, 0.0, 0.0}, {1.0, 0.5, 0.25, 1.0}, {-3.0, 7.0, 1e300, -1.0}};
  for (const auto& c : components) {
    (void)space.GetRGB(c[0], c[1], c[2], c[3]);
  }
  uint8_t b = 0;
  uint8_t g = 0;
  uint8_t r = 0;
  for (int bits : {1, 8}) {
    space.ConvertSample(&b, &g, &r, 1, 0, 255, 7, bits);
  }
  (void)space.GetInitialColor();
  (void)space.GetComponentCount();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  colourfixture::C_ColourDocument document(SplitObjects(std::string_view(reinterpret_cast<const char*>(data), size)));
  if (!document.Opened()) {
    return 0;
  }
  try {
    std::unique_ptr<S_PDF_Lex_Object> reference = colourfixture::ParseValue("4 0 R");
    if (std::unique_ptr<C_PDF_Function> function = C_PDF_Function::Read(document.Reader(), reference.get())) {
      std::vector<double> inputs(static_cast<size_t>(function->InputCount()), 0.5);
      for (double x : {0.0, 0.5, 1.0, -2.0}) {
        inputs.assign(inputs.size(), x);
        (void)function->Evaluate(inputs.data());
      }
    }
  } catch (const C_PDF_Exception&) {
  }
  for (const char* text : {"[/Separation /S /DeviceRGB 4 0 R]", "[/DeviceN [/A /B /C] /DeviceCMYK 4 0 R]", "4 0 R",
                           "[/Indexed 4 0 R 3 <00112233445566778899AABB>]"}) {
    try {
      std::unique_ptr<S_PDF_Lex_Object> value = colourfixture::ParseValue(text);
      if (std::unique_ptr<C_PDF_ColorSpace> space = C_PDF_ColorSpace::Parse(document.Reader(), value.get())) {
        Exercise(*space);
      }
    } catch (const C_PDF_Exception&) {
    }
  }
  return 0;
}
