#include "engine/common/civil_date.h"

#include <gtest/gtest.h>

namespace varnoq {
namespace {

TEST(CivilDate, JetDayNumbersOfKnownDates) {
  struct Case {
    int64_t year, month, day, jet_day;
  };
  // The epoch, the days either side of 1900's missing leap day, the Unix
  // epoch, and the first and last days a Jet date may hold.
  const Case kCases[] = {{1899, 12, 30, 0},     {1899, 12, 29, -1},   {1900, 2, 28, 60},
                         {1900, 3, 1, 61},      {1970, 1, 1, 25569},  {2000, 2, 29, 36585},
                         {2000, 3, 1, 36586},   {100, 1, 1, -657434}, {9999, 12, 31, 2958465},
                         {1600, 2, 29, -109512}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(JetDayNumber(c.year, c.month, c.day), c.jet_day);
    EXPECT_EQ(DaysFromCivil(c.year, c.month, c.day), c.jet_day - 25569);
  }
  static_assert(JetDayNumber(1899, 12, 30) == 0);
}

TEST(CivilDate, LeapYearsFollowTheGregorianRule) {
  EXPECT_EQ(DaysInMonth(1900, 2), 28);  // a century
  EXPECT_EQ(DaysInMonth(2000, 2), 29);  // a fourth century
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  EXPECT_EQ(DaysInMonth(2023, 12), 31);
  EXPECT_EQ(DaysInMonth(2023, 4), 30);
  // Consecutive first days of the month differ by the month's length.
  for (int64_t year : {1899, 1900, 2000, 2023}) {
    for (int month = 1; month < 12; ++month) {
      SCOPED_TRACE(testing::Message() << year << "-" << month);
      EXPECT_EQ(DaysFromCivil(year, month + 1, 1) - DaysFromCivil(year, month, 1),
                DaysInMonth(year, month));
    }
  }
}

}  // namespace
}  // namespace varnoq
