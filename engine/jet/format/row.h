// A Jet 4 table row, as it sits in a data-page slot. Positions are from the
// row start; the row fills its slot exactly.
//   [column count:2] [fixed area] [variable data] [EOD:2]
//   [var offset n-1:2] ... [var offset 0:2] [var count:2] [null mask]
// * column count: the table's max column count; the null mask has
//   ceil(count / 8) bytes, bit k (LSB of byte 0 first) for column number k,
//   1 = not null. A Boolean's value is its bit; it has no other bytes.
// * fixed area: each column flagged fixed at 2 + its fixed offset, always
//   its full length (zeros when null), whatever its type.
// * variable data: the non-null variable values in variable-index order.
//   Offset i is where value i starts; a null or empty value gets the offset
//   of the next one; EOD is where the last one ends. A value of a
//   fixed-width type kept here still has that width.
// * var count: the variable columns the table had when the row was written.
//   Deleted columns keep their bytes and offsets, so a column is found by its
//   fixed offset or variable index, and one whose index is past the row's
//   count is null.
// * A table whose definition counts no variable columns has no EOD, offsets
//   or var count.
//
// A Jet 3 row (Access 95 and 97) has the same parts, with one-byte counts and
// offsets and a jump table before the var count:
//   [column count:1] [fixed area] [variable data] [EOD:1]
//   [var offset n-1:1] ... [var offset 0:1] [jump J-1] ... [jump 0]
//   [var count:1] [null mask]
// * fixed columns sit at 1 + their fixed offset.
// * An offset keeps the low byte of a position; the jump table says where
//   the high bytes grow. It has J = (row length - 1) / 256 bytes, jump 0
//   next to the var count: jump k is the first entry (0..n, n being the EOD)
//   whose position is at least (k + 1) * 256. Jumps past the EOD's own
//   position / 256 are unused and written 0xFF. Access's files hold only
//   unused jumps (no row of theirs has data past byte 255); used ones follow
//   the readers' rule, which this layout also decodes.
// * Text is code page 1252, one byte a character, never compressed; a row
//   holds bytes only, so nothing here depends on that.
// * A table with no variable columns: none is in Access's files. Rows are
//   built and read as Jet 4's are, without EOD, offsets, jumps or var
//   count, which is how the external readers read them.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "engine/jet/format/coding.h"
#include "engine/jet/format/table_def.h"

