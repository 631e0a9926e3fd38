// The learning pass. Steps, in order:
//   1. the encoding from the BOM, CharacterSet or the bytes;
//   2. the header row, if ColNameHeader allows one;
//   3. every data row: the widest row sets the field count, and each value
//      of a column not declared in schema.ini is shown to the guesser (only
//      the first MaxScanRows rows, if that is set);
//   4. if the bytes proved not to be UTF-8 after UTF-8 text had been read,
//      the pass starts again in code page 1252;
//   5. names: Coln entries, then header cells, then F<n>, made unique.
#include "engine/text/text_table.h"

#include <algorithm>
#include <optional>

#include "engine/common/codepage.h"
#include "engine/common/error.h"
#include "engine/text/field_names.h"
#include "engine/text/record_stream.h"
#include "engine/text/text_cursor.h"
#include "engine/text/type_inference.h"

namespace varnoq::text {
namespace {

constexpr size_t kMaxFields = 255;

ColumnType DeclaredType(const ColumnSpec& declared) {
  ColumnType column;
  column.type = declared.type;
  column.declared = true;
  column.size = DefaultFieldSize(declared.type);
  if (declared.type == FieldType::kText && declared.width) column.size = *declared.width;
  if (declared.type == FieldType::kDecimal) {
    column.precision = declared.precision;
    column.scale = declared.scale;
  }
  return column;
}

}  // namespace

Dialect DialectOf(const TableFormat& format) {
  Dialect dialect;
  if (format.layout == Layout::kFixedLength) {
    dialect.delimiter.clear();
    dialect.quote.clear();
    for (const ColumnSpec& column : format.columns)
      dialect.widths.push_back(column.width.value_or(1));
    return dialect;
  }
  dialect.delimiter = format.delimiter;
  dialect.quote = format.quote.value_or(std::string());
  return dialect;
}

TextFileTable::TextFileTable(std::string name, std::filesystem::path path, std::string file_name,
                             TableFormat format, size_t chunk_bytes, TextFileOpener opener)
    : name_(std::move(name)),
      path_(std::move(path)),
      file_name_(std::move(file_name)),
      format_(std::move(format)),
      chunk_bytes_(chunk_bytes),
      opener_(std::move(opener)) {}

const std::vector<FieldDef>& TextFileTable::Fields() { return Learned()->fields; }

std::shared_ptr<const TableLayout> TextFileTable::Learned() {
  if (!layout_) layout_ = std::make_shared<const TableLayout>(Learn());
  return layout_;
}

std::unique_ptr<RowCursor> TextFileTable::OpenRows() {
  std::shared_ptr<const TableLayout> layout = Learned();
  auto stream = std::make_unique<RecordStream>(path_, file_name_, layout->encoding,
                                               DialectOf(format_), chunk_bytes_, opener_);
  if (!(stream->Stamp() == layout->stamp)) throw TableChanged(path_.string());
  return std::make_unique<TextCursor>(std::move(stream), std::move(layout), format_, file_name_,
                                      path_.string());
}

TableLayout TextFileTable::Learn() const {
  const bool fixed = format_.layout == Layout::kFixedLength;
  const size_t declared = format_.columns.size();
  const Dialect dialect = DialectOf(format_);
  Encoding encoding;
  {
    FileReader probe(path_, file_name_, opener_);
    encoding = DetectEncoding(probe, format_.code_page);
  }
  for (;;) {
    RecordStream stream(path_, file_name_, encoding, dialect, chunk_bytes_, opener_);
    TypeInference inference(format_.numbers, format_.DatePatterns());
    Record record;
    std::vector<std::optional<std::string>> header_names;
    size_t field_count = declared;
    bool header = false;
    // Once the decoder finds that the bytes are not UTF-8 after all, the text
    // it gave so far may end inside a quote or a long record: what the
    // tokenizer says about that belongs to the wrong encoding.
    try {
      if (format_.header) {
        if (fixed) {
          header = stream.NextLine(record);
        } else if (stream.Next(record)) {
          header = true;
          for (size_t field_idx = 0; field_idx < record.fields.size(); ++field_idx) {
            const std::string_view cell = record.Field(field_idx);
            header_names.emplace_back(cell.find_first_not_of(" \t") == std::string_view::npos
                                          ? std::nullopt
                                          : std::optional<std::string>(cell));
          }
          field_count = std::max(field_count, record.fields.size());
          if (field_count > kMaxFields) throw TooManyFields(file_name_, field_count);
        }
      }
      uint64_t data_rows = 0;
      while (stream.Next(record)) {
        const size_t width = record.fields.size();
        if (width > field_count) {
          field_count = width;
          if (field_count > kMaxFields) throw TooManyFields(file_name_, field_count);
        }
        if (format_.max_scan_rows == 0 || data_rows < format_.max_scan_rows) {
          for (size_t field_idx = declared; field_idx < width; ++field_idx) {
            inference.Observe(field_idx, record.Field(field_idx));
          }
        }
        ++data_rows;
      }
    } catch (const Error&) {
      if (!stream.Source().NeedsRestart()) throw;
    }
    if (stream.Source().NeedsRestart()) {
      encoding = Encoding{kCodePage1252, encoding.bom_size, false};
      continue;
    }
    stream.CheckReadWhole(stream.Stamp(), path_.string());

    TableLayout layout;
    layout.encoding = stream.Source().Decided();
    layout.stamp = stream.Stamp();
    layout.header = header;
    std::vector<std::optional<std::string>> raw_names(field_count);
    for (size_t field_idx = 0; field_idx < field_count; ++field_idx) {
      if (field_idx < declared) {
        raw_names[field_idx] = format_.columns[field_idx].name;
      } else if (field_idx < header_names.size()) {
        raw_names[field_idx] = header_names[field_idx];
      }
      layout.columns.push_back(field_idx < declared ? DeclaredType(format_.columns[field_idx])
                                                    : inference.Result(field_idx));
    }
    const std::vector<std::string> names = MakeFieldNames(raw_names);
    for (size_t field_idx = 0; field_idx < field_count; ++field_idx) {
      const ColumnType& column = layout.columns[field_idx];
      FieldDef field;
      field.name = names[field_idx];
      field.type = column.type;
      field.size = column.size;
      if (column.type == FieldType::kDecimal) {
        field.precision = column.precision;
        field.scale = column.scale;
      }
      layout.fields.push_back(std::move(field));
    }
    return layout;
  }
}

}  // namespace varnoq::text
