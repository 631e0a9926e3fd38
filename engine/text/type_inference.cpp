// The guesser drops a candidate type as soon as one value does not fit it;
// once every candidate is gone only the length of the values still matters.
#include "engine/text/type_inference.h"

#include <bit>
#include <cassert>

#include "engine/common/strings.h"
#include "engine/common/utf.h"

namespace varnoq::text {
TypeInference::TypeInference(NumberFormat numbers,
                             std::shared_ptr<const std::vector<DatePattern>> patterns)
    : numbers_(std::move(numbers)), patterns_(std::move(patterns)) {
  assert(patterns_->size() <= 16);
}

void TypeInference::Widen(size_t column_count) {
  columns_.resize(column_count);
  for (Column& column : columns_)
    column.dates &= static_cast<uint16_t>((1u << patterns_->size()) - 1);
}

// Bytes bound UTF-16 units from above, so short values need no count.
inline void TypeInference::ObserveIn(Column& column, std::string_view text) {
  const size_t most = static_cast<size_t>(kMaxTextSize);
  if (!column.memo && text.size() > most && Utf16Length(text) > most) column.memo = true;
  // A column of text that has had a value learns nothing more but its length.
  const bool settled = column.numbers == 0 && column.dates == 0;
  if (settled && column.seen) return;
  const std::string_view value = TrimBlanks(text);
  if (value.empty()) return;
  column.seen = true;
  if (!settled) Test(column, value);
}

void TypeInference::Observe(size_t column_idx, std::string_view text) {
  if (column_idx >= columns_.size()) Widen(column_idx + 1);
  ObserveIn(columns_[column_idx], text);
}

void TypeInference::ObserveRecord(const Record& record, size_t first_field) {
  const size_t width = record.fields.size();
  if (width > columns_.size()) Widen(width);
  for (size_t field_idx = first_field; field_idx < width; ++field_idx)
    ObserveIn(columns_[field_idx], record.Field(field_idx));
}

void TypeInference::Test(Column& column, std::string_view value) {
  // A value that is a Long is also a Double and, having no currency symbol,
  // not Currency; a Double is not Currency either. So each value is parsed
  // as one number form only, however many candidates are left.
  bool number_fits = false;
  if (column.numbers & kLong) {
    const std::optional<int64_t> number = ParseGuessInteger(value);
    const FieldTypeFacts& long_type = FactsOf(FieldType::kLong);
    number_fits = number && *number >= long_type.min && *number <= long_type.max;
    if (!number_fits) column.numbers &= ~kLong;
  }
  if (!number_fits && (column.numbers & kDouble)) {
    number_fits = IsGuessDouble(value, numbers_);
    if (!number_fits) column.numbers &= ~kDouble;
  }
  if (number_fits) {
    column.numbers &= ~kCurrency;
  } else if ((column.numbers & kCurrency) &&
             !ParseCurrency(value, numbers_, /*require_symbol=*/true)) {
    column.numbers &= ~kCurrency;
  }
  // Only the patterns still possible, most often none.
  for (uint16_t left = column.dates; left != 0; left &= static_cast<uint16_t>(left - 1)) {
    const int pattern_idx = std::countr_zero(left);
    if (!(*patterns_)[static_cast<size_t>(pattern_idx)].Matches(value))
      column.dates &= static_cast<uint16_t>(~(1u << pattern_idx));
  }
}

void TypeInference::Merge(const TypeInference& other) {
  assert(other.patterns_->size() == patterns_->size());
  if (other.columns_.size() > columns_.size()) {
    Column fresh;
    fresh.dates &= static_cast<uint16_t>((1u << patterns_->size()) - 1);
    columns_.resize(other.columns_.size(), fresh);
  }
  for (size_t column_idx = 0; column_idx < other.columns_.size(); ++column_idx) {
    Column& column = columns_[column_idx];
    const Column& theirs = other.columns_[column_idx];
    column.numbers &= theirs.numbers;
    column.dates &= theirs.dates;
    column.seen = column.seen || theirs.seen;
    column.memo = column.memo || theirs.memo;
  }
}

ColumnType TypeInference::Result(size_t column_idx) const {
  const auto fixed = [](FieldType type) {
    ColumnType result;
    result.type = type;
    result.size = DefaultFieldSize(type);
    return result;
  };
  if (column_idx >= columns_.size()) return fixed(FieldType::kText);
  const Column& column = columns_[column_idx];
  if (column.memo) return fixed(FieldType::kMemo);
  if (!column.seen) return fixed(FieldType::kText);
  if (column.numbers & kLong) return fixed(FieldType::kLong);
  if (column.numbers & kDouble) return fixed(FieldType::kDouble);
  if (column.numbers & kCurrency) return fixed(FieldType::kCurrency);
  for (size_t pattern_idx = 0; pattern_idx < patterns_->size(); ++pattern_idx) {
    if (column.dates & (1u << pattern_idx)) {
      ColumnType result = fixed(FieldType::kDateTime);
      result.date_pattern = static_cast<uint8_t>(pattern_idx);
      return result;
    }
  }
  return fixed(FieldType::kText);
}

}  // namespace varnoq::text
