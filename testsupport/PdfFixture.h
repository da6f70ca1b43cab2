// Small PDFs written in memory for the engine's tests, fuzz harnesses and
// benchmarks: objects 1..n with a correct cross-reference table.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pdffixture {

// The body of object k is objects[k - 1]; the trailer names object 1 the
// catalog unless trailerExtra says otherwise.
inline std::string BuildPdf(const std::vector<std::string>& objects, const std::string& trailerExtra = "/Root 1 0 R") {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t k = 0; k < objects.size(); ++k) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof(line), "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " " + trailerExtra + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

inline std::string Stream(const std::string& data, const std::string& extra = "") {
  return "<< /Length " + std::to_string(data.size()) + " " + extra + " >>\nstream\n" + data + "\nendstream";
}

// A one-page document (objects 1-3) whose page has the given content and
// resources dictionary text; more objects follow from number 5.
inline std::string OnePage(const std::string& content, const std::string& resources = "<< >>",
                           const std::vector<std::string>& more = {}) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Resources " + resources + " /Contents 4 0 R >>",
      Stream(content),
  };
  objects.insert(objects.end(), more.begin(), more.end());
  return BuildPdf(objects);
}

}  // namespace pdffixture
