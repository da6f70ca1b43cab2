/*
 * Compiles the text of a PostScript calculator function into a flat list of instructions and runs
 * it on a stack of doubles. The text first becomes a tree, in which blocks and conditionals are
 * nested, and the tree then becomes code with forward jumps. Init has to succeed before Evaluate,
 * since it fills the code and sizes the outputs. Evaluate reuses the stack and the outputs of the
 * object, so one object cannot serve two evaluations at once. Errors travel up as false and leave
 * Evaluate as -1.
 */
#include "engine/colour/PDFCalculatorFunction.h"

#include "engine/reader/PDFLexObject.h"
#include "engine/reader/PDFLexer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

// Push, Jump and JumpIfFalse have no name in kOperators; only Emit creates them. A new operator
// that does not take two operands also has to be listed in Run, whose default case hands
// everything else to ApplyBinary.
enum class C_PDF_CalculatorFunction::E_Op : uint8_t {
  Push,
  Jump,
  JumpIfFalse,
  Abs,
  Add,
  And,
  Atan,
  Bitshift,
  Ceiling,
  Copy,
  Cos,
  Cvi,
  Cvr,
  Div,
  Dup,
  Eq,
  Exch,
  Exp,
  Floor,
  Ge,
  Gt,
  Idiv,
  Index,
  Le,
  Ln,
  Log,
  Lt,
  Mod,
  Mul,
  Ne,
  Neg,
  Not,
  Or,
  Pop,
  Roll,
  Round,
  Sin,
  Sqrt,
  Sub,
  Truncate,
  Xor,
};

namespace {

using E_Op = C_PDF_CalculatorFunction::E_Op;
using S_Instruction = C_PDF_CalculatorFunction::S_Instruction;

struct S_OpName {
  std::string_view name;
  E_Op op;
};

// The search goes through the entries one by one, so their order is free. The words if, ifelse,
// true and false are missing because ParseSequence deals with them before it looks here.
constexpr S_OpName kOperators[] = {
    {"abs", E_Op::Abs},
    {"add", E_Op::Add},
    {"and", E_Op::And},
    {"atan", E_Op::Atan},
    {"bitshift", E_Op::Bitshift},
    {"ceiling", E_Op::Ceiling},
    {"copy", E_Op::Copy},
    {"cos", E_Op::Cos},
    {"cvi", E_Op::Cvi},
    {"cvr", E_Op::Cvr},
    {"div", E_Op::Div},
    {"dup", E_Op::Dup},
    {"eq", E_Op::Eq},
    {"exch", E_Op::Exch},
    {"exp", E_Op::Exp},
    {"floor", E_Op::Floor},
    {"ge", E_Op::Ge},
    {"gt", E_Op::Gt},
    {"idiv", E_Op::Idiv},
    {"index", E_Op::Index},
    {"le", E_Op::Le},
    {"ln", E_Op::Ln},
    {"log", E_Op::Log},
    {"lt", E_Op::Lt},
    {"mod", E_Op::Mod},
    {"mul", E_Op::Mul},
    {"ne", E_Op::Ne},
    {"neg", E_Op::Neg},
    {"not", E_Op::Not},
    {"or", E_Op::Or},
    {"pop", E_Op::Pop},
    {"roll", E_Op::Roll},
    {"round", E_Op::Round},
    {"sin", E_Op::Sin},
    {"sqrt", E_Op::Sqrt},
    {"sub", E_Op::Sub},
    {"truncate", E_Op::Truncate},
    {"xor", E_Op::Xor},
};

// One parsed item of a program: a number, an operator, a brace block waiting
// for its if or ifelse, or a conditional with its one or two blocks.
struct S_Node {
  enum class E_Kind : uint8_t { Number, Operator, Block, If, IfElse };
  explicit S_Node(E_Kind k) : kind(k) {}
  E_Kind kind;
  E_Op op = E_Op::Push;
  double value = 0.0;
  // Holds the items of a Block, or the branch taken when the condition is true; second is filled
  // for IfElse alone.
  std::vector<S_Node> first;
  std::vector<S_Node> second;
};

class C_Parser {
 public:
  // Keeps only a view, so the text must outlive the parser. The nodes hold numbers and operator
  // codes, nothing that points into the text.
  explicit C_Parser(std::string_view text) : m_text(text) {}

