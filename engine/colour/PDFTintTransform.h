#pragma once

#include "engine/colour/PDFFunction.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class C_PDF_ObjectReader;
struct S_PDF_Lex_Object;

// The functions of one Separation or DeviceN colour space (or any other
// holder), kept by the text "%d_%d" of generation and object number, with the
// outputs of the last evaluation.
class C_PDF_TintTransform {
 public:
  explicit C_PDF_TintTransform(C_PDF_ObjectReader* reader);
  C_PDF_TintTransform(const C_PDF_TintTransform&) = delete;
  C_PDF_TintTransform& operator=(const C_PDF_TintTransform&) = delete;
  ~C_PDF_TintTransform();

  // Reads value (a function dictionary, stream or a reference to one) into
  // the map. False when it does not make a function.
  bool ReadFunction(const S_PDF_Lex_Object* value);

  // Evaluates the function of (generation, objectNumber), or the first one
  // when both are -1, at count inputs (missing inputs count as 0, extra ones
  // are not read). Without a function the outputs are the inputs up to the
  // first negative one. Returns the output count, or -1 from the function.
  int Evaluate(const double* inputs, int count, int objectNumber = -1, int generation = -1);

  [[nodiscard]] const std::vector<double>& Outputs() const { return m_outputs; }
  [[nodiscard]] bool HasFunction() const { return !m_functions.empty(); }
  [[nodiscard]] size_t FunctionCount() const { return m_functions.size(); }
  [[nodiscard]] static std::string Key(int objectNumber, int generation);

 private:
  C_PDF_ObjectReader* m_reader;
  std::map<std::string, std::unique_ptr<C_PDF_Function>> m_functions;
  std::vector<double> m_outputs;
  std::vector<double> m_inputs;
};
