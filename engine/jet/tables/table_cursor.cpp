// Row cursor over a table's data pages.
#include "engine/jet/tables/table_cursor.h"

#include <algorithm>
#include <cassert>

#include "engine/common/codepage.h"
#include "engine/common/error.h"
#include "engine/jet/format/coding.h"
#include "engine/jet/format/long_value.h"
#include "engine/jet/format/text_value.h"
#include "engine/jet/tables/value_encoding.h"

namespace varnoq::jet::tables {
namespace {

namespace data_page = format::data_page;
namespace long_value = format::long_value;
using format::ColumnType;

}  // namespace

TableCursor::TableCursor(pages::PageFile& file, const TableState& state,
                         std::shared_ptr<const void> keep_alive)
    : file_(file),
      keep_alive_(std::move(keep_alive)),
      name_(state.name),
      def_page_(state.DefPage()),
      layout_(state.layout),
      pages_(state.owned.Pages()),
      row_limit_(state.def.row_count) {
  // Precision and scale are gathered in layout order, so that DecodeValues finds them by field
  // index. Every layout column must have its column in state.def.
  for (const format::row::LayoutColumn& column : layout_.columns) {
    const auto def_column = std::find_if(state.def.columns.begin(), state.def.columns.end(),
                                         [&](const auto& c) { return c.number == column.number; });
    precision_.push_back(def_column->precision);
    scale_.push_back(def_column->scale);
  }
  const size_t fields = layout_.columns.size();
  // Each field has its own buffers and its own held long-value page, so reading one field leaves
  // the bytes of the others in place.
  cells_.resize(fields);
  values_.resize(fields);
  texts_.resize(fields);
  blobs_.resize(fields);
  long_value_pages_.resize(fields);
}

// The reference is to the field's slot, which is reset when the next row is decoded.
const Value& TableCursor::Get(size_t field_idx) const {
  assert(field_idx < values_.size());
  return values_[field_idx];
}

// Format errors raised below know only the page; the file and table are filled in here. Other
// errors pass through unchanged.
bool TableCursor::Next() {
  try {
    return Advance();
  } catch (const Error& e) {
    if (e.Number() != kErrUnrecognizedFormat) throw;
    ErrorPlace place;
    place.file = file_.Path();
    place.table = name_;
    throw e.Filled(place);
  }
}

// Moves to the next live row and decodes it. The scan ends when the definition's row count has
// been returned or the owned pages run out, whichever comes first.
bool TableCursor::Advance() {
  while (rows_read_ < row_limit_) {
    if (!page_ || slot_idx_ >= header_.slot_count) {
      if (page_idx_ >= pages_.size()) return false;
      page_number_ = pages_[page_idx_++];
      page_ = file_.Read(page_number_);
      header_ = data_page::DecodeHeader(file_.Version(), *page_, page_number_);
      if (header_.owner != def_page_)
        throw CorruptPage(page_number_, "listed as a page of the table but owned by page " +
                                            std::to_string(header_.owner));
      slot_idx_ = 0;
      // Going round again tests the new page's slot count, so a page without slots is passed over.
      continue;
    }
    const data_page::Slot slot =
        data_page::DecodeSlot(file_.Version(), *page_, header_, slot_idx_++, page_number_);
    // A row moved here from another page is returned through the overflow slot that points to it;
    // taking it here as well would return it twice. Skipped slots do not count towards the row
    // limit.
    if (slot.deleted || slot.moved_here) continue;
    // The position names the slot where the row was found, even if its bytes have moved to another
    // page. slot_idx_ has already advanced, hence the 1 taken off.
    position_ =
        format::RowPointer{.page = page_number_, .row = static_cast<uint8_t>(slot_idx_ - 1)};
    std::span<const uint8_t> row =
        std::span<const uint8_t>(*page_).subspan(slot.offset, slot.length);
    uint32_t row_page = page_number_;
    if (slot.overflow) {
      // The slot holds where the row moved to; one hop, never a chain.
      if (row.size() < 4) throw CorruptPage(page_number_, "overflow row shorter than its pointer");
      const format::RowPointer target = format::DecodeRowPointer(format::LoadLE32(row, 0));
      // The target page has its own holder, so page_ stays in place for the rest of the scan and
      // the moved row's bytes outlive this block.
      overflow_page_ = file_.Read(target.page);
      const data_page::Header target_header =
          data_page::DecodeHeader(file_.Version(), *overflow_page_, target.page);
      if (target_header.owner != def_page_ || target.row >= target_header.slot_count)
        throw CorruptPage(page_number_, "overflow row points to another table's row");
      const data_page::Slot target_slot = data_page::DecodeSlot(
          file_.Version(), *overflow_page_, target_header, target.row, target.page);
      row =
          std::span<const uint8_t>(*overflow_page_).subspan(target_slot.offset, target_slot.length);
      // From here on, errors in the row's bytes are reported against the page that holds them.
      row_page = target.page;
    }
    DecodeValues(row, row_page);
    ++rows_read_;
    return true;
  }
  return false;
}

void TableCursor::DecodeValues(std::span<const uint8_t> row, uint32_t page_number) {
  format::row::DecodeRow(file_.Version(), layout_, row, page_number, cells_);
  for (size_t field_idx = 0; field_idx < cells_.size(); ++field_idx) {
    const format::row::LayoutColumn& column = layout_.columns[field_idx];
    const format::row::Cell& cell = cells_[field_idx];
    Value& value = values_[field_idx];
    // Clears what the previous row left, so a null field keeps the default value.
    value = Value{};
    if (column.type == ColumnType::kBoolean) {
      value.kind = ValueKind::kBoolean;
      // The null-mask bit is the boolean itself, so an unset bit reads as false and not as null.
      value.boolean = cell.present;
      continue;
    }
    if (!cell.present) continue;
    const format::ColumnTypeFacts* facts = format::FindColumnType(column.type);
    // A type without facts takes the fixed path too, since the code below needs them.
    if (facts == nullptr || facts->fixed) {
      DecodeFixedValue(column.type, cell.bytes, precision_[field_idx], scale_[field_idx],
                       page_number, value);
      continue;
    }
    // A variable value is in the row, or behind the long-value header there.
    const std::span<const uint8_t> bytes =
        facts->long_value ? ReadLongValue(cell.bytes, field_idx, page_number) : cell.bytes;
    if (FactsOf(facts->field).kind == ValueKind::kText) {
      // A fixed-length Text (Access makes some) is its column's full
      // length, plain UTF-16 in the files seen; it decodes as any Text, a
      // leading FF FE meaning compressed as every reader takes it. Nothing
      // is trimmed: no reader trims it, and Jackcess writes one only with
      // exactly its length of characters.
      texts_[field_idx].clear();
      if (file_.Version() == format::Version::kJet3)
        AppendCp1252AsUtf8(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
            texts_[field_idx]);
      else
        format::text_value::DecodeText(bytes, texts_[field_idx]);
      value.kind = ValueKind::kText;
      value.text = texts_[field_idx];
    } else {
      value.kind = ValueKind::kBinary;
      value.bytes = bytes;
    }
  }
}

// Returns a view into the page that `holder` keeps alive. Reusing the same holder for another row
// lets go of the earlier page, so the earlier view must no longer be needed.
std::span<const uint8_t> TableCursor::LongValueRow(format::RowPointer pointer,
                                                   std::shared_ptr<const format::Page>& holder) {
  holder = file_.Read(pointer.page);
  const data_page::Header header = data_page::DecodeHeader(file_.Version(), *holder, pointer.page);
  // Long-value pages carry a marker as owner and not a table's definition page, so this check
  // differs from the one in Advance.
  if (header.owner != data_page::kOwnerLongValues)
    throw CorruptPage(pointer.page, "a long value points to a page that holds no long values");
  if (pointer.row >= header.slot_count)
    throw CorruptPage(pointer.page,
                      "a long value points to missing row " + std::to_string(pointer.row));
  const data_page::Slot slot =
      data_page::DecodeSlot(file_.Version(), *holder, header, pointer.row, pointer.page);
  if (slot.deleted) throw CorruptPage(pointer.page, "a long value points to a deleted row");
  return std::span<const uint8_t>(*holder).subspan(slot.offset, slot.length);
}

std::span<const uint8_t> TableCursor::ReadLongValue(std::span<const uint8_t> field,
                                                    size_t field_idx, uint32_t page_number) {
  const long_value::Header header = long_value::DecodeHeader(field, page_number);
  if (header.kind == long_value::kKindInline) return field.subspan(long_value::kHeaderSize);
  if (header.kind == long_value::kKindSingle) {
    const std::span<const uint8_t> row = LongValueRow(header.pointer, long_value_pages_[field_idx]);
    // The row may be longer than the value, in which case the rest is left out; a shorter one is
    // damage.
    if (row.size() < header.length)
      throw CorruptPage(header.pointer.page, "a long value row is shorter than its value");
    return row.first(header.length);
  }
  // A chained value is gathered in the field's own buffer, because its pieces lie in separate
  // rows. Each link's page need only be held until its chunk is copied.
  std::vector<uint8_t>& buffer = blobs_[field_idx];
  buffer.clear();
  format::RowPointer pointer = header.pointer;
  // Each link adds at least one byte, so a chain ends within `length` links;
  // one that comes back to a row it passed would fill the length with
  // repeated bytes (slowly, if its links are short), so a loop is damage.
  // Loops are found by comparing each link with one saved at doubling
  // distances behind it, which needs no memory per link.
  uint32_t saved = format::EncodeRowPointer(pointer);
  // Links are numbered from 0 here: the saved one is link 0, then 1, 3, 7 and so on. For a chain
  // A, B, A, B, the first step saves B, the next link A differs from it, and the following B
  // matches, so the loop is found after three reads.
  size_t steps_since_saved = 0;
  size_t saved_every = 1;
  while (true) {
    const std::span<const uint8_t> row = LongValueRow(pointer, long_value_pages_[field_idx]);
    const long_value::ChainRow link = long_value::DecodeChainRow(row, pointer.page);
    // Takes no more than the value still lacks: with length 10 and 8 bytes gathered, a chunk of 5
    // gives 2.
    const size_t take = std::min(link.chunk.size(), size_t{header.length} - buffer.size());
    buffer.insert(buffer.end(), link.chunk.begin(),
                  link.chunk.begin() + static_cast<std::ptrdiff_t>(take));
    const uint32_t next = format::EncodeRowPointer(link.next);
    // A zero pointer ends the chain, and so does a full buffer, whatever the last link points to.
    // This comes before the empty-link check, so an empty value or an empty final link is judged
    // by the total length alone.
    if (next == 0 || buffer.size() == header.length) break;
    if (take == 0) throw CorruptPage(pointer.page, "a long value chain has an empty link");
    if (next == saved)
      throw CorruptPage(link.next.page, "a long value chain loops back to row " +
                                            std::to_string(link.next.row) + " of the page");
    if (++steps_since_saved == saved_every) {
      saved = next;
      steps_since_saved = 0;
      saved_every *= 2;
    }
    pointer = link.next;
  }
  // The buffer cannot exceed the length, so a difference means that the chain ended early.
  if (buffer.size() != header.length)
    throw CorruptPage(header.pointer.page, "a long value chain holds " +
                                               std::to_string(buffer.size()) + " of its " +
                                               std::to_string(header.length) + " bytes");
  // The result is a view of the field's buffer, good until the next chained value is read for that
  // field.
  return buffer;
}

}  // namespace varnoq::jet::tables