  // The items up to the closing brace (depth > 0) or the end of the text.
  bool ParseSequence(std::vector<S_Node>& out, int depth) {
    // Bounds the recursion here, and with it that of Emit, which goes down the same tree.
    if (depth > C_PDF_CalculatorFunction::kMaxBlockDepth) {
      return false;
    }
    std::string_view token;
    while (NextToken(token)) {
      if (token == "}") {
        // A closing brace at depth 0 has no opening one and fails the program.
        return depth > 0;
      }
      if (token == "{") {
        S_Node block(S_Node::E_Kind::Block);
        // The inner call shares m_pos and reads past the matching brace, so this loop goes on
        // right after the block.
        if (!ParseSequence(block.first, depth + 1)) {
          return false;
        }
        out.push_back(std::move(block));
        continue;
      }
      if (token == "if" || token == "ifelse") {
        if (!MakeConditional(out, token == "ifelse")) {
          return false;
        }
        continue;
      }
      // After a block only another block, a closing brace, if or ifelse gets past this point. A
      // block left at the end of a sequence is not caught here but in Emit.
      if (!out.empty() && out.back().kind == S_Node::E_Kind::Block) {
        return false;  // a block that no if or ifelse takes
      }
      S_Node node(S_Node::E_Kind::Number);
      if (token == "true" || token == "false") {
        // The stack holds nothing but doubles, so truth values are the numbers 1 and 0.
        node.value = token == "true" ? 1.0 : 0.0;
      } else if (C_PDF_Lexer::IsNumberText(token)) {
        // The token is a view without a terminating zero, which strtod needs, hence the copy.
        node.value = std::strtod(std::string(token).c_str(), nullptr);
      } else {
        node.kind = S_Node::E_Kind::Operator;
        const auto* known = std::find_if(std::begin(kOperators), std::end(kOperators),
                                         [&](const S_OpName& entry) { return entry.name == token; });
        if (known == std::end(kOperators)) {
          continue;  // an operator the calculator does not know is skipped
        }
        node.op = known->op;
      }
      out.push_back(std::move(node));
    }
    // Running out of text is right only at the outermost level; deeper down a closing brace is
    // still due.
    return depth == 0;
  }

 private:
  // Replaces the one or two blocks at the end of out by a single conditional: number, block, block
  // followed by ifelse becomes number, IfElse. Fails when there are too few items or one of them
  // is no block.
  static bool MakeConditional(std::vector<S_Node>& out, bool withElse) {
    const size_t blocks = withElse ? 2 : 1;
    if (out.size() < blocks) {
      return false;
    }
    for (size_t k = out.size() - blocks; k < out.size(); ++k) {
      if (out[k].kind != S_Node::E_Kind::Block) {
        return false;
      }
    }
    S_Node conditional(withElse ? S_Node::E_Kind::IfElse : S_Node::E_Kind::If);
    if (withElse) {
      // The else block stands last and has to be taken off first; only then is the block for true
      // at the back.
      conditional.second = std::move(out.back().first);
      out.pop_back();
    }
    conditional.first = std::move(out.back().first);
    out.back() = std::move(conditional);
    return true;
  }

  // Skips white space and comments, then takes one delimiter or a run of regular characters: "{2
  // mul}" gives "{", "2", "mul" and "}". False means the end of the text. Each token is at least
  // one character long, so the parser always moves on.
  bool NextToken(std::string_view& token) {
    while (m_pos < m_text.size()) {
      const auto c = static_cast<unsigned char>(m_text[m_pos]);
      if (C_PDF_Lexer::IsPDFWhitespace(c)) {
        ++m_pos;
      } else if (c == '%') {
        while (m_pos < m_text.size() && m_text[m_pos] != '\n' && m_text[m_pos] != '\r') {
          ++m_pos;
        }
      } else {
        break;
      }
    }
    if (m_pos >= m_text.size()) {
      return false;
    }
    const size_t start = m_pos;
    const auto c = static_cast<unsigned char>(m_text[m_pos]);
    if (C_PDF_Lexer::IsPDFDelimiter(c)) {
      ++m_pos;
    } else {
      while (m_pos < m_text.size() && !C_PDF_Lexer::IsPDFWhitespace(static_cast<unsigned char>(m_text[m_pos])) &&
             !C_PDF_Lexer::IsPDFDelimiter(static_cast<unsigned char>(m_text[m_pos]))) {
        ++m_pos;
      }
    }
    token = m_text.substr(start, m_pos - start);
    return true;
  }

