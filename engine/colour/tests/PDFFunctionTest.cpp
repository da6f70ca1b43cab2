// PDF functions read from documents and evaluated: every function type at
// chosen inputs, calculator programs and their errors, and hostile
// dictionaries that must end in a refusal.
#include "engine/colour/PDFCalculatorFunction.h"
#include "engine/colour/PDFFunction.h"
#include "engine/colour/PDFTintTransform.h"
#include "engine/colour/tests/ColourFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using colourfixture::C_ColourDocument;
using colourfixture::ParseValue;
using pdffixture::Stream;

// The result of Evaluate when the evaluation itself fails, as opposed to a function that could not
// be read.
constexpr int kError = -1;

// The function of object 4 of a document made of objects, evaluated at inputs.
struct S_Evaluation {
  // Tells a refused dictionary, which leaves this false, from a function that was read but failed
  // to evaluate, where it is true and count is kError.
  bool read = false;
  int count = 0;
  std::vector<double> outputs;
};

S_Evaluation ReadAndEvaluate(const std::vector<std::string>& objects, const std::vector<double>& inputs) {
  C_ColourDocument document(objects);
  EXPECT_TRUE(document.Opened());
  std::unique_ptr<S_PDF_Lex_Object> reference = ParseValue("4 0 R");
  std::unique_ptr<C_PDF_Function> function = C_PDF_Function::Read(document.Reader(), reference.get());
  S_Evaluation result;
  if (function == nullptr) {
    return result;
  }
  result.read = true;
  std::vector<double> padded = inputs;
  // Evaluate gets a bare pointer and no length, so the array is brought to the number of inputs
  // the function reads: missing ones become 0 and surplus ones are dropped. At least one element
  // keeps the pointer valid.
  padded.resize(static_cast<size_t>(std::max(function->InputCount(), 1)), 0.0);
  result.count = function->Evaluate(padded.data());
  if (result.count > 0) {
    // The outputs belong to the function, which is destroyed on return, so they are copied. After
    // an error they stay empty.
    result.outputs.assign(function->Outputs().begin(), function->Outputs().begin() + result.count);
  }
  return result;
}

void ExpectOutputs(const S_Evaluation& got, int count, const std::vector<double>& expected) {
  // A failed assertion leaves this helper and not the test that called it, so the loops over the
  // tables go on with their next row.
  ASSERT_TRUE(got.read);
  ASSERT_EQ(got.count, count);
  ASSERT_EQ(got.outputs.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_NEAR(got.outputs[k], expected[k], 1e-9) << "output " << k;
  }
}

struct S_FunctionCase {
  const char* name;
  std::vector<std::string> objects;  // object 4 is the function
  std::vector<double> inputs;
  int count;
  std::vector<double> outputs;
};

// The length is given because the text starts with a zero byte, at which a plain literal would
// end. The two bytes are the samples 0 and 255.
const std::string kTwoPoint = std::string("\x00\xFF", 2);

