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

// A link of a chained value goes on an open long-value page only if at least
// this much of the value (or all that is left of it) fits there.
constexpr size_t kMinChunk = 256;

// The long-value pages of a column kept open at once. Values of a few KB
// each leave room on a page that only a later, smaller value (or a link of
// a chained one) can fill; with one open page most of it is lost. When a new
// page is needed, the open page with the least room is closed.
constexpr size_t kOpenLongValuePages = 16;

// A page's header says whether new rows of `owner` may go on it.
bool IsDataPageOf(const format::Page& page, uint32_t owner) {
  return page[format::kPageTypeOffset] == format::kPageTypeData &&
         format::LoadLE32(page, data_page::kOwner) == owner;
}

}  // namespace

TableWriter::TableWriter(TableState& state, ChangeSet& changes)
    : state_(state), changes_(changes), encoder_(state), builder_(state.version, state_.layout) {
  assert(state_.read_only_reason.empty());
  long_value_images_.resize(state_.long_values.size());
  free_map_rebuilt_.assign(state_.long_values.size(), false);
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
  if (page == nullptr || !data_page::HasRoom(state_.version, *page, row_size)) page = NewDataPage();
  std::span<const uint8_t> row = rows.Image(row_idx);
  if (row.empty()) row = BuildRow(rows, row_idx);
  assert(row.size() == row_size);
  uint8_t slot = 0;
  std::memcpy(data_page::AppendRowSpace(state_.version, *page, row_size, slot).data(), row.data(),
              row_size);
  last_row_ = format::RowPointer{.page = state_.current_page, .row = slot};
  ++state_.def.row_count;
  changes_.SpillRetired();
}

std::span<const uint8_t> TableWriter::BuildRow(const EncodedRows& rows, size_t row_idx) {
  const std::span<const FieldPlan> plans = rows.Plans(row_idx, state_.fields.size());
  row_.clear();
  return builder_.Visit([&](auto& builder) {
    builder.Reset(row_);
    for (size_t field_idx = 0; field_idx < plans.size(); ++field_idx) {
      const FieldPlan& plan = plans[field_idx];
      const std::span<const uint8_t> bytes(rows.Data() + plan.offset, plan.size);
      const int long_value_idx = state_.fields[field_idx].long_value;
      if (long_value_idx < 0 || plan.encoded != Encoded::kBytes) {
        builder.Add(field_idx,
                    format::row::Cell{.present = IsPresent(plan.encoded), .bytes = bytes});
        continue;
      }
      // A long value's cell is its header, and its bytes when they stay inline.
      std::vector<uint8_t>& out = builder.Out();
      if (plan.out_of_line) {
        const size_t at = out.size();
        out.resize(at + long_value::kHeaderSize);
        WriteLongValue(static_cast<size_t>(long_value_idx), bytes,
                       std::span<uint8_t>(out).subspan(at, long_value::kHeaderSize));
      } else {
        AppendInlineLongValue(bytes, out);
      }
      builder.AddAppended(field_idx, true);
    }
    return std::span<const uint8_t>(builder.Finish());
  });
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
  data_page::InitPage(state_.version, page, state_.DefPage());
  state_.owned.Add(page_number);
  state_.free.Clear();
  state_.free.Add(page_number);
  if (previous != 0) changes_.Retire(previous);
  state_.current_page = page_number;
  data_image_ = &page;
  return data_image_;
}

size_t TableWriter::LongValuePage(size_t long_value_idx, size_t room_needed) {
  std::vector<uint32_t>& open = state_.long_values[long_value_idx].open_pages;
  std::vector<OpenImage>& images = long_value_images_[long_value_idx];
  images.resize(open.size());  // pages of earlier commits are read when first needed
  for (size_t open_idx = 0; open_idx < open.size();) {
    OpenImage& image = images[open_idx];
    if (image.page == nullptr) {
      format::Page& page = changes_.Edit(open[open_idx]);
      if (!IsDataPageOf(page, data_page::kOwnerLongValues)) {
        open.erase(open.begin() + static_cast<ptrdiff_t>(open_idx));
        images.erase(images.begin() + static_cast<ptrdiff_t>(open_idx));
        continue;
      }
      image = OpenImage{.page = &page, .room = data_page::RoomForRow(state_.version, page)};
    }
    if (image.room >= room_needed) return open_idx;
    ++open_idx;
  }
  return NewLongValuePage(long_value_idx);
}

