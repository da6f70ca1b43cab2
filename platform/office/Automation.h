#pragma once
// The narrow object-model interface the Office library drives Word and Excel
// through: objects answer calls by member name (a method, a property read or
// a property write) with a result code and a value, the way late-bound
// automation does. Two implementations stand behind it: a scripted fake for
// tests (FakeOffice.h) and LibreOffice headless (LibreOffice.h).
//
// Results keep the classic 32-bit codes (negative = failure) because the
// library reports them to its callers as they are. A property read that
// succeeds with an empty value means "no such object" (a missing collection,
// window or range); a failed call is an automation error.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::office {

using HResult = std::int32_t;
inline constexpr HResult kSOk = 0;
inline constexpr HResult kEFail = static_cast<HResult>(0x80004005u);
inline constexpr HResult kENoInterface = static_cast<HResult>(0x80004002u);
inline constexpr HResult kENotImpl = static_cast<HResult>(0x80004001u);
inline constexpr HResult kMemberNotFound = static_cast<HResult>(0x80020003u);
inline constexpr HResult kClassNotRegistered = static_cast<HResult>(0x80040154u);
inline constexpr bool Failed(HResult hr) { return hr < 0; }

// How a member is called; the values are those of the dispatch flags.
enum class CallKind : int { kMethod = 1, kGet = 2, kPut = 4 };

class Object;
using ObjectPtr = std::shared_ptr<Object>;

// An argument left out (the "parameter not found" placeholder).
struct Missing {
  bool operator==(const Missing&) const = default;
};

// A date and time as automation carries it: days since 30 December 1899,
// the time of day as the fraction.
struct Date {
  double days = 0;
  bool operator==(const Date&) const = default;
};

// An amount of money as automation carries it: a whole number of
// ten-thousandths.
struct Currency {
  std::int64_t tenThousandths = 0;
  bool operator==(const Currency&) const = default;
};

// One value: empty, a left-out argument, a boolean, a whole number, a real
// number, a date, an amount of money, a text (UTF-8) or an object. A
// spreadsheet cell's value says by its kind how the cell is formatted: a
// date or time, money, or another number.
class Value {
 public:
  Value() = default;
  Value(Missing m) : v_(m) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(std::int64_t i) : v_(i) {}
  Value(double d) : v_(d) {}
  Value(Date d) : v_(d) {}
  Value(Currency c) : v_(c) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(ObjectPtr o) : v_(std::move(o)) {}

  bool IsEmpty() const { return std::holds_alternative<std::monostate>(v_); }
  bool IsMissing() const { return std::holds_alternative<Missing>(v_); }
  bool IsBool() const { return std::holds_alternative<bool>(v_); }
  bool IsInt() const { return std::holds_alternative<std::int64_t>(v_); }
  bool IsDouble() const { return std::holds_alternative<double>(v_); }
  bool IsDate() const { return std::holds_alternative<Date>(v_); }
  bool IsCurrency() const { return std::holds_alternative<Currency>(v_); }
  bool IsText() const { return std::holds_alternative<std::string>(v_); }
  bool IsObject() const { return std::holds_alternative<ObjectPtr>(v_) && std::get<ObjectPtr>(v_) != nullptr; }

  // Conversions as automation's type conversion makes them: numbers and
  // booleans into each other (a real number rounds to the nearest whole
  // number, halves to even), a date into its days, an amount into its
  // units, a text holding a number into that number.
  bool AsBool() const;
  std::int64_t AsInt() const;
  double AsDouble() const;
  std::string AsText() const;
  ObjectPtr AsObject() const { return IsObject() ? std::get<ObjectPtr>(v_) : nullptr; }
  // The date or amount itself; zero for a value of another kind.
  Date AsDate() const { return IsDate() ? std::get<Date>(v_) : Date{}; }
  Currency AsCurrency() const { return IsCurrency() ? std::get<Currency>(v_) : Currency{}; }

  // For call logs: "~" for a left-out argument, texts quoted.
  std::string Describe() const;

  bool operator==(const Value& other) const = default;

 private:
  std::variant<std::monostate, Missing, bool, std::int64_t, double, Date, Currency, std::string, ObjectPtr> v_;
};

struct CallResult {
  HResult hr = kSOk;
  Value value;
};

class Object {
 public:
  virtual ~Object() = default;
  // Arguments come first to last, left-out ones as Missing. A property
  // write passes the new value as the last argument.
  virtual CallResult Invoke(CallKind kind, std::string_view member, const std::vector<Value>& args) = 0;
  // Whether the object answers a query for the named interface
  // ("Word.Document", "Excel.Worksheet", "Excel.Chart", ...).
  virtual bool Answers(std::string_view interfaceName) const = 0;
};

// Makes application objects by their programmatic name ("Word.Application",
// "Excel.Application").
class Automation {
 public:
  virtual ~Automation() = default;
  virtual CallResult CreateApplication(std::string_view progId) = 0;
};

}  // namespace platform::office
