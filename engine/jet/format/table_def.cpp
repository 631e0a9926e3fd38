// Encoding and decoding of table definitions and their page chains.
#include "engine/jet/format/table_def.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/common/error.h"
#include "engine/common/utf.h"
#include "engine/jet/format/coding.h"

namespace varnoq::jet::format::table_def {
namespace {

constexpr size_t kContinuationCapacity = kPageSize - kContinuationPayload;

bool HasSortOrder(ColumnType type) {
  return type == ColumnType::kText || type == ColumnType::kMemo;
}

void EncodeColumn(const Column& column, std::span<uint8_t> out) {
  out[kColType] = static_cast<uint8_t>(column.type);
  StoreLE32(out, kColMagic, kMagicNumber);
  StoreLE16(out, kColNumber, column.number);
  StoreLE16(out, kColVarIndex, column.var_index);
  StoreLE16(out, kColUnknown, column.number);
  if (HasSortOrder(column.type)) {
    StoreLE16(out, kColSortOrder, column.sort_order);
    out[kColSortVersion] = column.sort_version;
  } else if (column.type == ColumnType::kNumeric) {
    out[kColPrecision] = column.precision;
    out[kColScale] = column.scale;
  }
  out[kColFlags] = column.flags;
  out[kColExtraFlags] = column.extra_flags;
  StoreLE16(out, kColFixedOffset, column.fixed_offset);
  StoreLE16(out, kColLength, column.length);
}

// Reads forward through a definition, throwing CorruptPage on any overrun.
class Reader {
 public:
  Reader(std::span<const uint8_t> bytes, size_t pos, uint32_t page)
      : bytes_(bytes), pos_(pos), page_(page) {}
  std::span<const uint8_t> Take(size_t count, const char* what) {
    if (count > bytes_.size() - pos_)
      throw CorruptPage(page_, std::string("table definition ends inside its ") + what);
    std::span<const uint8_t> out = bytes_.subspan(pos_, count);
    pos_ += count;
    return out;
  }
  uint16_t Take16(const char* what) { return LoadLE16(Take(2, what), 0); }
  size_t Remaining() const { return bytes_.size() - pos_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_;
  uint32_t page_;
};

Column DecodeColumn(std::span<const uint8_t> in, uint32_t page) {
  Column column;
  column.type = static_cast<ColumnType>(in[kColType]);
  column.number = LoadLE16(in, kColNumber);
  column.var_index = LoadLE16(in, kColVarIndex);
  column.fixed_offset = LoadLE16(in, kColFixedOffset);
  column.length = LoadLE16(in, kColLength);
  column.flags = in[kColFlags];
  column.extra_flags = in[kColExtraFlags];
  if (HasSortOrder(column.type)) {
    column.sort_order = LoadLE16(in, kColSortOrder);
    column.sort_version = in[kColSortVersion];
  } else if (column.type == ColumnType::kNumeric) {
    column.precision = in[kColPrecision];
    column.scale = in[kColScale];
  }
  const auto bad_length = [&] {
    return CorruptPage(page, "column " + std::to_string(column.number) + " has length " +
                                 std::to_string(column.length) + " at offset " +
                                 std::to_string(column.fixed_offset));
  };
  if (column.type == ColumnType::kBoolean) {
    column.var_index = 0;
    column.fixed_offset = 0;
    return column;
  }
  if (IsFixed(column))
    column.var_index = 0;
  else
    column.fixed_offset = 0;
  // A value of a fixed-width type has that width wherever the row keeps it.
  const uint16_t width = FixedColumnLength(column.type);
  if (width != 0 && column.length != width) throw bad_length();
  if (IsFixed(column) && size_t{column.fixed_offset} + column.length > kPageSize)
    throw bad_length();
  if (column.type == ColumnType::kText && column.length % 2 != 0)
    throw CorruptPage(page, "text column " + std::to_string(column.number) + " has odd length");
  return column;
}

std::string DecodeName(Reader& reader, uint32_t page) {
  const uint16_t byte_count = reader.Take16("names");
  if (byte_count % 2 != 0 || byte_count > 2 * kMaxNameBytes)
    throw CorruptPage(
        page, "a name in the table definition has " + std::to_string(byte_count) + " bytes");
  std::span<const uint8_t> raw = reader.Take(byte_count, "names");
  std::u16string units(byte_count / 2, u'\0');
  for (size_t unit_idx = 0; unit_idx < units.size(); ++unit_idx)
    units[unit_idx] = static_cast<char16_t>(LoadLE16(raw, 2 * unit_idx));
  return Utf16ToUtf8(units);
}

}  // namespace

std::vector<uint8_t> EncodeTableDef(const TableDef& def) {
  assert(def.real_index_count == 0 && def.logical_index_count == 0);
  std::vector<std::u16string> names;
  size_t names_size = 0;
  for (const Column& column : def.columns) {
    names.push_back(Utf8ToUtf16(column.name));
    assert(names.back().size() * 2 <= kMaxNameBytes);
    names_size += 2 + 2 * names.back().size();
  }
  const size_t length = kRealIndexEntries + kColumnSize * def.columns.size() + names_size +
                        kLongValueMapSize * def.long_value_maps.size() + kTerminatorSize;
  std::vector<uint8_t> out(length, 0);
  std::span<uint8_t> bytes(out);
  assert(std::all_of(def.columns.begin(), def.columns.end(), [&](const Column& c) {
    return IsFixed(c) || c.var_index < def.variable_columns;
  }));
  StoreLE32(bytes, kLength, static_cast<uint32_t>(length));
  StoreLE32(bytes, kMagic, kMagicNumber);
  StoreLE32(bytes, kRowCount, def.row_count);
  StoreLE32(bytes, kNextAutoNumber, def.next_autonumber);
  bytes[kAutoNumberFlagOffset] = kAutoNumberFlag;
  bytes[kTableType] = def.table_type;
  StoreLE16(bytes, kMaxColumns, def.max_columns);
  StoreLE16(bytes, kVariableColumns, def.variable_columns);
  StoreLE16(bytes, kColumnCount, static_cast<uint16_t>(def.columns.size()));
  StoreLE32(bytes, kLogicalIndexCount, 0);
  StoreLE32(bytes, kRealIndexCount, 0);
  StoreLE32(bytes, kOwnedMap, EncodeRowPointer(def.owned_map));
  StoreLE32(bytes, kFreeMap, EncodeRowPointer(def.free_map));
  size_t pos = kRealIndexEntries;
  for (const Column& column : def.columns) {
    EncodeColumn(column, bytes.subspan(pos, kColumnSize));
    pos += kColumnSize;
  }
  for (const std::u16string& name : names) {
    StoreLE16(bytes, pos, static_cast<uint16_t>(2 * name.size()));
    pos += 2;
    for (char16_t unit : name) {
      StoreLE16(bytes, pos, unit);
      pos += 2;
    }
  }
  for (const LongValueMaps& maps : def.long_value_maps) {
    StoreLE16(bytes, pos, maps.column_number);
    StoreLE32(bytes, pos + 2, EncodeRowPointer(maps.owned));
    StoreLE32(bytes, pos + 6, EncodeRowPointer(maps.free));
    pos += kLongValueMapSize;
  }
  StoreLE16(bytes, pos, kTerminator);
  assert(pos + kTerminatorSize == length);
  return out;
}

TableDef DecodeTableDef(std::span<const uint8_t> bytes, uint32_t first_page) {
  if (bytes.size() < kRealIndexEntries)
    throw CorruptPage(first_page, "table definition shorter than its header");
  const uint32_t length = LoadLE32(bytes, kLength);
  if (length < kRealIndexEntries || length > bytes.size())
    throw CorruptPage(first_page, "table definition length " + std::to_string(length) +
                                      " does not match its " + std::to_string(bytes.size()) +
                                      " bytes");
  bytes = bytes.first(length);
  TableDef def;
  def.row_count = LoadLE32(bytes, kRowCount);
  def.next_autonumber = LoadLE32(bytes, kNextAutoNumber);
  def.table_type = bytes[kTableType];
  def.max_columns = LoadLE16(bytes, kMaxColumns);
  def.variable_columns = LoadLE16(bytes, kVariableColumns);
  def.owned_map = DecodeRowPointer(LoadLE32(bytes, kOwnedMap));
  def.free_map = DecodeRowPointer(LoadLE32(bytes, kFreeMap));
  def.logical_index_count = LoadLE32(bytes, kLogicalIndexCount);
  def.real_index_count = LoadLE32(bytes, kRealIndexCount);
  const uint16_t column_count = LoadLE16(bytes, kColumnCount);
  if (column_count == 0 || column_count > kMaxColumnCount || def.max_columns < column_count)
    throw CorruptPage(first_page, "table definition declares " + std::to_string(column_count) +
                                      " of " + std::to_string(def.max_columns) + " columns");
  if (def.variable_columns > std::min<size_t>(def.max_columns, kMaxColumnCount))
    throw CorruptPage(first_page, "table definition declares " +
                                      std::to_string(def.variable_columns) +
                                      " variable columns of " + std::to_string(def.max_columns));
  // Every index takes at least 12 + 52 bytes, so the counts are bounded by the length.
  if (def.real_index_count > length / (kRealIndexEntrySize + kRealIndexSize) ||
      def.logical_index_count > length / kLogicalIndexSize)
    throw CorruptPage(first_page, "table definition declares more indexes than fit in it");

  Reader reader(bytes, kRealIndexEntries, first_page);
  reader.Take(kRealIndexEntrySize * def.real_index_count, "index entries");
  std::span<const uint8_t> descriptors = reader.Take(kColumnSize * size_t{column_count}, "columns");
  // Deleted columns leave gaps: numbers and variable indexes only have to
  // stay below the counts of columns ever defined.
  for (size_t column_idx = 0; column_idx < column_count; ++column_idx) {
    def.columns.push_back(
        DecodeColumn(descriptors.subspan(kColumnSize * column_idx, kColumnSize), first_page));
    const Column& column = def.columns.back();
    if (column.number >= def.max_columns)
      throw CorruptPage(first_page, "column number " + std::to_string(column.number) +
                                        " is past the max column count");
    if (!IsFixed(column) && column.var_index >= def.variable_columns)
      throw CorruptPage(first_page, "column " + std::to_string(column.number) +
                                        " has variable index " + std::to_string(column.var_index) +
                                        " past the " + std::to_string(def.variable_columns) +
                                        " variable columns");
  }
  for (Column& column : def.columns) column.name = DecodeName(reader, first_page);
  reader.Take(kRealIndexSize * def.real_index_count, "index definitions");
  reader.Take(kLogicalIndexSize * def.logical_index_count, "index definitions");
  for (size_t index_idx = 0; index_idx < def.logical_index_count; ++index_idx)
    DecodeName(reader, first_page);
  // Long-value maps up to the terminator. Files from before these maps end
  // right after the index names.
  while (reader.Remaining() >= kTerminatorSize) {
    const uint16_t column_number = reader.Take16("long-value maps");
    if (column_number == kTerminator) break;
    std::span<const uint8_t> entry = reader.Take(kLongValueMapSize - 2, "long-value maps");
    if (def.long_value_maps.size() >= column_count)
      throw CorruptPage(first_page, "more long-value maps than columns");
    def.long_value_maps.push_back(LongValueMaps{.column_number = column_number,
                                                .owned = DecodeRowPointer(LoadLE32(entry, 0)),
                                                .free = DecodeRowPointer(LoadLE32(entry, 4))});
  }
  return def;
}

size_t TableDefPageCount(size_t length) {
  if (length <= kPageSize) return 1;
  return 1 + (length - kPageSize + kContinuationCapacity - 1) / kContinuationCapacity;
}

void EncodeTableDefPage(std::span<const uint8_t> definition, size_t page_idx, uint32_t next_page,
                        PageSpan page) {
  assert(page_idx < TableDefPageCount(definition.size()));
  std::fill(page.begin(), page.end(), 0);
  size_t used = 0;
  if (page_idx == 0) {
    used = std::min(definition.size(), kPageSize);
    std::memcpy(page.data(), definition.data(), used);
  } else {
    const size_t start = kPageSize + (page_idx - 1) * kContinuationCapacity;
    const size_t chunk = std::min(definition.size() - start, kContinuationCapacity);
    std::memcpy(page.data() + kContinuationPayload, definition.data() + start, chunk);
    used = kContinuationPayload + chunk;
  }
  page[kPageType] = kPageTypeTableDef;
  page[kMarker] = kPageMarker;
  const size_t unused = kPageSize - used;
  StoreLE16(page, kFreeSpace, static_cast<uint16_t>(unused > 8 ? unused - 8 : 0));
  StoreLE32(page, kNextPage, next_page);
}

uint32_t DecodeTableDefNextPage(ConstPageSpan page, uint32_t page_number) {
  if (page[kPageType] != kPageTypeTableDef)
    throw CorruptPage(page_number, "not a table definition page");
  return LoadLE32(page, kNextPage);
}

std::span<const uint8_t> TableDefPayload(ConstPageSpan page, bool first_page) {
  return first_page ? std::span<const uint8_t>(page)
                    : std::span<const uint8_t>(page).subspan(kContinuationPayload);
}

uint32_t DecodeTableDefLength(ConstPageSpan first_page) { return LoadLE32(first_page, kLength); }

void EncodeRowCount(uint32_t row_count, PageSpan first_page) {
  StoreLE32(first_page, kRowCount, row_count);
}

}  // namespace varnoq::jet::format::table_def
