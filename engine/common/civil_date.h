// Proleptic Gregorian calendar arithmetic, and the day numbers Jet stores a
// date as: days since 1899-12-30, whatever the date's era. Everything here is
// constexpr, so fixed dates (the epochs, the limits) are worked out once, at
// compile time, by the same arithmetic as the dates read from text.
#pragma once

#include <cassert>
#include <cstdint>

namespace varnoq {

inline constexpr bool IsLeapYear(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The days of `month` (1 to 12) in `year`. Requires: 1 <= month <= 12.
inline constexpr int DaysInMonth(int64_t year, int month) {
  assert(month >= 1 && month <= 12);
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (month == 2 && IsLeapYear(year)) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a date; negative before it. Counted in 400-year
// eras of years that begin on 1 March, so that a leap day is the last day of
// its year. Requires: 1 <= month <= 12.
inline constexpr int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The day number Jet gives a date: days from 1899-12-30.
// Requires: 1 <= month <= 12.
inline constexpr int64_t JetDayNumber(int64_t year, int64_t month, int64_t day) {
  constexpr int64_t kJetEpoch = DaysFromCivil(1899, 12, 30);
  return DaysFromCivil(year, month, day) - kJetEpoch;
}

}  // namespace varnoq