size_t TableWriter::NewLongValuePage(size_t long_value_idx) {
  LongValueColumn& column = state_.long_values[long_value_idx];
  std::vector<uint32_t>& open = column.open_pages;
  std::vector<OpenImage>& images = long_value_images_[long_value_idx];
  // The free map lists the open pages; a map read from the file may list
  // others, so this writer rebuilds it once.
  if (!free_map_rebuilt_[long_value_idx]) {
    column.free.Clear();
    for (const uint32_t open_page : open) column.free.Add(open_page);
    free_map_rebuilt_[long_value_idx] = true;
  }
  if (open.size() == kOpenLongValuePages) {
    size_t fullest = 0;
    for (size_t open_idx = 1; open_idx < open.size(); ++open_idx)
      if (images[open_idx].room < images[fullest].room) fullest = open_idx;
    column.free.Remove(open[fullest]);
    changes_.Retire(open[fullest]);
    open.erase(open.begin() + static_cast<ptrdiff_t>(fullest));
    images.erase(images.begin() + static_cast<ptrdiff_t>(fullest));
  }
  uint32_t after = std::max(state_.current_page, state_.DefPage());
  for (const uint32_t open_page : open) after = std::max(after, open_page);
  const uint32_t page_number = changes_.Allocate(after);
  format::Page& page = changes_.Edit(page_number);
  data_page::InitPage(state_.version, page, data_page::kOwnerLongValues);
  column.owned.Add(page_number);
  column.free.Add(page_number);
  open.push_back(page_number);
  images.push_back(OpenImage{.page = &page, .room = data_page::RoomForRow(state_.version, page)});
  return open.size() - 1;
}

std::span<uint8_t> TableWriter::AppendLongValueRow(size_t long_value_idx, size_t open_idx,
                                                   size_t length, format::RowPointer& here) {
  OpenImage& image = long_value_images_[long_value_idx][open_idx];
  uint8_t slot = 0;
  const std::span<uint8_t> row =
      data_page::AppendRowSpace(state_.version, *image.page, length, slot);
  image.room = data_page::RoomForRow(state_.version, *image.page);
  here = format::RowPointer{.page = state_.long_values[long_value_idx].open_pages[open_idx],
                            .row = slot};
  return row;
}

void TableWriter::WriteLongValue(size_t long_value_idx, std::span<const uint8_t> bytes,
                                 std::span<uint8_t> header) {
  if (bytes.size() <= long_value::MaxRow(state_.version)) {
    format::RowPointer here;
    const std::span<uint8_t> body = AppendLongValueRow(
        long_value_idx, LongValuePage(long_value_idx, bytes.size()), bytes.size(), here);
    std::memcpy(body.data(), bytes.data(), bytes.size());
    long_value::EncodeHeader(long_value::Header{.length = static_cast<uint32_t>(bytes.size()),
                                                .kind = long_value::kKindSingle,
                                                .pointer = here},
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
    const size_t open_idx =
        LongValuePage(long_value_idx, long_value::kChainChunk + std::min(remaining, kMinChunk));
    const size_t room = long_value_images_[long_value_idx][open_idx].room - long_value::kChainChunk;
    const size_t chunk = std::min({remaining, long_value::MaxChunk(state_.version), room});
    format::RowPointer here;
    const std::span<uint8_t> link =
        AppendLongValueRow(long_value_idx, open_idx, long_value::kChainChunk + chunk, here);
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
  format::table_def::EncodeRowCount(state_.version, state_.def.row_count,
                                    changes_.Edit(state_.DefPage()));
  state_.owned.Store(changes_);
  state_.free.Store(changes_);
  for (LongValueColumn& column : state_.long_values) {
    column.owned.Store(changes_);
    column.free.Store(changes_);
  }
}

}  // namespace varnoq::jet::tables