namespace varnoq::jet::format::row {

inline constexpr size_t kColumnCount = 0;
inline constexpr size_t kFixedArea = 2;
inline constexpr size_t kOffsetSize = 2;

namespace jet3 {
inline constexpr size_t kColumnCount = 0;
inline constexpr size_t kFixedArea = 1;
inline constexpr size_t kOffsetSize = 1;  // also the var count's size
inline constexpr size_t kJumpSpan = 256;  // bytes of row per jump table byte
inline constexpr uint8_t kUnusedJump = 0xFF;
inline constexpr size_t kMaxCount = 0xFF;  // of columns and of variable columns
// Bytes of the jump table of a row of `row_size` bytes.
inline size_t JumpCount(size_t row_size) { return row_size == 0 ? 0 : (row_size - 1) / kJumpSpan; }
}  // namespace jet3

// The sizes a row format stores its counts and offsets in, which is all a
// builder and a decoder need to tell Jet 3 rows from Jet 4 ones.
struct Jet4Rows {
  static constexpr size_t kFixedArea = row::kFixedArea, kOffsetSize = row::kOffsetSize;
  static constexpr bool kJumps = false;
};
struct Jet3Rows {
  static constexpr size_t kFixedArea = jet3::kFixedArea, kOffsetSize = jet3::kOffsetSize;
  static constexpr bool kJumps = true;
};

// Where each column of a table sits in its rows.
struct LayoutColumn {
  ColumnType type = ColumnType::kText;
  uint16_t number = 0;
  bool fixed = false;  // in the fixed area, as table_def::IsFixed says
  uint16_t fixed_offset = 0;
  uint16_t length = 0;
  uint16_t var_index = 0;
  friend bool operator==(const LayoutColumn&, const LayoutColumn&) = default;
};

struct Layout {
  uint16_t column_count = 0;          // the table's max column count
  uint16_t var_count = 0;             // the definition's variable column count
  uint16_t fixed_size = 0;            // bytes of the fixed area
  std::vector<LayoutColumn> columns;  // in column-number order
  friend bool operator==(const Layout&, const Layout&) = default;
};

// The layout of a decoded definition, columns sorted by column number. Throws
// CorruptPage(page_number) if two columns share a number or a variable index,
// or a variable index is past the definition's variable column count.
Layout MakeLayout(const table_def::TableDef& def, uint32_t page_number);

// One column's value in a row. A Boolean is present when true.
struct Cell {
  bool present = false;
  std::span<const uint8_t> bytes;
};

// Bytes of the null mask of a table's rows.
inline size_t MaskSize(size_t column_count) { return (column_count + 7) / 8; }
// Bytes of a Jet 4 row of `layout` whose variable values are all null or
// empty; each present variable value adds its own bytes to that.
size_t BaseRowSize(const Layout& layout);
// The bytes of a row of `layout` in `version`'s format whose variable values
// take `variable_bytes`: BaseRowSize plus them for Jet 4; Jet 3 adds its
// 1-byte fields and its jump table.
size_t RowSize(Version version, const Layout& layout, size_t variable_bytes);

// Builds rows of one layout, one after the other, each at the end of a
// caller's byte vector, so that a value's bytes are written where the row
// keeps them: Reset starts a row, each column is added at most once (one not
// added is null), and Finish writes the variable offsets, the counts and the
// null mask. Variable values are best added in variable-index order: then
// nothing moves; added out of order they are put in order by Finish.
//
// A builder takes whole cache lines, and so does the state it writes for
// each row: builders made one after another for several threads would
// otherwise share lines, and every value one thread adds would stall the
// others.
//
// RowBuilder builds Jet 4 rows and jet3::RowBuilder Jet 3 ones; the two
// share their code through the Format (Jet4Rows or Jet3Rows).
inline constexpr size_t kCacheLineSize = 64;
template <class Format>
class alignas(kCacheLineSize) BasicRowBuilder {
 public:
  // Keeps a reference to `layout`, which must outlive the builder. Requires
  // for Jet 3: at most jet3::kMaxCount columns and variable columns.
  explicit BasicRowBuilder(const Layout& layout);
  BasicRowBuilder(const BasicRowBuilder&) = delete;
  BasicRowBuilder& operator=(const BasicRowBuilder&) = delete;

  // Starts a row at the end of `out`, which then changes only through this
  // builder (and Out()) until Finish.
  void Reset(std::vector<uint8_t>& out);
  // The vector the row is built in. A caller may append the bytes of one
  // value to it and then name their column with AddAppended, which saves
  // copying them. Requires: Reset.
  std::vector<uint8_t>& Out() { return *out_; }
  // The bytes appended to Out() since Reset or the last Add are column
  // `column_idx`'s value (an index into layout.columns); `present` false
  // makes it null and drops them. A Boolean's value is `present`. Requires:
  // a present fixed column other than a Boolean has exactly its length of
  // bytes, a Boolean none.
  void AddAppended(size_t column_idx, bool present) {
    const Slot& slot = slots_[column_idx];
    std::vector<uint8_t>& out = *out_;
    const size_t size = out.size() - value_start_;
    if (!present) {
      out.resize(value_start_);
      return;
    }
    mask_[slot.mask_byte] |= slot.mask_bit;
    if (slot.fixed) {
      // Invariant: a Boolean's value is its bit alone; others move to their offset.
      assert(size == slot.length);
      if (size != 0)
        std::memcpy(out.data() + row_start_ + slot.at, out.data() + value_start_, size);
      out.resize(value_start_);
      return;
    }
    AddVariable(slot.at, size);
  }
  // Stores the low bytes of `bits`, little endian, as fixed column
  // `column_idx`'s value: what appending them and AddAppended(column_idx,
  // true) would do, without the copy. Requires: a fixed column of 1 to 8
  // bytes.
  void PutFixed(size_t column_idx, uint64_t bits) {
    const Slot& slot = slots_[column_idx];
    assert(slot.fixed && slot.length > 0 && slot.length <= 8);
    mask_[slot.mask_byte] |= slot.mask_bit;
    uint8_t bytes[8];
    StoreLE64(bytes, 0, bits);
    std::memcpy(out_->data() + row_start_ + slot.at, bytes, slot.length);
  }
  // Appends `cell`'s bytes, then AddAppended(column_idx, cell.present).
  void Add(size_t column_idx, const Cell& cell);
  // Bytes the row has if Finish comes now.
  size_t Size() const {
    const size_t size = out_->size() - row_start_ + trailer_size_ + mask_size_;
    if constexpr (Format::kJumps) return trailer_size_ == 0 ? size : size + JumpBytes(size);
    return size;
  }
  // Ends the row and returns it: the last Size() bytes of Out(), a view
  // valid until Out() next changes. Requires: Size() <= 0xFFFF, so that the
  // offsets can say where values start (the caller refuses longer rows).
  std::span<uint8_t> Finish();

