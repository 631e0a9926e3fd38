// Reads the committed rows of a local table, page by page in the order its
// owned-pages map lists them and slot by slot within a page, stopping after
// the row count the table had when the cursor opened.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/value.h"
#include "engine/jet/format/data_page.h"
#include "engine/jet/format/row.h"
#include "engine/jet/pages/page_file.h"
#include "engine/jet/tables/table_state.h"

namespace varnoq::jet::tables {

class TableCursor final : public RowCursor {
 public:
  // Copies what it needs of `state`; `keep_alive` keeps the owner of `file`
  // alive as long as the cursor.
  TableCursor(pages::PageFile& file, const TableState& state,
              std::shared_ptr<const void> keep_alive);
  TableCursor(const TableCursor&) = delete;
  TableCursor& operator=(const TableCursor&) = delete;

  // Throws Error 3343 (naming the file and page) for a row that cannot be
  // read, 3043 if a page cannot be read.
  bool Next() override;
  size_t FieldCount() const override { return values_.size(); }
  const Value& Get(size_t field_idx) const override;
  std::span<const Value> Row() const override { return values_; }
  std::string_view SourceName() const override { return name_; }
  uint64_t SourceLine() const override { return rows_read_; }
  // Where the current row's slot is: the pointer index entries hold, also
  // for a row that moved to another page.
  format::RowPointer Position() const { return position_; }

 private:
  bool Advance();
  void DecodeValues(std::span<const uint8_t> row, uint32_t page_number);
  std::span<const uint8_t> LongValueRow(format::RowPointer pointer,
                                        std::shared_ptr<const format::Page>& holder);
  std::span<const uint8_t> ReadLongValue(std::span<const uint8_t> field, size_t field_idx,
                                         uint32_t page_number);

  pages::PageFile& file_;
  std::shared_ptr<const void> keep_alive_;
  std::string name_;
  uint32_t def_page_ = 0;
  format::row::Layout layout_;
  std::vector<uint8_t> precision_;
  std::vector<uint8_t> scale_;
  std::vector<uint32_t> pages_;
  uint64_t row_limit_ = 0;

  size_t page_idx_ = 0;
  std::shared_ptr<const format::Page> page_;
  uint32_t page_number_ = 0;
  format::data_page::Header header_;
  size_t slot_idx_ = 0;
  std::shared_ptr<const format::Page> overflow_page_;
  uint64_t rows_read_ = 0;
  format::RowPointer position_;

  std::vector<format::row::Cell> cells_;
  std::vector<Value> values_;
  std::vector<std::string> texts_;
  std::vector<std::vector<uint8_t>> blobs_;
  std::vector<std::shared_ptr<const format::Page>> long_value_pages_;
};

}  // namespace varnoq::jet::tables
