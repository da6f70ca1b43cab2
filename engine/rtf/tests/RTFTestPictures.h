#pragma once
// The pictures of an RTF text read back for the tests: each shape's
// placement words and picture, and a JPEG decoded by djpeg.

#include "engine/rtf/RTFDocumentBuffer.h"
#include "engine/rtf/tests/RTFTestFonts.h"
#include "engine/rtf/tests/RTFTestReader.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// A picture as djpeg reads it back: size and RGB pixels.
struct Picture {
  int width = 0;
  int height = 0;
  std::string rgb;
  [[nodiscard]] bool RedAt(int x, int y) const {
    const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + (static_cast<size_t>(y) * width + x) * 3;
    return p[0] > 200 && p[2] < 60;
  }
};

inline std::optional<Picture> DecodeWithDjpeg(const std::vector<uint8_t>& jpeg) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "p.jpg", std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
  const std::string ppm = testsupport::CaptureShell("djpeg -pnm " + testsupport::ShellQuote((dir / "p.jpg").string()));
  std::istringstream in(ppm);
  std::string magic;
  int maxValue = 0;
  Picture picture;
  if (!(in >> magic >> picture.width >> picture.height >> maxValue) || magic != "P6" || maxValue != 255) {
    return std::nullopt;
  }
  in.get();
  picture.rgb = ppm.substr(static_cast<size_t>(in.tellg()));
  if (picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3) {
    return std::nullopt;
  }
  return picture;
}

// The shapes of a body, each with its placement words and picture bytes.
struct Shape {
  std::map<std::string, long> words;  // shpleft, shpz, ...
  std::u16string pictureText;
};

inline std::vector<Shape> ReadShapes(const C_RTFDocumentBuffer& buffer) {
  std::string error;
  const auto doc = ReadRtf(buffer.Compose(RTFTestFonts().Lookup(), false), error);
  EXPECT_TRUE(doc) << error;
  std::vector<Shape> shapes;
  if (!doc) {
    return shapes;
  }
  std::vector<const RtfGroup*> instances;
  doc->root->FindAll("shpinst", instances);
  for (const RtfGroup* inst : instances) {
    Shape shape;
    for (const RtfItem& item : inst->items) {
      if (const auto* w = item.Word(); w != nullptr && w->param) {
        shape.words[w->name] = *w->param;
      }
    }
    if (const RtfGroup* pict = inst->Find("pict")) {
      shape.pictureText = pict->Text();
    }
    shapes.push_back(shape);
  }
  return shapes;
}
