// Appends rows to one table inside one ChangeSet: values become column
// bytes, long values go inline, to one long-value row or to a chain of them,
// rows are packed into the table's last data page or new ones, and the
// usage maps follow. Finish writes the row count and maps; the caller then
// commits the ChangeSet and keeps the state, or aborts and drops both.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/common/value.h"
#include "engine/jet/format/page.h"
#include "engine/jet/format/row.h"
#include "engine/jet/tables/change_set.h"
#include "engine/jet/tables/row_encoder.h"
#include "engine/jet/tables/table_state.h"
#include "engine/jet/tables/value_encoding.h"

namespace varnoq::jet::tables {

class TableWriter {
 public:
  // Writes into `state` (the caller's working copy) through `changes`; both
  // must outlive the writer. Requires: the table is not read-only.
  TableWriter(TableState& state, ChangeSet& changes);
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  // Adds one row; `values` has one entry per field in column order. Throws
  // Error 5 for a wrong number of values, 3163 for a value too long for its
  // field, 3421 for one that does not convert, 3047 for a row past
  // data_page::kMaxRowSize, 3026 at the page limit or on a full disk. A
  // failed Add adds no row (long-value bytes it wrote stay unreferenced).
  void AddRow(std::span<const Value> values);
  // Adds row `row_idx` of `rows`, which an encoder of this table made, as
  // AddRow adds the values it was made from. Throws Error 3026.
  void AddEncoded(const EncodedRows& rows, size_t row_idx);
  // Writes the row count and usage maps into the change set. Throws Error 3026.
  void Finish();
  // Where the last row added went.
  format::RowPointer LastRow() const { return last_row_; }

 private:
  // Lays out a row that has no image: its long values are written first,
  // on long-value pages or inline. Returns the row, in row_.
  std::span<const uint8_t> BuildRow(const EncodedRows& rows, size_t row_idx);
  format::Page* DataPage();
  format::Page* NewDataPage();
  // The first open long-value page with `room_needed` bytes for a row, or a
  // new one: its index among the column's open pages.
  size_t LongValuePage(size_t long_value_idx, size_t room_needed);
  size_t NewLongValuePage(size_t long_value_idx);
  // Adds a row of `length` bytes to an open page; `here` receives where.
  std::span<uint8_t> AppendLongValueRow(size_t long_value_idx, size_t open_idx, size_t length,
                                        format::RowPointer& here);
  // Stores a long value on long-value pages; returns its header.
  void WriteLongValue(size_t long_value_idx, std::span<const uint8_t> bytes,
                      std::span<uint8_t> header);

  TableState& state_;
  ChangeSet& changes_;
  RowEncoder encoder_;
  EncodedRows one_row_;                 // AddRow's
  format::row::AnyRowBuilder builder_;  // of state_.layout
  std::vector<uint8_t> row_;            // BuildRow's
  format::Page* data_image_ = nullptr;
  // Per long-value column: the images of its open pages, in their order,
  // and the room each has for a row.
  struct OpenImage {
    format::Page* page = nullptr;
    size_t room = 0;
  };
  std::vector<std::vector<OpenImage>> long_value_images_;
  std::vector<bool> free_map_rebuilt_;
  format::RowPointer last_row_;
};

}  // namespace varnoq::jet::tables
