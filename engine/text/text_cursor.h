// The rows of a text table, streamed from its file in the layout its first
// pass learned.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/common/value.h"
#include "engine/text/record_stream.h"
#include "engine/text/table_format.h"
#include "engine/text/text_table.h"
#include "engine/text/value_reader.h"

namespace varnoq::text {

class TextCursor final : public RowCursor {
 public:
  static constexpr uint64_t kToTheEnd = ~uint64_t{0};

  // Reads `stream` from where it starts, skipping the header row if the
  // layout has one and `header` says the stream starts with it, up to the
  // byte `end` where the next part of the file starts.
  TextCursor(std::unique_ptr<RecordStream> stream, std::shared_ptr<const TableLayout> layout,
             const TableFormat& format, std::string file_name, std::string path, bool header = true,
             uint64_t end = kToTheEnd);

  // Throws Error 3421 for a value its field's type cannot hold (naming file,
  // line, field and value), 3197 for a row wider than the fields (the file
  // changed), and whatever reading the file throws.
  bool Next() override;
  size_t FieldCount() const override { return values_.size(); }
  const Value& Get(size_t field_idx) const override;
  std::span<const Value> Row() const override;
  std::string_view SourceName() const override { return file_name_; }
  uint64_t SourceLine() const override { return record_.line; }
  uint64_t SourceBytesRead() const override { return stream_->BytesRead(); }
  uint64_t SourceBytes() const override { return layout_->stamp.size; }

 private:
  std::unique_ptr<RecordStream> stream_;
  std::shared_ptr<const TableLayout> layout_;
  ValueReader reader_;
  std::string file_name_;
  std::string path_;
  bool header_;
  uint64_t end_;
  bool scan_limited_;
  bool fixed_;
  bool started_ = false;
  bool on_row_ = false;
  Record record_;
  std::vector<Value> values_;
  std::string hint_;
};

}  // namespace varnoq::text