  std::string_view m_text;
  size_t m_pos = 0;
};

// Appends the code of nodes; false for a block left without its conditional.
bool Emit(const std::vector<S_Node>& nodes, std::vector<S_Instruction>& code) {
  for (const S_Node& node : nodes) {
    switch (node.kind) {
      case S_Node::E_Kind::Number:
        code.push_back({E_Op::Push, node.value, 0});
        break;
      case S_Node::E_Kind::Operator:
        code.push_back({node.op, 0.0, 0});
        break;
      case S_Node::E_Kind::Block:
        return false;
      case S_Node::E_Kind::If: {
        // The jump is remembered by its index, because a reference would not survive the growth of
        // code. Its target is filled in once the length of the branch is known.
        const size_t test = code.size();
        code.push_back({E_Op::JumpIfFalse, 0.0, 0});
        if (!Emit(node.first, code)) {
          return false;
        }
        code[test].target = static_cast<uint32_t>(code.size());
        break;
      }
      case S_Node::E_Kind::IfElse: {
        const size_t test = code.size();
        code.push_back({E_Op::JumpIfFalse, 0.0, 0});
        if (!Emit(node.first, code)) {
          return false;
        }
        // For {1} {2} ifelse at the start of the code: 0 is JumpIfFalse to 3, 1 pushes 1, 2 is
        // Jump to 4, 3 pushes 2. A target may equal the length of the code, which ends Run.
        const size_t skip = code.size();
        code.push_back({E_Op::Jump, 0.0, 0});
        code[test].target = static_cast<uint32_t>(code.size());
        if (!Emit(node.second, code)) {
          return false;
        }
        code[skip].target = static_cast<uint32_t>(code.size());
        break;
      }
    }
  }
  return true;
}

// A value as a 32-bit integer: truncated, saturated, NaN as 0.
int32_t ToInt(double v) {
  // NaN fails both comparisons below and would reach the cast, whose result is undefined for NaN
  // as it is for values out of range.
  if (std::isnan(v)) {
    return 0;
  }
  if (v >= 2147483647.0) {
    return std::numeric_limits<int32_t>::max();
  }
  if (v <= -2147483648.0) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(v);
}

// The programs give angles in degrees, the standard functions take radians.
constexpr double kDegree = std::numbers::pi / 180.0;

// The operators of one operand: x is replaced by the result; false on an
// error of the program.
bool ApplyUnary(E_Op op, double& x) {
  switch (op) {
    case E_Op::Abs:
      x = std::fabs(x);
      break;
    case E_Op::Ceiling:
      x = std::ceil(x);
      break;
    case E_Op::Cos:
      x = std::cos(x * kDegree);
      break;
    case E_Op::Cvi:
      x = ToInt(x);
      break;
    // Nothing to do, since every value on the stack is a double already.
    case E_Op::Cvr:
      break;
    case E_Op::Floor:
      x = std::floor(x);
      break;
    case E_Op::Ln:
      // Written as a negation so that NaN is refused as well.
      if (!(x > 0.0)) return false;
      x = std::log(x);
      break;
    case E_Op::Log:
      if (!(x > 0.0)) return false;
      x = std::log10(x);
      break;
    case E_Op::Neg:
      x = -x;
      break;
    case E_Op::Not:
      x = x == 0.0 ? 1.0 : 0.0;
      break;
    case E_Op::Round:
      // Halves go up: 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
      x = std::floor(x + 0.5);
      break;
    case E_Op::Sin:
      x = std::sin(x * kDegree);
      break;
    case E_Op::Sqrt:
      if (!(x >= 0.0)) return false;
      x = std::sqrt(x);
      break;
    // Stands for Truncate. An operator sent here from Run without a case of its own would be
    // truncated without an error.
    default:
      x = std::trunc(x);
      break;
  }
  return true;
}

// The operators that rearrange the stack itself; false on an error of the
// program (too few values, a count out of range, no room).
bool ApplyStackOp(E_Op op, std::vector<double>& stack) {
  auto room = [&](size_t count) { return stack.size() + count <= C_PDF_CalculatorFunction::kMaxStack; };
  // Does not check for an empty stack; each case tests the size before calling it.
  auto pop = [&]() {
    const double v = stack.back();
    stack.pop_back();
    return v;
  };
  switch (op) {
    case E_Op::Dup:
      if (stack.empty() || !room(1)) return false;
      stack.push_back(stack.back());
      return true;
    case E_Op::Pop:
      if (stack.empty()) return false;
      stack.pop_back();
      return true;
    case E_Op::Exch:
      if (stack.size() < 2) return false;
      std::swap(stack[stack.size() - 1], stack[stack.size() - 2]);
      return true;
    case E_Op::Copy: {
      if (stack.empty()) return false;
      // The count is popped before it is compared, so it is not one of the values to copy: 1 2 3
      // with count 2 becomes 1 2 3 2 3.
      const int32_t n = ToInt(pop());
      if (n < 0 || static_cast<size_t>(n) > stack.size() || !room(static_cast<size_t>(n))) return false;
      const size_t from = stack.size() - static_cast<size_t>(n);
      for (size_t k = 0; k < static_cast<size_t>(n); ++k) stack.push_back(stack[from + k]);
      return true;
    }
    case E_Op::Index: {
      if (stack.empty()) return false;
      const int32_t n = ToInt(pop());
      // Index 0 is the top value, so n has to be smaller than the size: with 10 20 30 on the
      // stack, index 1 pushes 20.
      if (n < 0 || static_cast<size_t>(n) >= stack.size()) return false;
      stack.push_back(stack[stack.size() - 1 - static_cast<size_t>(n)]);
      return true;
    }
    case E_Op::Roll: {
      if (stack.size() < 2) return false;
      // The shift lies on top, the number of values to roll below it.
      const int32_t j = ToInt(pop());
      const int32_t n = ToInt(pop());
      if (n < 0 || static_cast<size_t>(n) > stack.size()) return false;
      if (n > 0) {
        // Brings the shift into 0 to n - 1, negative ones included, with 64 bits so that the sum
        // cannot overflow. For 1 2 3 with n = 3, a shift of 1 gives 3 1 2, and -1 becomes 2 and
        // gives 2 3 1. The test above keeps n = 0 from dividing by zero.
        const int64_t shift = ((static_cast<int64_t>(j) % n) + n) % n;
        const auto begin = stack.end() - n;
        std::rotate(begin, stack.end() - shift, stack.end());
      }
      return true;
    }
    default:
      return false;
  }
}

// The operators of two operands: a is replaced by the result of a op b;
// false on an error of the program.
bool ApplyBinary(E_Op op, double& a, double b) {
  switch (op) {
    case E_Op::Add:
      a = a + b;
      break;
    case E_Op::Sub:
      a = a - b;
      break;
    case E_Op::Mul:
      a = a * b;
      break;
    case E_Op::Div:
      if (b == 0.0) return false;
      a = a / b;
      break;
    case E_Op::Exp:
      a = std::pow(a, b);
      break;
    case E_Op::Atan: {
      if (a == 0.0 && b == 0.0) return false;
      // The result of atan2 lies between -180 and 180 degrees; negative angles move up by a full
      // turn, so a = -1 and b = 0 give 270.
      double angle = std::atan2(a, b) / kDegree;
      if (angle < 0.0) angle += 360.0;
      a = angle;
      break;
    }
    case E_Op::Eq:
      a = a == b ? 1.0 : 0.0;
      break;
    case E_Op::Ne:
      a = a != b ? 1.0 : 0.0;
      break;
    case E_Op::Gt:
      a = a > b ? 1.0 : 0.0;
      break;
    case E_Op::Ge:
      a = a >= b ? 1.0 : 0.0;
      break;
    case E_Op::Lt:
      a = a < b ? 1.0 : 0.0;
      break;
    case E_Op::Le:
      a = a <= b ? 1.0 : 0.0;
      break;
    case E_Op::And:
      // Works on the bits of whole numbers and fits truth values too, as these are 1 and 0.
      a = ToInt(a) & ToInt(b);
      break;
    case E_Op::Or:
      a = ToInt(a) | ToInt(b);
      break;
    case E_Op::Xor:
      a = ToInt(a) ^ ToInt(b);
      break;
    case E_Op::Idiv:
    case E_Op::Mod: {
      // The divisor is truncated before the test, so 0.5 counts as zero. With 64 bits the smallest
      // 32-bit number divided by -1 does not overflow. The quotient goes towards zero and the
      // remainder has the sign of the dividend: -7 and 2 give -3 and -1.
      const int64_t d = ToInt(b);
      if (d == 0) return false;
      const int64_t x = ToInt(a);
      a = static_cast<double>(op == E_Op::Idiv ? x / d : x % d);
      break;
    }
    case E_Op::Bitshift: {
      const int32_t shift = ToInt(b);
      // Shifting a 32-bit number by 32 or more is undefined in C++.
      if (shift > 31 || shift < -31) return false;
      const int32_t x = ToInt(a);
      // The left shift goes through unsigned, so bits pushed out at the top are dropped. A
      // negative count shifts right and keeps the sign: -8 by -1 gives -4.
      a = shift >= 0 ? static_cast<int32_t>(static_cast<uint32_t>(x) << shift) : (x >> -shift);
      break;
    }
    default:
      return false;
  }
  return true;
}

// Runs code on stack; false on any error of the program. Control flow is
// handled here; the operators go to their group by the operands they take.
bool Run(const std::vector<S_Instruction>& code, std::vector<double>& stack) {
  size_t pc = 0;
  while (pc < code.size()) {
    // pc moves on before the instruction runs, so a jump simply overwrites it. The targets Emit
    // sets lie behind their jump, so a run takes at most code.size() steps.
    const S_Instruction& in = code[pc++];
    switch (in.op) {
      case E_Op::Push:
        if (stack.size() >= C_PDF_CalculatorFunction::kMaxStack) return false;
        stack.push_back(in.value);
        continue;
      case E_Op::Jump:
        pc = in.target;
        continue;
      case E_Op::JumpIfFalse: {
        if (stack.empty()) return false;
        // The condition leaves the stack whether or not the jump is taken.
        const double condition = stack.back();
        stack.pop_back();
        if (condition == 0.0) pc = in.target;
        continue;
      }
      case E_Op::Abs:
      case E_Op::Ceiling:
      case E_Op::Cos:
      case E_Op::Cvi:
      case E_Op::Cvr:
      case E_Op::Floor:
      case E_Op::Ln:
      case E_Op::Log:
      case E_Op::Neg:
      case E_Op::Not:
      case E_Op::Round:
      case E_Op::Sin:
      case E_Op::Sqrt:
      case E_Op::Truncate:
        if (stack.empty() || !ApplyUnary(in.op, stack.back())) return false;
        continue;
      case E_Op::Dup:
      case E_Op::Pop:
      case E_Op::Exch:
      case E_Op::Copy:
      case E_Op::Index:
      case E_Op::Roll:
        if (!ApplyStackOp(in.op, stack)) return false;
        continue;
      default:
        break;
    }
    // The remaining operators take two operands.
    if (stack.size() < 2) return false;
    // The top value is the right operand, and the result replaces the left one in place: 7 2 sub
    // has b = 2 and leaves 5.
    const double b = stack.back();
    stack.pop_back();
    if (!ApplyBinary(in.op, stack.back(), b)) return false;
  }
  return true;
}

}  // namespace

