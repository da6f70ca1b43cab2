/*
 * Keeps functions under a text key made from their object id and evaluates one at a time, copying
 * its results so they outlast that function's next call.
 */
#include "engine/colour/PDFTintTransform.h"

#include "engine/reader/PDFException.h"
#include "engine/reader/PDFLexObject.h"

#include <algorithm>
#include <cstdio>

C_PDF_TintTransform::C_PDF_TintTransform(C_PDF_ObjectReader* reader) : m_reader(reader) {}

C_PDF_TintTransform::~C_PDF_TintTransform() = default;

std::string C_PDF_TintTransform::Key(int objectNumber, int generation) {
  char key[32];
  std::snprintf(key, sizeof(key), "%d_%d", generation, objectNumber);
  return key;
}

bool C_PDF_TintTransform::ReadFunction(const S_PDF_Lex_Object* value) {
  std::unique_ptr<C_PDF_Function> function;
  try {
    function = C_PDF_Function::Read(m_reader, value);
  } catch (const C_PDF_Exception&) {
    // A function object that cannot be loaded leaves the holder without it.
    return false;
  }
  if (function == nullptr) {
    return false;
  }
  const std::string key = Key(function->id.objNum, function->id.genNum);
  // Reading the same object again replaces its function. Functions given in place share the key
  // -1_-1, so the latest one stays.
  m_functions.insert_or_assign(key, std::move(function));
  return true;
}

int C_PDF_TintTransform::Evaluate(const double* inputs, int count, int objectNumber, int generation) {
  count = std::max(count, 0);
  C_PDF_Function* function = nullptr;
  if (objectNumber == -1 && generation == -1) {
    function = m_functions.empty() ? nullptr : m_functions.begin()->second.get();
  } else {
    auto it = m_functions.find(Key(objectNumber, generation));
    function = it == m_functions.end() ? nullptr : it->second.get();
  }
  if (function == nullptr) {
    m_outputs.clear();
    // With no function the inputs pass straight through up to the first negative one, since -1.0
    // stands for a component not given: 0.2 0.5 -1 -1 returns 2.
    for (int k = 0; k < count && inputs[k] >= 0.0; ++k) {
      m_outputs.push_back(inputs[k]);
    }
    return static_cast<int>(m_outputs.size());
  }
  // Sized by the function's own input count, whatever count says: missing inputs are 0 and surplus
  // ones are dropped.
  m_inputs.assign(static_cast<size_t>(function->InputCount()), 0.0);
  std::copy_n(inputs, std::min(count, function->InputCount()), m_inputs.begin());
  const int result = function->Evaluate(m_inputs.data());
  if (result < 0) {
    m_outputs.clear();
    return result;
  }
  m_outputs.assign(function->Outputs().begin(), function->Outputs().begin() + result);
  return result;
}
