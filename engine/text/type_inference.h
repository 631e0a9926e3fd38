// The type guesser. Every value of a column is observed; each column keeps the
// set of types that every value so far fits, never the values themselves, so
// the guessed type always holds every value seen.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/text/column_type.h"
#include "engine/text/date_parse.h"
#include "engine/text/number_parse.h"
#include "engine/text/tokenizer.h"

namespace varnoq::text {

class TypeInference {
 public:
  // `patterns` are the date patterns a column may follow (at most 16), in
  // the order a column that fits several takes the first of.
  TypeInference(NumberFormat numbers, std::shared_ptr<const std::vector<DatePattern>> patterns);

  // Observes one value of column `column_idx` as it will be read: an empty
  // value, or one of blanks only, is Null and decides nothing but its length.
  void Observe(size_t column_idx, std::string_view text);
  // Observes fields [first_field, end) of `record`, field i in column i.
  void ObserveRecord(const Record& record, size_t first_field);

  // The type that holds every value observed: Long, Double, Currency,
  // DateTime under one pattern, Text, or Memo once a value passed the
  // kMaxTextSize characters of a Text. A column with no value is Text.
  ColumnType Result(size_t column_idx) const;
  // Whether column `column_idx` has had a value that is not Null (a column
  // with none is Text).
  bool Seen(size_t column_idx) const {
    return column_idx < columns_.size() && columns_[column_idx].seen;
  }

  // Takes in what `other`, a guesser with the same settings, observed of
  // another part of the file: the result is as if one guesser had observed
  // both, in either order.
  void Merge(const TypeInference& other);

 private:
  enum Candidate : uint8_t { kLong = 1, kDouble = 2, kCurrency = 4 };
  struct Column {
    uint8_t numbers = kLong | kDouble | kCurrency;
    uint16_t dates = 0xFFFF;  // a bit per pattern still possible
    bool seen = false;
    bool memo = false;
  };

  void Widen(size_t column_count);
  void ObserveIn(Column& column, std::string_view text);
  // Drops the candidates a value that is not empty does not fit.
  void Test(Column& column, std::string_view value);

  NumberFormat numbers_;
  std::shared_ptr<const std::vector<DatePattern>> patterns_;
  std::vector<Column> columns_;
};

}  // namespace varnoq::text
