// Turns the raw text of a field into a typed Value, as its column's type says.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/value.h"
#include "engine/text/column_type.h"
#include "engine/text/table_format.h"

namespace varnoq::text {

class ValueReader {
 public:
  explicit ValueReader(const TableFormat& format);

  // Sets `value` from `text` (a field as the tokenizer gave it): Null when
  // empty (or blank, for types other than Text and Memo). A guessed column
  // reads its values in the strict forms the guesser used, a declared one in
  // the declared forms. Text views point into `text`. Returns false, with a
  // reason in `hint`, if the text does not fit the type: a normal answer here,
  // which the cursor turns into an error naming the row.
  bool Read(const ColumnType& column, std::string_view text, Value& value, std::string& hint) const;

 private:
  NumberFormat numbers_;
  std::shared_ptr<const std::vector<DatePattern>> patterns_;
};

// The type as messages name it: "Long", "Text(20)".
std::string ColumnTypeName(const ColumnType& column);

}  // namespace varnoq::text
