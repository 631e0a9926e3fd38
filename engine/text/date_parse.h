// Date and time patterns for text values. A pattern is compiled once from a
// format (ours, or a schema.ini DateTimeFormat written in Jet's letters) and
// then parses values without allocating. Values come back as Jet's DateTime
// double: days since 1899-12-30, the time of day as the fraction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoq::text {

class DatePattern {
 public:
  // yyyy-mm-dd, with an optional time "hh:nn" or "hh:nn:ss" after a blank or a 'T'.
  static DatePattern Iso();
  // m/d/yyyy, with an optional time "h:nn" or "h:nn:ss" after a blank.
  static DatePattern UsSlashes();
  // Compiles a format of yyyy, yy, m/mm (month; minutes right after an hour),
  // mmm/mmmm (English month names), d/dd, h/hh, n/nn, s/ss and literal
  // characters. A format without a time part accepts an optional " h:nn[:ss]";
  // in one with a time part, the time part may be left out. Returns nullopt
  // if the format has no year, month and day, or holds letters it does not know.
  static std::optional<DatePattern> FromFormat(std::string_view format);

  // The DateTime value of `text`, or nullopt if it does not match or names no
  // real date (Feb 30, hour 24, year before 100).
  std::optional<double> Parse(std::string_view text) const;
  // Parse without the fast path for the ISO pattern's common shapes: what
  // that path must agree with.
  std::optional<double> ParseStepByStep(std::string_view text) const;
  // Whether Parse() would give a value, without working the value out.
  bool Matches(std::string_view text) const;

  // The format it was made from, for messages.
  const std::string& Format() const { return format_; }

 private:
  enum class Token : uint8_t {
    kLiteral,
    kYear4,
    kYear2,
    kMonth,
    kMonthName,
    kDay,
    kHour,
    kMinute,
    kSecond,
    kTimeStart,  // the rest is an optional time part
  };
  struct Step {
    Token token;
    std::string literal;      // kLiteral, UTF-8
    std::string alternative;  // kLiteral: another text accepted in its place
    bool exact_two = false;   // a 1-2 digit number that runs straight into the next number
    bool optional = false;    // from here to the end may be left out (seconds)
  };
  struct Parts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  };
  DatePattern() = default;
  // Reads `text` into `parts`; false unless it matches and names a real date.
  bool Read(std::string_view text, Parts& parts) const;
  bool ReadStepByStep(std::string_view text, Parts& parts) const;
  // Appends " h:nn" and an optional ":ss" as an optional time part.
  void AppendDefaultTime(std::string_view alternative_separator);
  void Add(Token token, std::string literal = {});

  std::vector<Step> steps_;
  std::string format_;
  bool iso_ = false;  // Iso(): the fixed shapes are read by position first
};

// The DateTime value of a calendar date and time; Requires: a real date.
double DateTimeValue(int year, int month, int day, int hour, int minute, int second);

}  // namespace varnoq::text
