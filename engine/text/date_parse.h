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

// The time of day a date may be followed by (after a blank; ISO also takes
// a 'T'), and that a time alone is:
//   h:nn, h:nn:ss or h:nn:ss.f (any number of fraction digits, kept to the
//   millisecond), 24-hour, or 12-hour with AM or PM after it (either case,
//   the blank before it optional)
class DatePattern {
 public:
  // yyyy-mm-dd, with an optional time of day.
  static DatePattern Iso();
  // m/d/yyyy, with an optional time of day.
  static DatePattern UsSlashes();
  // What a column is guessed against when no DateTimeFormat is declared, in
  // the order a column that fits several takes the first of: yyyy-mm-dd,
  // m/d/yyyy, d/m/yyyy, m-d-yyyy, d-m-yyyy, d.m.yyyy, d-mmm-yyyy,
  // d mmm yyyy, mmm d, yyyy (mmm: an English month name or its first three
  // letters, any case), each with an optional time of day; then a time of
  // day alone, stored on day 0 (1899-12-30). So a column whose values fit
  // only one order of day and month takes that order, one that fits both
  // reads / and - month first, and one with values that fit only one order
  // and others only the other fits no pattern.
  static std::vector<DatePattern> Guessed();
  // Compiles a format of yyyy, yy, m/mm (month; minutes right after an hour),
  // mmm/mmmm (English month names), d/dd, h/hh, n/nn, s/ss and literal
  // characters. A format without a time part accepts an optional " h:nn[:ss]";
  // in one with a time part, the time part may be left out. Returns nullopt
  // if the format has no year, month and day, or holds letters it does not know.
  static std::optional<DatePattern> FromFormat(std::string_view format);

  // The DateTime value of `text`, or nullopt if it does not match or names no
  // real date (Feb 30, hour 24, 13 PM, year before 100).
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
    kClock,      // a time of day, as described above
  };
  struct Step {
    Token token;
    std::string literal;      // kLiteral, UTF-8
    std::string alternative;  // kLiteral: another text accepted in its place
    bool exact_two = false;   // a 1-2 digit number that runs straight into the next number
    bool optional = false;    // from here to the end may be left out (seconds)
  };
  struct Parts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  };
  DatePattern() = default;
  // Reads `text` into `parts`; false unless it matches and names a real date.
  bool Read(std::string_view text, Parts& parts) const;
  bool ReadStepByStep(std::string_view text, Parts& parts) const;
  // Appends a blank (or `alternative_separator`) and a time of day as an
  // optional time part.
  void AppendDefaultTime(std::string_view alternative_separator);
  // Reads a time of day at `pos` into `parts`; false if there is none.
  static bool ReadClock(std::string_view text, size_t& pos, Parts& parts);
  // The value of parts read.
  double ValueOf(const Parts& parts) const;
  void Add(Token token, std::string literal = {});

  std::vector<Step> steps_;
  std::string format_;
  bool iso_ = false;        // Iso(): the fixed shapes are read by position first
  bool time_only_ = false;  // a time of day alone, on day 0
};

// The DateTime value of a calendar date and time; Requires: a real date.
double DateTimeValue(int year, int month, int day, int hour, int minute, int second,
                     int millisecond = 0);

}  // namespace varnoq::text
