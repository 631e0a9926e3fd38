// Row appending: long-value placement and row packing of encoded rows.
#include "engine/jet/tables/table_writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/common/error.h"
#include "engine/jet/format/coding.h"
#include "engine/jet/format/data_page.h"
#include "engine/jet/format/long_value.h"

namespace varnoq::jet::tables {
namespace {

namespace data_page = format::data_page;
namespace long_value = format::long_value;

// A chained value starts on the current long-value page only if at least
// this much of it fits there; otherwise it starts on a new page.
constexpr size_t kMinChunk = 256;

// A page's header says whether new rows of `owner` may go on it.
bool IsDataPageOf(const format::Page& page, uint32_t owner) {
  return page[format::kPageTypeOffset] == format::kPageTypeData &&
         format::LoadLE32(page, data_page::kOwner) == owner;
}

}  // namespace

TableWriter::TableWriter(TableState& state, ChangeSet& changes)
    : state_(state), changes_(changes), encoder_(state) {
  assert(state_.read_only_reason.empty());
  plans_.resize(state_.fields.size());
  cells_.resize(state_.fields.size());
  long_value_images_.assign(state_.long_values.size(), nullptr);
}

void TableWriter::AddRow(std::span<const Value> values) {
  one_row_.Clear();
  encoder_.Encode(values, one_row_);
  AddEncoded(one_row_, 0);
}

void TableWriter::AddEncoded(const EncodedRows& rows, size_t row_idx) {
  const size_t row_size = rows.RowSize(row_idx);
  // The data page first: once the long values are written nothing may fail.
  format::Page* page = DataPage();
  if (page == nullptr || !data_page::HasRoom(*page, row_size)) page = NewDataPage();
  uint8_t slot = 0;
  if (const std::span<const uint8_t> image = rows.Image(row_idx); !image.empty()) {
    std::memcpy(data_page::AppendRowSpace(*page, row_size, slot).data(), image.data(), row_size);
    ++state_.def.row_count;
    changes_.SpillRetired();
    return;
  }
  const std::span<const FieldPlan> encoded = rows.Plans(row_idx, plans_.size());
  std::copy(encoded.begin(), encoded.end(), plans_.begin());
  const uint8_t* const scratch = rows.Data();

  long_headers_.clear();
  for (size_t field_idx = 0; field_idx < plans_.size(); ++field_idx) {
    const int long_value_idx = state_.long_value_of_field[field_idx];
    if (long_value_idx < 0 || plans_[field_idx].encoded != Encoded::kBytes) continue;
    FieldPlan& plan = plans_[field_idx];
    const size_t at = long_headers_.size();
    const std::span<const uint8_t> bytes(scratch + plan.offset, plan.size);
    if (plan.out_of_line) {
      long_headers_.resize(at + long_value::kHeaderSize);
      WriteLongValue(static_cast<size_t>(long_value_idx), bytes,
                     std::span<uint8_t>(long_headers_).subspan(at, long_value::kHeaderSize));
    } else {
      AppendInlineLongValue(bytes, long_headers_);
    }
    plan.offset = static_cast<uint32_t>(at);  // from here on into long_headers_
    plan.size = static_cast<uint32_t>(long_headers_.size() - at);
  }
  CellsOf(plans_, state_.long_value_of_field, scratch, long_headers_.data(), cells_);
  std::span<uint8_t> body = data_page::AppendRowSpace(*page, row_size, slot);
  format::row::EncodeRow(state_.layout, cells_, body);
  ++state_.def.row_count;
  changes_.SpillRetired();
}

format::Page* TableWriter::DataPage() {
  if (data_image_ == nullptr && state_.current_page != 0) {
    format::Page& page = changes_.Edit(state_.current_page);
    if (IsDataPageOf(page, state_.DefPage()))
      data_image_ = &page;
    else
      state_.current_page = 0;
  }
  return data_image_;
}

format::Page* TableWriter::NewDataPage() {
  const uint32_t previous = state_.current_page;
  const uint32_t page_number =
      changes_.Allocate(std::max(previous, state_.DefPage()), /*strictly_after=*/true);
  format::Page& page = changes_.Edit(page_number);
  data_page::InitPage(page, state_.DefPage());
  state_.owned.Add(page_number);
  state_.free.Clear();
  state_.free.Add(page_number);
  if (previous != 0) changes_.Retire(previous);
  state_.current_page = page_number;
  data_image_ = &page;
  return data_image_;
}

format::Page* TableWriter::LongValuePage(size_t long_value_idx, size_t room_needed) {
  LongValueColumn& column = state_.long_values[long_value_idx];
  format::Page*& image = long_value_images_[long_value_idx];
  if (image == nullptr && column.current_page != 0) {
    format::Page& page = changes_.Edit(column.current_page);
    if (IsDataPageOf(page, data_page::kOwnerLongValues))
      image = &page;
    else
      column.current_page = 0;
  }
  if (image == nullptr || data_page::RoomForRow(*image) < room_needed)
    return NewLongValuePage(long_value_idx);
  return image;
}

format::Page* TableWriter::NewLongValuePage(size_t long_value_idx) {
  LongValueColumn& column = state_.long_values[long_value_idx];
  const uint32_t previous = column.current_page;
  const uint32_t page_number =
      changes_.Allocate(std::max({previous, state_.current_page, state_.DefPage()}));
  format::Page& page = changes_.Edit(page_number);
  data_page::InitPage(page, data_page::kOwnerLongValues);
  column.owned.Add(page_number);
  column.free.Clear();
  column.free.Add(page_number);
  if (previous != 0) changes_.Retire(previous);
  column.current_page = page_number;
  long_value_images_[long_value_idx] = &page;
  return &page;
}

void TableWriter::WriteLongValue(size_t long_value_idx, std::span<const uint8_t> bytes,
                                 std::span<uint8_t> header) {
  const LongValueColumn& column = state_.long_values[long_value_idx];
  if (bytes.size() <= long_value::kMaxRow) {
    format::Page* page = LongValuePage(long_value_idx, bytes.size());
    uint8_t slot = 0;
    std::span<uint8_t> body = data_page::AppendRowSpace(*page, bytes.size(), slot);
    std::memcpy(body.data(), bytes.data(), bytes.size());
    long_value::EncodeHeader(
        long_value::Header{.length = static_cast<uint32_t>(bytes.size()),
                           .kind = long_value::kKindSingle,
                           .pointer = {.page = column.current_page, .row = slot}},
        header);
    return;
  }
  // A chain, written front to back; each link's next pointer is filled in
  // once the following link has a place.
  format::RowPointer first;
  std::span<uint8_t> previous_link;
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t remaining = bytes.size() - done;
    format::Page* page =
        LongValuePage(long_value_idx, long_value::kChainChunk + std::min(remaining, kMinChunk));
    const size_t room = data_page::RoomForRow(*page) - long_value::kChainChunk;
    const size_t chunk = std::min({remaining, long_value::kMaxChunk, room});
    uint8_t slot = 0;
    std::span<uint8_t> link =
        data_page::AppendRowSpace(*page, long_value::kChainChunk + chunk, slot);
    const format::RowPointer here{.page = state_.long_values[long_value_idx].current_page,
                                  .row = slot};
    format::StoreLE32(link, long_value::kChainNext, 0);
    std::memcpy(link.data() + long_value::kChainChunk, bytes.data() + done, chunk);
    if (previous_link.empty())
      first = here;
    else
      format::StoreLE32(previous_link, long_value::kChainNext, format::EncodeRowPointer(here));
    previous_link = link;
    done += chunk;
  }
  long_value::EncodeHeader(long_value::Header{.length = static_cast<uint32_t>(bytes.size()),
                                              .kind = long_value::kKindChain,
                                              .pointer = first},
                           header);
}

void TableWriter::Finish() {
  format::table_def::EncodeRowCount(state_.def.row_count, changes_.Edit(state_.DefPage()));
  state_.owned.Store(changes_);
  state_.free.Store(changes_);
  for (LongValueColumn& column : state_.long_values) {
    column.owned.Store(changes_);
    column.free.Store(changes_);
  }
}

}  // namespace varnoq::jet::tables