bool C_PDF_CalculatorFunction::Compile(std::string_view program) {
  // The old code goes first, so a program that fails to parse leaves none behind.
  m_code.clear();
  std::vector<S_Node> nodes;
  C_Parser parser(program);
  if (!parser.ParseSequence(nodes, 0)) {
    return false;
  }
  // The program is the one brace block the text holds.
  if (nodes.size() == 1 && nodes.front().kind == S_Node::E_Kind::Block) {
    // Moved out through body, because the block is an element of nodes and assigning to nodes
    // directly would destroy it during the move. Text without outer braces is compiled as it
    // stands.
    std::vector<S_Node> body = std::move(nodes.front().first);
    nodes = std::move(body);
  }
  if (!Emit(nodes, m_code)) {
    // Emit may have appended part of the program before it failed.
    m_code.clear();
    return false;
  }
  return true;
}

bool C_PDF_CalculatorFunction::Init(const S_PDF_Lex_Object& dictionary, std::span<const uint8_t> data) {
  if (!ReadDomainAndRange(dictionary, true) || data.empty()) {
    return false;
  }
  // The compiled code keeps no view of the text, so data may go away after Init.
  if (!Compile(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()))) {
    return false;
  }
  // Sized once here, so the copy in Evaluate always has room.
  m_outputs.assign(static_cast<size_t>(m_n), 0.0);
  // Run refuses to push beyond kMaxStack, so its pushes do not reallocate.
  m_stack.reserve(kMaxStack);
  return true;
}

int C_PDF_CalculatorFunction::Evaluate(const double* inputs) {
  m_stack.clear();
  // The first input ends up deepest and the last one on top. The caller has to supply m_m values.
  for (int i = 0; i < m_m; ++i) {
    m_stack.push_back(inputs[i]);
  }
  // The program has to leave exactly m_n values; one too many is as much an error as one too few.
  // On -1 m_outputs still holds the former results.
  if (!Run(m_code, m_stack) || m_stack.size() != static_cast<size_t>(m_n)) {
    return -1;
  }
  std::copy(m_stack.begin(), m_stack.end(), m_outputs.begin());
  ClipOutputs();
  return m_n;
}
