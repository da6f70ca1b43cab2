#pragma once

// PDF functions: m input numbers to n output numbers. Tint transforms of
// Separation and DeviceN colour spaces are functions; the four types of the
// format are sampled (0), exponential (2), stitching (3) and the PostScript
// calculator (4, PDFCalculatorFunction.h).

#include "engine/reader/PDFObjectId.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class C_PDF_ObjectReader;
struct S_PDF_Lex_Object;

// What reading one function tree needs to stop hostile dictionaries: the
// numbered function objects being read (innermost last) and the nesting depth.
class C_PDF_Function;

struct S_PDF_FunctionReadState {
  static constexpr int kMaxDepth = 16;
  // Function objects one tree may read; each is read once however often
  // Functions arrays name it, so only a tree of that many distinct objects
  // reaches it.
  static constexpr int kMaxReads = 4096;
  std::vector<S_PDF_ObjectId> reading;
  int depth = 0;
  int reads = 0;
  // The functions read so far, by object: shared by every array naming them.
  PDF_ObjectIdMap<std::shared_ptr<C_PDF_Function>> done;
};

class C_PDF_Function {
 public:
  // Limits on what a function dictionary may declare.
  static constexpr int kMaxInputs = 32;
  static constexpr int kMaxOutputs = 32;

  C_PDF_Function() = default;
  C_PDF_Function(const C_PDF_Function&) = delete;
  C_PDF_Function& operator=(const C_PDF_Function&) = delete;
  virtual ~C_PDF_Function() = default;

  // Reads a function from its dictionary or stream (a reference is
  // resolved; a stream's data is decoded for types 0 and 4). Null for an
  // unknown FunctionType or a dictionary whose entries do not make a usable
  // function; a Functions array that reaches a function being read, or
  // nesting past kMaxDepth, also gives null, as does an object of the tree
  // that cannot be loaded (the second form lets that C_PDF_Exception out).
  // reader may be null: references then count as missing values.
  [[nodiscard]] static std::unique_ptr<C_PDF_Function> Read(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object* value);
  [[nodiscard]] static std::unique_ptr<C_PDF_Function> Read(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object* value,
                                                            S_PDF_FunctionReadState& state);
  // The same, giving the function an earlier read of the same object made
  // when there is one.
  [[nodiscard]] static std::shared_ptr<C_PDF_Function> ReadShared(C_PDF_ObjectReader* reader,
                                                                  const S_PDF_Lex_Object* value,
                                                                  S_PDF_FunctionReadState& state);

  // Evaluates at InputCount() inputs; returns the number of outputs written
  // to Outputs(), or -1 when the function has no result for them.
  virtual int Evaluate(const double* inputs) = 0;

  // Reads the dictionary entries (and, for types 0 and 4, the decoded data).
  // False when they do not make a usable function.
  virtual bool Init(const S_PDF_Lex_Object& dictionary, std::span<const uint8_t> data) = 0;

  [[nodiscard]] int InputCount() const { return m_m; }
  [[nodiscard]] int OutputCount() const { return m_n; }
  [[nodiscard]] const std::vector<double>& Outputs() const { return m_outputs; }
  [[nodiscard]] const std::vector<double>& Domain() const { return m_domain; }
  [[nodiscard]] const std::vector<double>& Range() const { return m_range; }

  S_PDF_ObjectId id;  // the function object; (-1, -1) when given in place

 protected:
  // Reads Domain (m = its pairs) and Range (n = its pairs, when present).
  // False when Domain is missing or either declares too many pairs.
  bool ReadDomainAndRange(const S_PDF_Lex_Object& dictionary, bool rangeRequired);
  // x clipped to Domain pair i.
  [[nodiscard]] double ClipToDomain(double x, int i) const;
  // Clips each output to its Range pair, when a Range is given.
  void ClipOutputs();

  C_PDF_ObjectReader* m_reader = nullptr;
  std::vector<double> m_domain;
  std::vector<double> m_range;
  int m_m = 0;
  int m_n = 0;
  std::vector<double> m_outputs;
};

// Type 0: a table of samples, looked up at the nearest lower sample (no
// interpolation). Indexes are clipped to the table.
class C_PDF_SampledFunction : public C_PDF_Function {
 public:
  // Sample tables larger than this many bytes are refused.
  static constexpr int64_t kMaxTableBytes = int64_t{64} << 20;

  int Evaluate(const double* inputs) override;
  bool Init(const S_PDF_Lex_Object& dictionary, std::span<const uint8_t> data) override;

 private:
  [[nodiscard]] uint32_t Sample(int64_t index) const;

  std::vector<uint8_t> m_samples;
  std::vector<int> m_size;
  int64_t m_totalCount = 1;
  int m_bitsPerSample = 0;
  int m_order = 1;
  std::vector<double> m_encode;
  std::vector<double> m_decode;
};

// Type 2: C0 + x^N (C1 - C0).
class C_PDF_ExponentialFunction : public C_PDF_Function {
 public:
  int Evaluate(const double* inputs) override;
  bool Init(const S_PDF_Lex_Object& dictionary, std::span<const uint8_t> data) override;

 private:
  std::vector<double> m_c0;
  std::vector<double> m_c1;
  double m_exponent = 1.0;
};

// Type 3: one sub-function per subdomain of a one-input domain. Each sub-
// function is kept with its own subdomain, whether given by reference or in
// place.
class C_PDF_StitchingFunction : public C_PDF_Function {
 public:
  C_PDF_StitchingFunction(C_PDF_ObjectReader* reader, S_PDF_FunctionReadState& state);

  int Evaluate(const double* inputs) override;
  bool Init(const S_PDF_Lex_Object& dictionary, std::span<const uint8_t> data) override;

  [[nodiscard]] size_t SubFunctionCount() const { return m_functions.size(); }

 private:
  S_PDF_FunctionReadState& m_state;
  std::vector<std::shared_ptr<C_PDF_Function>> m_functions;
  std::vector<double> m_bounds;
  std::vector<double> m_encode;
};