TEST(PDFFunctionTest, DictionariesEvaluateAtTheirInputs) {
  // Worked rows: 0.6 in a table of two is cut to position 0, with no blending. With two inputs the
  // first varies fastest, so (0, 1) takes sample 0 + 2 * 1, which is 0x66, and 102 / 255 = 0.4. At
  // 4 bits 0.34 * 3 = 1.02 takes sample 1, which is 15 of 15. Stitching at 0.75 maps to 0.5 in the
  // second function and gives 2 + 0.5 * 2 = 3; the reversed Encode maps 1.0 to 0 and gives 2. An
  // exponential clips its input to the Domain, while stitching outside it is an error.
  const S_FunctionCase cases[] = {
      {"exponential, three outputs",
       {"<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 0] /N 1 >>"},
       {0.25},
       3,
       {0.75, 0.75, 0.75}},
      {"exponential, C1 only, at 1", {"<< /FunctionType 2 /Domain [0 1] /C1 [0.5] /N 1 >>"}, {1.0}, 1, {0.5}},
      {"exponential, C1 only, at 0", {"<< /FunctionType 2 /Domain [0 1] /C1 [0.5] /N 1 >>"}, {0.0}, 1, {0.0}},
      {"exponential, squared", {"<< /FunctionType 2 /Domain [0 1] /N 2 >>"}, {0.5}, 1, {0.25}},
      {"exponential, input clipped to Domain", {"<< /FunctionType 2 /Domain [0 1] /N 0.5 >>"}, {-4.0}, 1, {0.0}},
      {"sampled, at 0",
       {Stream(kTwoPoint, "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8")},
       {0.0},
       1,
       {0.0}},
      {"sampled, at 1",
       {Stream(kTwoPoint, "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8")},
       {1.0},
       1,
       {1.0}},
      {"sampled, no interpolation",
       {Stream(kTwoPoint, "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8")},
       {0.6},
       1,
       {0.0}},
      {"sampled, two inputs",
       {Stream(std::string("\x00\x33\x66\xFF", 4),
               "/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8")},
       {0.0, 1.0},
       1,
       {0.4}},
      {"sampled, 4 bits",
       {Stream(std::string("\x0F\xF0", 2), "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 4")},
       {0.34},
       1,
       {1.0}},
      {"sampled, 16 bits, Decode",
       {Stream(std::string("\x00\x00\xFF\xFF", 4),
               "/FunctionType 0 /Domain [0 1] /Range [0 10] /Decode [0 10] /Size [2] /BitsPerSample 16")},
       {1.0},
       1,
       {10.0}},
      // An Encode that reaches past the table is clipped to its last sample.
      {"sampled, Encode beyond the table",
       {Stream(kTwoPoint, "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 /Encode [0 100]")},
       {1.0},
       1,
       {1.0}},
      {"sampled, data shorter than the table reads zeros",
       {Stream(std::string("\xFF", 1), "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 8")},
       {1.0},
       1,
       {0.0}},
      // Two sub-functions written in place each keep their own subdomain.
      {"stitching, direct sub-functions, first",
       {"<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
        "<< /FunctionType 2 /Domain [0 1] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [2] /C1 [4] /N 1 >>] >>"},
       {0.25},
       1,
       {0.5}},
      {"stitching, direct sub-functions, second",
       {"<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
        "<< /FunctionType 2 /Domain [0 1] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [2] /C1 [4] /N 1 >>] >>"},
       {0.75},
       1,
       {3.0}},
      {"stitching, referenced sub-functions, end of domain",
       {"<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 1 0] /Functions [5 0 R 6 0 R] >>",
        "<< /FunctionType 2 /Domain [0 1] /N 1 >>", "<< /FunctionType 2 /Domain [0 1] /C0 [2] /C1 [4] /N 1 >>"},
       {1.0},
       1,
       {2.0}},
      {"stitching, outside the domain",
       {"<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [5 0 R] >>",
        "<< /FunctionType 2 /Domain [0 1] /N 1 >>"},
       {1.5},
       kError,
       {}},
      {"calculator", {Stream("{ 1 exch sub }", "/FunctionType 4 /Domain [0 1] /Range [0 1]")}, {0.25}, 1, {0.75}},
  };
  for (const S_FunctionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectOutputs(ReadAndEvaluate(c.objects, c.inputs), c.count, c.outputs);
  }
}

