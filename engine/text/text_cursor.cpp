// Row reading: each record's fields become Values in place; text views point
// into the record's buffer, which the next record reuses.
#include "engine/text/text_cursor.h"

#include <cassert>

#include "engine/common/error.h"
#include "engine/common/utf.h"

namespace varnoq::text {
namespace {

// A value as messages show it: at most 100 characters.
std::string ShownValue(std::string_view text) {
  const std::string_view shown = Utf16Prefix(text, 100);
  return shown.size() == text.size() ? std::string(text) : std::string(shown) + "...";
}

}  // namespace

TextCursor::TextCursor(std::unique_ptr<RecordStream> stream,
                       std::shared_ptr<const TableLayout> layout, const TableFormat& format,
                       std::string file_name, std::string path, bool header, uint64_t end)
    : stream_(std::move(stream)),
      layout_(std::move(layout)),
      reader_(format),
      file_name_(std::move(file_name)),
      path_(std::move(path)),
      header_(header),
      end_(end),
      scan_limited_(format.max_scan_rows != 0),
      fixed_(format.layout == Layout::kFixedLength),
      values_(layout_->fields.size()) {}

bool TextCursor::Next() {
  on_row_ = false;
  if (!started_) {
    started_ = true;
    // The header row is read the way the learning pass read it, and dropped.
    if (header_ && layout_->header &&
        !(fixed_ ? stream_->NextLine(record_) : stream_->Next(record_))) {
      return false;
    }
  }
  if (end_ != kToTheEnd && stream_->Offset() >= end_) {
    // The next part starts here, as it did when the file was learned.
    stream_->CheckReadTo(end_, layout_->stamp, path_);
    return false;
  }
  if (!stream_->Next(record_)) {
    // Rows from a file cut or grown while they were read would be lost or
    // added without a word.
    stream_->CheckReadWhole(layout_->stamp, path_);
    return false;
  }
  const size_t width = record_.fields.size();
  if (width > values_.size()) throw TableChanged(path_);
  for (size_t field_idx = 0; field_idx < values_.size(); ++field_idx) {
    Value& value = values_[field_idx];
    if (field_idx >= width) {
      value.kind = ValueKind::kNull;
      value.text = {};  // no view into an earlier row's text
      continue;
    }
    const std::string_view text = record_.Field(field_idx);
    const ColumnType& column = layout_->columns[field_idx];
    if (!reader_.Read(column, text, value, hint_)) {
      if (!column.declared && scan_limited_) {
        hint_ +=
            "; the type was guessed from the first rows (MaxScanRows): declare the column "
            "in schema.ini";
      }
      throw ValueMisfitAt(file_name_, record_.line, layout_->fields[field_idx].name,
                          ShownValue(text), ColumnTypeName(column), hint_);
    }
  }
  on_row_ = true;
  return true;
}

const Value& TextCursor::Get(size_t field_idx) const {
  assert(on_row_ && field_idx < values_.size());
  return values_[field_idx];
}

std::span<const Value> TextCursor::Row() const {
  assert(on_row_);
  return values_;
}

}  // namespace varnoq::text
