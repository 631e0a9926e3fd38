#include "engine/text/date_parse.h"

#include <gtest/gtest.h>

namespace varnoq::text {
namespace {

TEST(DateParse, ValuesAreDaysSince1899December30) {
  EXPECT_EQ(DateTimeValue(1899, 12, 30, 0, 0, 0), 0.0);
  EXPECT_EQ(DateTimeValue(1900, 1, 1, 0, 0, 0), 2.0);
  EXPECT_EQ(DateTimeValue(2000, 1, 1, 12, 0, 0), 36526.5);
  // Before the epoch the time still counts forward from midnight.
  EXPECT_EQ(DateTimeValue(1899, 12, 29, 6, 0, 0), -1.25);
}

TEST(DateParse, BuiltInPatterns) {
  const DatePattern iso = DatePattern::Iso();
  const DatePattern us = DatePattern::UsSlashes();
  struct Case {
    const char* text;
    std::optional<double> iso;
    std::optional<double> us;
  };
  const Case kCases[] = {
      {"2024-02-29", 45351.0, std::nullopt},
      {"2024-02-29 18:00", 45351.75, std::nullopt},
      {"2024-02-29T06:00:00", 45351.25, std::nullopt},
      {"2023-02-29", std::nullopt, std::nullopt},  // not a leap year
      {"2024-13-01", std::nullopt, std::nullopt},
      {"2024-01-01 24:00", std::nullopt, std::nullopt},
      {"2024-01-01 7:5", std::nullopt, std::nullopt},  // minutes have two digits
      {"2/29/2024", std::nullopt, 45351.0},
      {"12/31/1999 6:00:00", std::nullopt, 36525.25},
      {"31/12/1999", std::nullopt, std::nullopt},
      {"1/2/24", std::nullopt, std::nullopt},  // two-digit years stay text
      {"20240229", std::nullopt, std::nullopt},
      {"2024-02-29 ", std::nullopt, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(iso.Parse(c.text), c.iso);
    EXPECT_EQ(us.Parse(c.text), c.us);
  }
}

TEST(DateParse, SchemaFormats) {
  struct Case {
    const char* format;
    const char* text;
    std::optional<double> expected;
  };
  const Case kCases[] = {
      {"dd.mm.yyyy", "29.02.2024", 45351.0},
      {"dd.mm.yyyy", "29.02.2024 18:00", 45351.75},  // an optional time
      {"dd.mm.yyyy", "2/29/2024", std::nullopt},
      {"d/m/yy", "1/2/24", 45323.0},  // two-digit years pivot at 30
      {"d/m/yy", "1/2/30", 10990.0},
      {"yyyymmdd", "20240229", 45351.0},
      {"yyyymmdd", "2024229", std::nullopt},
      {"dd-mmm-yyyy", "29-Feb-2024", 45351.0},
      {"dd-mmm-yyyy", "29-feb-2024", 45351.0},
      {"dd mmmm yyyy", "29 February 2024", 45351.0},
      {"yyyy-mm-dd hh:mm:ss", "2024-02-29 06:00:00", 45351.25},  // mm after hh is minutes
      {"yyyy-mm-dd hh:nn", "2024-02-29", 45351.0},               // the time may be left out
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.text);
    const std::optional<DatePattern> pattern = DatePattern::FromFormat(c.format);
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->Parse(c.text), c.expected);
  }
  for (const char* bad : {"mm/yyyy", "dd/mm/yyy", "ddd mm yyyy", "hh:nn dd/mm/yyyy"}) {
    EXPECT_FALSE(DatePattern::FromFormat(bad)) << bad;
  }
}

}  // namespace
}  // namespace varnoq::text

namespace varnoq::text {
namespace {

// The ISO pattern reads its common shapes by position; whatever the text,
// that gives what reading it step by step gives.
TEST(DateParse, IsoFastPathAgreesWithTheSteps) {
  const DatePattern iso = DatePattern::Iso();
  const std::string shapes[] = {"dddd-dd-dd", "dddd-dd-dd dd:dd", "dddd-dd-ddTdd:dd",
                                "dddd-dd-dd dd:dd:dd", "dddd-dd-ddTdd:dd:dd"};
  const std::string noise = "0123456789-: T/x";
  uint64_t state = 42;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  int accepted = 0;
  for (int round = 0; round < 200000; ++round) {
    std::string text = shapes[next() % std::size(shapes)];
    for (char& c : text) {
      if (c == 'd') c = static_cast<char>('0' + next() % 10);
    }
    // Sometimes a character out of place, or a plausible date.
    if (next() % 4 == 0) text[next() % text.size()] = noise[next() % noise.size()];
    if (next() % 3 == 0) {
      text.replace(0, 4, std::to_string(1900 + next() % 200));
      text.replace(5, 2, (next() % 2 ? "0" : "1") + std::to_string(next() % 3));
    }
    SCOPED_TRACE(text);
    const std::optional<double> fast = iso.Parse(text);
    ASSERT_EQ(fast, iso.ParseStepByStep(text));
    ASSERT_EQ(iso.Matches(text), fast.has_value());
    accepted += fast.has_value();
  }
  EXPECT_GT(accepted, 1000);  // the comparison covered real dates, not only refusals
}

}  // namespace
}  // namespace varnoq::text
