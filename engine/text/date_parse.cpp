// Date patterns: a list of steps (numbers, month names, literal text) matched
// left to right. Only the end can be optional (the time part, the seconds),
// so matching never needs to go back.
#include "engine/text/date_parse.h"

#include <array>
#include <cassert>

#include "engine/common/civil_date.h"

namespace varnoq::text {
namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a month name (full, or its first three letters) at `pos`.
std::optional<int> MatchMonthName(std::string_view text, size_t& pos) {
  for (size_t month_idx = 0; month_idx < kMonthNames.size(); ++month_idx) {
    const std::string_view name = kMonthNames[month_idx];
    for (const size_t len : {name.size(), size_t{3}}) {
      if (pos + len > text.size()) continue;
      bool same = true;
      for (size_t i = 0; i < len && same; ++i) same = Lower(text[pos + i]) == name[i];
      // A full name must not run on into more letters ("Mayday").
      const size_t after = pos + len;
      if (same && (after == text.size() || Lower(text[after]) < 'a' || Lower(text[after]) > 'z')) {
        pos = after;
        return static_cast<int>(month_idx) + 1;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

double DateTimeValue(int year, int month, int day, int hour, int minute, int second,
                     int millisecond) {
  const int64_t days = JetDayNumber(year, month, day);
  const double fraction =
      millisecond == 0
          ? (hour * 3600.0 + minute * 60.0 + second) / 86400.0
          : ((hour * 3600.0 + minute * 60.0 + second) * 1000.0 + millisecond) / 86400000.0;
  // Before the epoch the time still counts forward from midnight: -1.25 is
  // 1899-12-29 06:00, so the fraction is subtracted from a negative day.
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

void DatePattern::Add(Token token, std::string literal) {
  Step step;
  step.token = token;
  step.literal = std::move(literal);
  steps_.push_back(std::move(step));
}

void DatePattern::AppendDefaultTime(std::string_view alternative_separator) {
  Add(Token::kTimeStart);
  Add(Token::kLiteral, " ");
  steps_.back().alternative = std::string(alternative_separator);
  Add(Token::kClock);
}

DatePattern DatePattern::Iso() {
  DatePattern pattern;
  pattern.format_ = "yyyy-mm-dd hh:nn:ss";
  pattern.Add(Token::kYear4);
  pattern.Add(Token::kLiteral, "-");
  pattern.Add(Token::kMonth);
  pattern.Add(Token::kLiteral, "-");
  pattern.Add(Token::kDay);
  pattern.AppendDefaultTime("T");
  pattern.iso_ = true;
  return pattern;
}

DatePattern DatePattern::UsSlashes() {
  DatePattern pattern;
  pattern.format_ = "m/d/yyyy h:nn:ss";
  pattern.Add(Token::kMonth);
  pattern.Add(Token::kLiteral, "/");
  pattern.Add(Token::kDay);
  pattern.Add(Token::kLiteral, "/");
  pattern.Add(Token::kYear4);
  pattern.AppendDefaultTime("");
  return pattern;
}

std::vector<DatePattern> DatePattern::Guessed() {
  std::vector<DatePattern> patterns{Iso(), UsSlashes()};
  // Each a schema.ini format, which takes an optional time after the date;
  // named with that time, as Iso() and UsSlashes() are.
  for (const std::string_view shape :
       {"d/m/yyyy", "m-d-yyyy", "d-m-yyyy", "d.m.yyyy", "d-mmm-yyyy", "d mmm yyyy", "mmm d, yyyy"}) {
    std::optional<DatePattern> pattern = FromFormat(shape);
    assert(pattern);
    pattern->format_ = std::string(shape) + " h:nn:ss";
    patterns.push_back(std::move(*pattern));
  }
  DatePattern time;
  time.format_ = "h:nn:ss";
  time.Add(Token::kClock);
  time.time_only_ = true;
  patterns.push_back(std::move(time));
  return patterns;
}

std::optional<DatePattern> DatePattern::FromFormat(std::string_view format) {
  DatePattern pattern;
  pattern.format_ = std::string(format);
  bool last_number_was_hour = false;
  size_t pos = 0;
  while (pos < format.size()) {
    const char letter = Lower(format[pos]);
    size_t run = 1;
    while (pos + run < format.size() && Lower(format[pos + run]) == letter) ++run;
    Token token;
    switch (letter) {
      case 'y':
        if (run != 2 && run != 4) return std::nullopt;
        token = run == 4 ? Token::kYear4 : Token::kYear2;
        break;
      case 'm':
        if (run > 4) return std::nullopt;
        token =
            run >= 3 ? Token::kMonthName : (last_number_was_hour ? Token::kMinute : Token::kMonth);
        break;
      case 'd':
        if (run > 2) return std::nullopt;
        token = Token::kDay;
        break;
      case 'h':
        if (run > 2) return std::nullopt;
        token = Token::kHour;
        break;
      case 'n':
        if (run > 2) return std::nullopt;
        token = Token::kMinute;
        break;
      case 's':
        if (run > 2) return std::nullopt;
        token = Token::kSecond;
        break;
      default: {
        // Anything else is literal text, one UTF-8 character at a time.
        size_t len = 1;
        while (pos + len < format.size() &&
               (static_cast<uint8_t>(format[pos + len]) & 0xC0) == 0x80) {
          ++len;
        }
        pattern.Add(Token::kLiteral, std::string(format.substr(pos, len)));
        pos += len;
        continue;
      }
    }
    if (token != Token::kMonthName) last_number_was_hour = token == Token::kHour;
    pattern.Add(token);
    pos += run;
  }

  // Exactly one year, month and day; at most one of each time part.
  int counts[11] = {};
  for (const Step& step : pattern.steps_) ++counts[static_cast<int>(step.token)];
  const auto count = [&](Token t) { return counts[static_cast<int>(t)]; };
  if (count(Token::kYear4) + count(Token::kYear2) != 1 ||
      count(Token::kMonth) + count(Token::kMonthName) != 1 || count(Token::kDay) != 1 ||
      count(Token::kHour) > 1 || count(Token::kMinute) > 1 || count(Token::kSecond) > 1) {
    return std::nullopt;
  }

  // A number that runs straight into another number has exactly two digits.
  const auto is_number = [](Token t) {
    return t == Token::kMonth || t == Token::kDay || t == Token::kHour || t == Token::kMinute ||
           t == Token::kSecond;
  };
  for (size_t step_idx = 0; step_idx + 1 < pattern.steps_.size(); ++step_idx) {
    Step& step = pattern.steps_[step_idx];
    const Token next = pattern.steps_[step_idx + 1].token;
    if (is_number(step.token) &&
        (is_number(next) || next == Token::kYear4 || next == Token::kYear2)) {
      step.exact_two = true;
    }
  }

  // The time part (from the literal before the first time number) may be
  // left out of a value; a format without one accepts an optional time.
  size_t time_idx = pattern.steps_.size();
  for (size_t step_idx = 0; step_idx < pattern.steps_.size(); ++step_idx) {
    const Token t = pattern.steps_[step_idx].token;
    if (t == Token::kHour || t == Token::kMinute || t == Token::kSecond) {
      time_idx = step_idx;
      break;
    }
  }
  if (time_idx == pattern.steps_.size()) {
    pattern.AppendDefaultTime("");
  } else {
    while (time_idx > 0 && pattern.steps_[time_idx - 1].token == Token::kLiteral) --time_idx;
    if (time_idx == 0) return std::nullopt;  // a time before the date
    Step marker;
    marker.token = Token::kTimeStart;
    pattern.steps_.insert(pattern.steps_.begin() + static_cast<ptrdiff_t>(time_idx), marker);
  }
  return pattern;
}

namespace {

// Whether the parts name a real date and time.
bool IsReal(int year, int month, int day, int hour, int minute, int second) {
  return year >= 100 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month) &&
         hour <= 23 && minute <= 59 && second <= 59;
}

// Reads "am" or "pm" in any case at `pos`: 0 for AM, 12 for PM, -1 if neither.
int MatchMeridiem(std::string_view text, size_t pos) {
  if (pos + 2 > text.size() || Lower(text[pos + 1]) != 'm') return -1;
  const char first = Lower(text[pos]);
  return first == 'a' ? 0 : first == 'p' ? 12 : -1;
}

}  // namespace

bool DatePattern::ReadClock(std::string_view text, size_t& pos, Parts& parts) {
  const auto number = [&](size_t min_digits, size_t max_digits, int& out) {
    size_t digits = 0;
    out = 0;
    while (digits < max_digits && pos < text.size() && IsDigit(text[pos])) {
      out = out * 10 + (text[pos++] - '0');
      ++digits;
    }
    return digits >= min_digits;
  };
  if (!number(1, 2, parts.hour)) return false;
  if (pos >= text.size() || text[pos] != ':') return false;
  ++pos;
  if (!number(2, 2, parts.minute)) return false;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    if (!number(2, 2, parts.second)) return false;
    // Fraction digits past the millisecond are dropped.
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      size_t digits = 0;
      parts.millisecond = 0;
      while (pos < text.size() && IsDigit(text[pos])) {
        if (digits < 3) parts.millisecond = parts.millisecond * 10 + (text[pos] - '0');
        ++digits;
        ++pos;
      }
      if (digits == 0) return false;
      for (size_t pad = digits; pad < 3; ++pad) parts.millisecond *= 10;
    }
  }
  const size_t meridiem_at = pos < text.size() && text[pos] == ' ' ? pos + 1 : pos;
  const int meridiem = MatchMeridiem(text, meridiem_at);
  if (meridiem >= 0) {
    // 12-hour: 12 AM is midnight, 12 PM noon.
    if (parts.hour < 1 || parts.hour > 12) return false;
    parts.hour = parts.hour % 12 + meridiem;
    pos = meridiem_at + 2;
  }
  return true;
}

double DatePattern::ValueOf(const Parts& parts) const {
  if (time_only_)
    return DateTimeValue(1899, 12, 30, parts.hour, parts.minute, parts.second, parts.millisecond);
  return DateTimeValue(parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second,
                       parts.millisecond);
}

std::optional<double> DatePattern::Parse(std::string_view text) const {
  Parts parts;
  if (!Read(text, parts)) return std::nullopt;
  return ValueOf(parts);
}

std::optional<double> DatePattern::ParseStepByStep(std::string_view text) const {
  Parts parts;
  if (!ReadStepByStep(text, parts)) return std::nullopt;
  return ValueOf(parts);
}

bool DatePattern::Matches(std::string_view text) const {
  Parts parts;
  return Read(text, parts);
}

bool DatePattern::Read(std::string_view text, Parts& parts) const {
  // Most ISO values have one of three shapes, read here by position:
  // yyyy-mm-dd, then ' ' or 'T' and hh:nn, then :ss. The steps read them the
  // same way and read every other shape.
  if (iso_ && (text.size() == 10 || text.size() == 16 || text.size() == 19)) {
    auto& [year, month, day, hour, minute, second, millisecond] = parts;
    // Every test at once, without a branch for each character: each test
    // is 0 or 1, joined with & and | on purpose.
    const auto digit = [&](size_t at) {
      return static_cast<int>(static_cast<unsigned char>(text[at])) - '0';
    };
    const auto is_digit = [&](size_t at) -> unsigned {
      return static_cast<unsigned>(digit(at)) <= 9;
    };
    const auto is = [&](size_t at, char c) -> unsigned { return text[at] == c; };
    unsigned plain = is(4, '-') & is(7, '-') & is_digit(0) & is_digit(1) & is_digit(2) &
                     is_digit(3) & is_digit(5) & is_digit(6) & is_digit(8) & is_digit(9);
    if (plain) {
      year = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
      month = digit(5) * 10 + digit(6);
      day = digit(8) * 10 + digit(9);
    }
    if (plain && text.size() >= 16) {
      plain = (is(10, ' ') | is(10, 'T')) & is(13, ':') & is_digit(11) & is_digit(12) &
              is_digit(14) & is_digit(15);
      hour = digit(11) * 10 + digit(12);
      minute = digit(14) * 10 + digit(15);
    }
    if (plain && text.size() == 19) {
      plain = is(16, ':') & is_digit(17) & is_digit(18);
      second = digit(17) * 10 + digit(18);
    }
    if (plain) return IsReal(year, month, day, hour, minute, second);
    parts = Parts{};
  }
  return ReadStepByStep(text, parts);
}

bool DatePattern::ReadStepByStep(std::string_view text, Parts& parts) const {
  auto& [year, month, day, hour, minute, second, millisecond] = parts;
  size_t pos = 0;
  for (const Step& step : steps_) {
    if ((step.token == Token::kTimeStart || step.optional) && pos == text.size()) break;
    switch (step.token) {
      case Token::kTimeStart:
        continue;
      case Token::kLiteral:
        if (text.substr(pos, step.literal.size()) == step.literal) {
          pos += step.literal.size();
        } else if (!step.alternative.empty() &&
                   text.substr(pos, step.alternative.size()) == step.alternative) {
          pos += step.alternative.size();
        } else {
          return false;
        }
        continue;
      case Token::kMonthName: {
        const std::optional<int> found = MatchMonthName(text, pos);
        if (!found) return false;
        month = *found;
        continue;
      }
      case Token::kClock:
        if (!ReadClock(text, pos, parts)) return false;
        continue;
      default:
        break;
    }
    size_t min_digits = 1, max_digits = 2;
    if (step.token == Token::kYear4) min_digits = max_digits = 4;
    if (step.token == Token::kYear2 || step.exact_two) min_digits = max_digits = 2;
    int number = 0;
    size_t digits = 0;
    while (digits < max_digits && pos < text.size() && IsDigit(text[pos])) {
      number = number * 10 + (text[pos] - '0');
      ++pos;
      ++digits;
    }
    // More digits than allowed fail on the step that follows.
    if (digits < min_digits) return false;
    switch (step.token) {
      case Token::kYear4:
        year = number;
        break;
      // Two-digit years pivot as OLE dates do: 00-29 are 20xx, 30-99 are 19xx.
      case Token::kYear2:
        year = number < 30 ? 2000 + number : 1900 + number;
        break;
      case Token::kMonth:
        month = number;
        break;
      case Token::kDay:
        day = number;
        break;
      case Token::kHour:
        hour = number;
        break;
      case Token::kMinute:
        minute = number;
        break;
      case Token::kSecond:
        second = number;
        break;
      default:
        break;
    }
  }
  if (pos != text.size()) return false;
  if (time_only_) return hour <= 23 && minute <= 59 && second <= 59;
  return IsReal(year, month, day, hour, minute, second);
}

}  // namespace varnoq::text