TEST(PDFFunctionTest, HostileDictionariesAreRefused) {
  // These must be refused while reading, before an evaluation could use them. The large Size asks
  // for 4 * 10^18 samples, and at 8 bits each their bit count no longer fits 64 bits, so a size
  // check has to hold against overflow. The functions that name themselves or each other would
  // otherwise be read without end.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"unknown type", {"<< /FunctionType 7 /Domain [0 1] >>"}},
      {"no type", {"<< /Domain [0 1] >>"}},
      {"no Domain", {"<< /FunctionType 2 /N 1 >>"}},
      {"odd Domain", {"<< /FunctionType 2 /Domain [0 1 2] /N 1 >>"}},
      {"C0 and C1 of different lengths", {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1] /N 1 >>"}},
      {"sampled without Size", {Stream(kTwoPoint, "/FunctionType 0 /Domain [0 1] /Range [0 1] /BitsPerSample 8")}},
      {"sampled Size 0", {Stream(kTwoPoint, "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8")}},
      {"sampled Size too large",
       {Stream(kTwoPoint,
               "/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2000000000 2000000000] "
               "/BitsPerSample 8")}},
      {"sampled Size negative",
       {Stream(kTwoPoint, "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [-2] /BitsPerSample 8")}},
      {"sampled Size of the wrong length",
       {Stream(kTwoPoint, "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8")}},
      {"sampled BitsPerSample 7",
       {Stream(kTwoPoint, "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 7")}},
      {"sampled short Encode",
       {Stream(kTwoPoint, "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 /Encode [0]")}},
      {"sampled short Decode",
       {Stream(kTwoPoint, "/FunctionType 0 /Domain [0 1] /Range [0 1 0 1] /Size [2] /BitsPerSample 8 /Decode [0 1]")}},
      {"sampled without a stream", {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>"}},
      {"calculator that cannot be read", {Stream("{ 1 { 2 }", "/FunctionType 4 /Domain [0 1] /Range [0 1]")}},
      {"calculator without Range", {Stream("{ }", "/FunctionType 4 /Domain [0 1]")}},
      {"stitching that names itself",
       {"<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [4 0 R] >>"}},
      {"stitching functions that name each other",
       {"<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [5 0 R] >>",
        "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [4 0 R] >>"}},
      {"stitching with a missing sub-function",
       {"<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [9 0 R] >>"}},
      {"stitching with too few Bounds",
       {"<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1 0 1] /Functions [5 0 R 5 0 R] >>",
        "<< /FunctionType 2 /Domain [0 1] /N 1 >>"}},
  };
  for (const auto& [name, objects] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ReadAndEvaluate(objects, {0.5}).read);
  }
  // Functions nested in place deeper than the limit.
  std::string nested = "<< /FunctionType 2 /Domain [0 1] /N 1 >>";
  // Each pass wraps the text in one more stitching function, ending past kMaxDepth. The functions
  // are written in place and no reference repeats, so the depth limit has to stop the reading and
  // not a check for circular references.
  for (int k = 0; k < S_PDF_FunctionReadState::kMaxDepth + 2; ++k) {
    nested = "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [" + nested + "] >>";
  }
  EXPECT_FALSE(ReadAndEvaluate({nested}, {0.5}).read);
}

struct S_ProgramCase {
  const char* program;
  std::vector<double> inputs;
  int count;
  std::vector<double> outputs;
};

// A calculator of as many inputs as given and count outputs (at least one),
// each with the range -1000..1000.
S_Evaluation RunProgram(const S_ProgramCase& c) {
  std::string domain;
  for (size_t k = 0; k < c.inputs.size(); ++k) {
    domain += "-1000 1000 ";
  }
  std::string range;
  // Error rows list no outputs and so get a single output range. There has to be at least one,
  // because a calculator without Range is refused on reading and would not reach the run that is
  // meant to fail.
  const int outputs = c.count > 0 ? c.count : static_cast<int>(c.outputs.size() + 1);
  for (int k = 0; k < outputs; ++k) {
    range += "-1000 1000 ";
  }
  return ReadAndEvaluate({Stream(c.program, "/FunctionType 4 /Domain [" + domain + "] /Range [" + range + "]")},
                         c.inputs);
}

TEST(PDFCalculatorTest, ProgramsGiveTheirOutputsOrTheError) {
  // Operators work on the top of the stack: { 2 copy add } turns 1 2 into 1 2 1 2 and then 1 2 3.
  // Angles are in degrees, truth values come out as 1 and 0, idiv cuts towards zero (-7 by 2 is
  // -3), and mod takes the sign of the dividend. A half rounds upwards, so -2.5 gives -2. An
  // unknown name such as foo is passed over. Results are clipped to the range, which is why large
  // numbers end as 1000. A program that leaves fewer values than it has outputs is an error, as
  // 0.7 shows with { 0.5 lt { 7 } if }.
  const S_ProgramCase cases[] = {
      {"{ 1 exch sub }", {0.25}, 1, {0.75}},
      {"{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", {0.7}, 1, {1.0}},
      {"{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", {0.3}, 1, {0.0}},
      {"{ 360 mul sin }", {0.25}, 1, {1.0}},
      {"{ 2 copy add }", {1.0, 2.0}, 3, {1.0, 2.0, 3.0}},
      {"{ foo }", {0.5}, 1, {0.5}},
      {"{ 0.5 lt { 7 } if }", {0.3}, 1, {7.0}},
      {"{ pop 7 2 idiv -7 2 idiv 7 3 mod -7 3 mod }", {0.0}, 4, {3.0, -3.0, 1.0, -1.0}},
      {"{ pop 1 3 bitshift 16 -2 bitshift 5 3 and 5 3 or 5 3 xor }", {0.0}, 5, {8.0, 4.0, 1.0, 7.0, 6.0}},
      {"{ pop 1 2 3 3 1 roll }", {0.0}, 3, {3.0, 1.0, 2.0}},
      {"{ pop 1 2 3 3 -1 roll }", {0.0}, 3, {2.0, 3.0, 1.0}},
      {"{ pop 1 2 3 2 index }", {0.0}, 4, {1.0, 2.0, 3.0, 1.0}},
      {"{ pop 0 1 atan -1 0 atan 90 cos 2 3 exp }", {0.0}, 4, {0.0, 270.0, 0.0, 8.0}},
      {"{ pop 2.5 round -2.5 round -2.7 truncate 2.2 ceiling 2.7 floor 4 sqrt 100 log }",
       {0.0},
       7,
       {3.0, -2.0, -2.0, 3.0, 2.0, 2.0, 2.0}},
      {"{ pop 1 2 eq 1 1 eq true false or true not 3 2 ge 3 2 le 3 3 ne }",
       {0.0},
       7,
       {0.0, 1.0, 1.0, 0.0, 1.0, 0.0, 0.0}},
      {"{ pop -3.7 cvi -3.7 abs 3 neg 2 cvr 99999999999 cvi 2 1 exch div }",
       {0.0},
       6,
       {-3.0, 3.7, -3.0, 2.0, 1000.0, 0.5}},
      {"{ pop 0 not 5 not }", {0.0}, 2, {1.0, 0.0}},
      // Errors end the evaluation with the error result.
      {"{ pop pop }", {1.0, 2.0}, kError, {}},
      {"{ pop pop }", {1.0}, kError, {}},
      {"{ 0.5 lt { 7 } if }", {0.7}, kError, {}},
      {"{ pop 7 0 idiv }", {0.0}, kError, {}},
      {"{ pop 7 0 mod }", {0.0}, kError, {}},
      {"{ pop 1 0 div }", {0.0}, kError, {}},
      {"{ pop 1 32 bitshift }", {0.0}, kError, {}},
      {"{ pop 1 -40 bitshift }", {0.0}, kError, {}},
      {"{ pop -1 ln }", {0.0}, kError, {}},
      {"{ pop 0 log }", {0.0}, kError, {}},
      {"{ pop -1 sqrt }", {0.0}, kError, {}},
      {"{ pop 0 0 atan }", {0.0}, kError, {}},
      {"{ pop 1 5 copy }", {0.0}, kError, {}},
      {"{ pop 1 -1 copy }", {0.0}, kError, {}},
      {"{ pop 1 1 index }", {0.0}, kError, {}},
      {"{ pop 1 2 3 1 roll }", {0.0}, kError, {}},
      {"{ exch }", {0.0}, kError, {}},
      // Each kind of operator finds too few operands.
      {"{ pop abs }", {0.0}, kError, {}},
      {"{ pop dup }", {0.0}, kError, {}},
      {"{ pop copy }", {0.0}, kError, {}},
      {"{ pop index }", {0.0}, kError, {}},
      {"{ roll }", {0.0}, kError, {}},
      {"{ add }", {0.0}, kError, {}},
      {"{ pop { 1 } if }", {0.0}, kError, {}},
      {"{ pop -2147483648 -1 idiv }", {0.0}, 1, {1000.0}},
  };
  for (const S_ProgramCase& c : cases) {
    SCOPED_TRACE(c.program);
    const S_Evaluation got = RunProgram(c);
    // Error rows have to be read successfully too: their faults show up when the program runs, not
    // when it is compiled.
    ASSERT_TRUE(got.read);
    if (c.count == kError) {
      EXPECT_EQ(got.count, kError);
    } else {
      ExpectOutputs(got, c.count, c.outputs);
    }
  }
}

TEST(PDFCalculatorTest, StackAndNestingAreBounded) {
  std::string deep = "{ ";
  // The input already lies on the stack, so kMaxStack further pushes make one value too many.
  for (size_t k = 0; k < C_PDF_CalculatorFunction::kMaxStack; ++k) {
    deep += "1 ";
  }
  deep += "}";
  EXPECT_EQ(RunProgram({deep.c_str(), {0.0}, 1, {}}).count, kError);

  C_PDF_CalculatorFunction calculator;
  std::string nested;
  for (int k = 0; k < C_PDF_CalculatorFunction::kMaxBlockDepth + 2; ++k) {
    nested = "1 { " + nested + " } if";
  }
  EXPECT_FALSE(calculator.Compile("{ " + nested + " }"));
  // Compiles after a failed attempt on the same object, so a refusal must not leave state behind
  // that spoils the next program.
  EXPECT_TRUE(calculator.Compile("{ 1 { 1 { 2 } if } if }"));
  // A block is accepted only as the operand of if or ifelse. One that stands alone or is followed
  // by another operator is refused, and so are a surplus closing brace and an ifelse with no
  // blocks before it.
  EXPECT_FALSE(calculator.Compile("{ { 1 } }"));
  EXPECT_FALSE(calculator.Compile("{ { 1 } add }"));
  EXPECT_FALSE(calculator.Compile("{ 1 } }"));
  EXPECT_FALSE(calculator.Compile("{ ifelse }"));
}

TEST(PDFTintTransformTest, HoldsFunctionsByNumberAndPassesInputsWithout) {
  C_ColourDocument document({"<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1 2] /N 1 >>"});
  ASSERT_TRUE(document.Opened());
  C_PDF_TintTransform holder(document.Reader());
  // The -1.0 ends the inputs when no function is held: two values come out, and the 0.75 behind it
  // is dropped although count is 4.
  const double inputs[] = {0.5, 0.25, -1.0, 0.75};
  // Without a function the inputs come out up to the first negative one.
  EXPECT_EQ(holder.Evaluate(inputs, 4), 2);
  EXPECT_EQ(holder.Outputs(), (std::vector<double>{0.5, 0.25}));
  std::unique_ptr<S_PDF_Lex_Object> reference = ParseValue("4 0 R");
  ASSERT_TRUE(holder.ReadFunction(reference.get()));
  // The arguments are object number and then generation, but the text has the generation first.
  EXPECT_EQ(C_PDF_TintTransform::Key(4, 0), "0_4");
  // Object 4 gives x and 2x, so 0.5 becomes 0.5 and 1.0. The output count comes from the function
  // and not from the single input.
  EXPECT_EQ(holder.Evaluate(inputs, 1, 4, 0), 2);
  EXPECT_EQ(holder.Outputs(), (std::vector<double>{0.5, 1.0}));
  // Without numbers the first function held is used, which here is the same one.
  EXPECT_EQ(holder.Evaluate(inputs, 1), 2);
  std::unique_ptr<S_PDF_Lex_Object> missing = ParseValue("9 0 R");
  // Object 9 does not exist. The failed read must leave the map as it was, so the count below
  // stays 1.
  EXPECT_FALSE(holder.ReadFunction(missing.get()));
  EXPECT_EQ(holder.FunctionCount(), 1u);
}

}  // namespace