 private:
  // What adding a value to a column needs, taken from its layout column.
  struct Slot {
    uint32_t at = 0;      // fixed: offset in the row; variable: variable index
    uint16_t length = 0;  // fixed: bytes a value has (0 for a Boolean)
    uint16_t mask_byte = 0;
    uint8_t mask_bit = 0;
    bool fixed = false;
  };
  // Bytes of the jump table of a row of `size` bytes without it.
  static size_t JumpBytes(size_t size);
  friend size_t RowSize(Version version, const Layout& layout, size_t variable_bytes);
  void AddVariable(size_t var_idx, size_t size) {
    var_in_order_ = var_in_order_ && var_idx >= next_var_;
    next_var_ = std::max(next_var_, var_idx + 1);
    var_at_[var_idx] = static_cast<uint32_t>(value_start_ - row_start_);
    var_size_[var_idx] = static_cast<uint32_t>(size);
    value_start_ = out_->size();
  }

  const Layout& layout_;
  std::vector<Slot> slots_;  // per layout column
  size_t mask_size_ = 0;
  // EOD, offsets and var count (not Jet 3's jump table); none without
  // variable columns
  size_t trailer_size_ = 0;
  std::vector<uint8_t>* out_ = nullptr;
  size_t row_start_ = 0;
  size_t value_start_ = 0;  // where the bytes of the next value added begin
  // The null mask, and per variable index where its value was appended (from
  // the row start) and its length (0 for one not added): views into lines_,
  // a block of whole cache lines of this builder's own.
  std::vector<uint8_t> lines_;
  uint32_t* var_at_ = nullptr;
  uint32_t* var_size_ = nullptr;
  uint8_t* mask_ = nullptr;
  size_t next_var_ = 0;  // one past the highest variable index added
  bool var_in_order_ = true;
  std::vector<uint8_t> reorder_;  // Finish's copy of values added out of order
};

using RowBuilder = BasicRowBuilder<Jet4Rows>;
namespace jet3 {
using RowBuilder = BasicRowBuilder<Jet3Rows>;
}  // namespace jet3
extern template class BasicRowBuilder<Jet4Rows>;
extern template class BasicRowBuilder<Jet3Rows>;

// Splits a row into one cell per layout column (the spans point into `row`).
// Columns a shorter, older row lacks are null. Throws CorruptPage(page_number)
// if a count, offset or value runs outside the row, or a variable value of a
// fixed-width type does not have its width.
// Requires: cells.size() == layout.columns.size().
void DecodeRow(const Layout& layout, std::span<const uint8_t> row, uint32_t page_number,
               std::span<Cell> cells);

namespace jet3 {
// DecodeRow for a Jet 3 row; it also throws CorruptPage if a used jump names
// an entry past the EOD, or an earlier entry than the jump next to it on the
// var count's side does.
void DecodeRow(const Layout& layout, std::span<const uint8_t> row, uint32_t page_number,
               std::span<Cell> cells);
}  // namespace jet3

// A row builder of a file of either format, for code written once for
// both: Visit calls `f` with the builder of that format's rows, so each
// format's code is compiled on its own.
class AnyRowBuilder {
 public:
  AnyRowBuilder(Version version, const Layout& layout) {
    if (version == Version::kJet3)
      jet3_.emplace(layout);
    else
      jet4_.emplace(layout);
  }
  template <class F>
  decltype(auto) Visit(F&& f) {
    return jet3_ ? f(*jet3_) : f(*jet4_);
  }

 private:
  std::optional<RowBuilder> jet4_;
  std::optional<jet3::RowBuilder> jet3_;
};

inline void DecodeRow(Version version, const Layout& layout, std::span<const uint8_t> row,
                      uint32_t page_number, std::span<Cell> cells) {
  if (version == Version::kJet3)
    jet3::DecodeRow(layout, row, page_number, cells);
  else
    DecodeRow(layout, row, page_number, cells);
}

}  // namespace varnoq::jet::format::row
