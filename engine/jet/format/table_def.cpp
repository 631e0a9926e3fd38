// Encoding and decoding of table definitions and their page chains.
#include "engine/jet/format/table_def.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/common/codepage.h"
#include "engine/common/error.h"
#include "engine/common/utf.h"
#include "engine/jet/format/coding.h"

namespace varnoq::jet::format::table_def {
namespace {

// Writes one Jet 4 column descriptor into `out`, which EncodeTableDef has already zeroed, so a
// field skipped here for the column's type stays 0 in the file. The name is not part of the
// descriptor; it goes out later through StoreName.
void EncodeColumn(const Column& column, std::span<uint8_t> out) {
  out[kColType] = static_cast<uint8_t>(column.type);
  StoreLE32(out, kColMagic, kMagicNumber);
  StoreLE16(out, kColNumber, column.number);
  StoreLE16(out, kColVarIndex, column.var_index);
  // This field repeats the column number, except for system descriptors, which carry 0. Column 7
  // therefore stores 7 here as well as in kColNumber. DecodeColumn does not read it back.
  StoreLE16(out, kColUnknown, column.system_descriptor ? 0 : column.number);
  // Sort fields and numeric fields are alternatives. A system descriptor takes the sort branch
  // whatever its type, so its precision and scale are not written even when the type is kNumeric.
  if (IsTextColumnType(column.type) || column.system_descriptor) {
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
  // `pos` must not exceed the size of `bytes`, because Take and Remaining subtract it unsigned.
  // DecodeDefinitionHeader ensures this by rejecting a length below the real index entries, which
  // is where both decoders start reading.
  Reader(std::span<const uint8_t> bytes, size_t pos, uint32_t page)
      : bytes_(bytes), pos_(pos), page_(page) {}
  // Returns a view into the definition, not a copy, and moves past it. `what` names the section in
  // the error text.
  std::span<const uint8_t> Take(size_t count, const char* what) {
    // Comparing with the bytes left, instead of adding `count` to `pos_`, keeps a huge count from
    // wrapping around. With 10 bytes and pos_ 8, a count of 2 passes and a count of 3 throws.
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

// Decodes one Jet 4 descriptor and normalises it, so that a field with no meaning for the column
// reads as 0. The name stays empty until DecodeTableDef reaches the names section. `page` serves
// only the error messages.
Column DecodeColumn(std::span<const uint8_t> in, uint32_t page) {
  Column column;
  column.type = static_cast<ColumnType>(in[kColType]);
  column.number = LoadLE16(in, kColNumber);
  column.var_index = LoadLE16(in, kColVarIndex);
  column.fixed_offset = LoadLE16(in, kColFixedOffset);
  column.length = LoadLE16(in, kColLength);
  column.flags = in[kColFlags];
  column.extra_flags = in[kColExtraFlags];
  if (IsTextColumnType(column.type)) {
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
  // Booleans leave before the width and range checks below, so whatever length the file gives for
  // them is accepted. Both position fields are cleared.
  if (column.type == ColumnType::kBoolean) {
    column.var_index = 0;
    column.fixed_offset = 0;
    return column;
  }
  // A column is placed either by fixed offset or by variable index. Clearing the one that does not
  // apply keeps leftover file values from reaching callers.
  if (IsFixed(column))
    column.var_index = 0;
  else
    column.fixed_offset = 0;
  // A value of a fixed-width type has that width wherever the row keeps it.
  const uint16_t width = FixedColumnLength(column.type);
  // A width of 0 means the type has no fixed width, and then any length passes this check.
  if (width != 0 && column.length != width) throw bad_length();
  // The value has to end within one page. An offset plus length of exactly kPageSize still passes;
  // one byte more throws.
  if (IsFixed(column) && size_t{column.fixed_offset} + column.length > kPageSize)
    throw bad_length();
  // Jet 4 text lengths count bytes of two-byte units, and jet3::FromJet4 halves them on that
  // basis. An odd length would leave half a unit.
  if (column.type == ColumnType::kText && column.length % 2 != 0)
    throw CorruptPage(page, "text column " + std::to_string(column.number) + " has odd length");
  return column;
}

// Reads a 16-bit byte count and then that many bytes of little-endian UTF-16, returned as UTF-8. A
// count of 6 yields three units, and a count of 0 an empty name. An odd count is rejected because
// it cannot hold whole units.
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

// Copies N bytes unchanged, for fields that are carried through decode and encode without being
// interpreted. Nothing here checks the range, so the caller must have made sure that `in` holds
// offset + N bytes.
template <size_t N>
std::array<uint8_t, N> RawBytes(std::span<const uint8_t> in, size_t offset) {
  std::array<uint8_t, N> out;
  std::copy_n(in.begin() + static_cast<ptrdiff_t>(offset), N, out.begin());
  return out;
}

// Counterpart of RawBytes, with the same precondition: `out` must have room for N bytes from
// `offset`.
template <size_t N>
void StoreRaw(std::span<uint8_t> out, size_t offset, const std::array<uint8_t, N>& raw) {
  std::copy(raw.begin(), raw.end(), out.begin() + static_cast<ptrdiff_t>(offset));
}

// A real index is stored in two separate places: this short entry ahead of the columns, and a
// definition written by EncodeRealIndex after the column names. Both must be written in the order
// of def.real_indexes, since position is all that links them.
void EncodeIndexEntry(const RealIndex& index, std::span<uint8_t> out) {
  StoreRaw(out, kEntryUnknown, index.entry_unknown);
  StoreLE32(out, kEntryRowCount, index.entry_row_count);
  StoreRaw(out, kEntryReserved, index.entry_reserved);
}

// Fills only the entry part of `index`. The key columns, usage map, first page and flags stay at
// their defaults until DecodeRealIndex runs on the same element.
void DecodeIndexEntry(std::span<const uint8_t> in, RealIndex& index) {
  index.entry_unknown = RawBytes<4>(in, kEntryUnknown);
  index.entry_row_count = LoadLE32(in, kEntryRowCount);
  index.entry_reserved = RawBytes<4>(in, kEntryReserved);
}

// Where the fields both versions' index definitions share lie.
struct IndexLayout {
  // Offsets count from the start of a single index definition, not from the start of the table
  // definition. The real_ members apply to real index definitions and the logical_ members to
  // logical ones.
  size_t real_columns, real_usage_map, real_first_page, real_flags;
  size_t logical_number, logical_real_index, logical_related_type, logical_related_index,
      logical_related_page, logical_cascade_updates, logical_cascade_deletes, logical_index_type;
};
// Initialisation is by position and all the members are size_t, so two swapped constants would
// compile and silently read the wrong fields. Keep the order the same as in the struct, here and
// in kJet3Indexes.
constexpr IndexLayout kJet4Indexes{
    kRealColumns,        kRealUsageMap,          kRealFirstPage,         kRealFlags,
    kLogicalNumber,      kLogicalRealIndex,      kLogicalRelatedType,    kLogicalRelatedIndex,
    kLogicalRelatedPage, kLogicalCascadeUpdates, kLogicalCascadeDeletes, kLogicalIndexType};
constexpr IndexLayout kJet3Indexes{jet3::kRealColumns,           jet3::kRealUsageMap,
                                   jet3::kRealFirstPage,         jet3::kRealFlags,
                                   jet3::kLogicalNumber,         jet3::kLogicalRealIndex,
                                   jet3::kLogicalRelatedType,    jet3::kLogicalRelatedIndex,
                                   jet3::kLogicalRelatedPage,    jet3::kLogicalCascadeUpdates,
                                   jet3::kLogicalCascadeDeletes, jet3::kLogicalIndexType};

// Writes what both versions store for a real index. The Jet 4 caller adds a constant and raw bytes
// around these fields, while the Jet 3 caller writes nothing more.
void EncodeRealIndexFields(const RealIndex& index, const IndexLayout& layout,
                           std::span<uint8_t> out) {
  // All slots are written, including the unused ones, which hold kNoIndexColumn as their number. A
  // slot is a 16-bit column number followed by an order byte, so slot 2 starts 2 *
  // kIndexColumnSlotSize bytes after real_columns.
  for (size_t slot = 0; slot < kIndexColumnSlots; ++slot) {
    const size_t at = layout.real_columns + kIndexColumnSlotSize * slot;
    StoreLE16(out, at, index.columns[slot].number);
    out[at + 2] = index.columns[slot].order;
  }
  StoreLE32(out, layout.real_usage_map, EncodeRowPointer(index.usage_map));
  StoreLE32(out, layout.real_first_page, index.first_page);
  out[layout.real_flags] = index.flags;
}

void EncodeRealIndex(const RealIndex& index, std::span<uint8_t> out) {
  StoreLE32(out, kRealMagic, kRealIndexMagic);
  EncodeRealIndexFields(index, kJet4Indexes, out);
  StoreRaw(out, kRealLeftover, index.leftover);
  StoreRaw(out, kRealReserved, index.reserved);
}

// Decodes the fields both versions share into `index`. ColumnList is either
// version's column vector.
template <typename ColumnList>
void DecodeRealIndexFields(std::span<const uint8_t> in, const IndexLayout& layout,
                           const ColumnList& columns, uint32_t page, RealIndex& index) {
  // `columns` must already be decoded, since each used slot is looked up by column number and not
  // by position in the list. With columns numbered 0, 2 and 5, a key on 5 is accepted and a key on
  // 1 throws. Unused slots skip the lookup.
  for (size_t slot = 0; slot < kIndexColumnSlots; ++slot) {
    const size_t at = layout.real_columns + kIndexColumnSlotSize * slot;
    IndexColumn& key = index.columns[slot];
    key.number = LoadLE16(in, at);
    key.order = in[at + 2];
    if (key.number != kNoIndexColumn &&
        std::none_of(columns.begin(), columns.end(),
                     [&](const auto& column) { return column.number == key.number; }))
      throw CorruptPage(page, "an index has key column " + std::to_string(key.number) +
                                  ", which the table does not have");
  }
  index.usage_map = DecodeRowPointer(LoadLE32(in, layout.real_usage_map));
  index.first_page = LoadLE32(in, layout.real_first_page);
  index.flags = in[layout.real_flags];
}

// Completes `index`, whose entry is already decoded.
void DecodeRealIndex(std::span<const uint8_t> in, const std::vector<Column>& columns, uint32_t page,
                     RealIndex& index) {
  // Jet 4 puts a constant in each real index definition. Checking it first catches a reader that
  // is out of step, for example after a wrong name length, before any field is interpreted.
  if (LoadLE32(in, kRealMagic) != kRealIndexMagic)
    throw CorruptPage(page, "a real index definition lacks its constant");
  DecodeRealIndexFields(in, kJet4Indexes, columns, page, index);
  index.leftover = RawBytes<4>(in, kRealLeftover);
  index.reserved = RawBytes<5>(in, kRealReserved);
}

// Writes the logical index fields common to both versions. The name is not among them: all index
// names follow as a group after the last logical definition.
void EncodeLogicalIndexFields(const LogicalIndex& index, const IndexLayout& layout,
                              std::span<uint8_t> out) {
  StoreLE32(out, layout.logical_number, index.number);
  StoreLE32(out, layout.logical_real_index, index.real_index);
  out[layout.logical_related_type] = index.related_table_type;
  StoreLE32(out, layout.logical_related_index, static_cast<uint32_t>(index.related_index));
  StoreLE32(out, layout.logical_related_page, index.related_table_page);
  out[layout.logical_cascade_updates] = index.cascade_updates;
  out[layout.logical_cascade_deletes] = index.cascade_deletes;
  out[layout.logical_index_type] = index.index_type;
}

void EncodeLogicalIndex(const LogicalIndex& index, std::span<uint8_t> out) {
  StoreLE32(out, kLogicalMagic, kMagicNumber);
  EncodeLogicalIndexFields(index, kJet4Indexes, out);
  StoreRaw(out, kLogicalReserved, index.reserved);
}

// Decodes the shared fields and returns an index whose name is still empty. `real_index_count` is
// the number of decoded real indexes, against which the reference is checked.
LogicalIndex DecodeLogicalIndexFields(std::span<const uint8_t> in, const IndexLayout& layout,
                                      size_t real_index_count, uint32_t page) {
  LogicalIndex index;
  index.number = LoadLE32(in, layout.logical_number);
  index.real_index = LoadLE32(in, layout.logical_real_index);
  // real_index is a zero-based position in def.real_indexes, so with 2 real indexes only 0 and 1
  // pass. A table without real indexes cannot have logical ones. Several logical indexes may refer
  // to the same real index.
  if (index.real_index >= real_index_count)
    throw CorruptPage(page, "logical index " + std::to_string(index.number) + " uses real index " +
                                std::to_string(index.real_index) + " of " +
                                std::to_string(real_index_count));
  index.related_table_type = in[layout.logical_related_type];
  // The field is signed in memory, so stored bytes FF FF FF FF read as -1. The encoder casts back
  // to the same bit pattern.
  index.related_index = static_cast<int32_t>(LoadLE32(in, layout.logical_related_index));
  index.related_table_page = LoadLE32(in, layout.logical_related_page);
  index.cascade_updates = in[layout.logical_cascade_updates];
  index.cascade_deletes = in[layout.logical_cascade_deletes];
  index.index_type = in[layout.logical_index_type];
  return index;
}

// Jet 4 wraps the shared fields with a constant in front and four raw bytes that are kept as they
// are. Jet 3 definitions go straight to DecodeLogicalIndexFields.
LogicalIndex DecodeLogicalIndex(std::span<const uint8_t> in, size_t real_index_count,
                                uint32_t page) {
  if (LoadLE32(in, kLogicalMagic) != kMagicNumber)
    throw CorruptPage(page, "a logical index definition lacks its constant");
  LogicalIndex index = DecodeLogicalIndexFields(in, kJet4Indexes, real_index_count, page);
  index.reserved = RawBytes<4>(in, kLogicalReserved);
  return index;
}

// Each map is a column number at 0, the owned-pages pointer at 2 and the free-pages pointer at 6.
// `pos` is a local copy, so callers must advance their own position by kLongValueMapSize per map,
// and they also write the terminator.
void StoreLongValueMaps(std::span<uint8_t> bytes, size_t pos,
                        const std::vector<LongValueMaps>& maps) {
  for (const LongValueMaps& map : maps) {
    StoreLE16(bytes, pos, map.column_number);
    StoreLE32(bytes, pos + 2, EncodeRowPointer(map.owned));
    StoreLE32(bytes, pos + 6, EncodeRowPointer(map.free));
    pos += kLongValueMapSize;
  }
}

// Long-value maps up to the terminator. Files from before these maps end
// right after the index names.
std::vector<LongValueMaps> DecodeLongValueMaps(Reader& reader, size_t column_count, uint32_t page) {
  std::vector<LongValueMaps> maps;
  // The loop ends at the terminator or when too few bytes remain to hold one. The second case is
  // how a definition without this section yields an empty list instead of an error.
  while (reader.Remaining() >= kTerminatorSize) {
    const uint16_t column_number = reader.Take16("long-value maps");
    if (column_number == kTerminator) break;
    // The column number has already been consumed, hence the size less 2. The pointers that
    // StoreLongValueMaps puts at 2 and 6 are therefore at 0 and 4 in this span.
    std::span<const uint8_t> entry = reader.Take(kLongValueMapSize - 2, "long-value maps");
    // The limit stops a section with no terminator from being read as an endless run of maps. With
    // 3 columns, a fourth map throws.
    if (maps.size() >= column_count) throw CorruptPage(page, "more long-value maps than columns");
    maps.push_back(LongValueMaps{.column_number = column_number,
                                 .owned = DecodeRowPointer(LoadLE32(entry, 0)),
                                 .free = DecodeRowPointer(LoadLE32(entry, 4))});
  }
  return maps;
}

// Where the definition-block fields both versions share lie.
struct DefinitionLayout {
  // Offsets from the start of the definition. real_index_entries is also the header size: it is
  // the least length a definition may have and the place where the variable part begins.
  size_t length, row_count, next_autonumber, table_type, max_columns, variable_columns,
      column_count, logical_index_count, real_index_count, owned_map, free_map, real_index_entries;
  // The least bytes one real index and one logical index take.
  size_t min_real_index_size, min_logical_index_size;
};
// Filled by position like the index layouts, so the constants must follow the member order. The
// minimum real index size adds the entry and the definition, because each real index takes up
// both.
constexpr DefinitionLayout kJet4Definition{kLength,
                                           kRowCount,
                                           kNextAutoNumber,
                                           kTableType,
                                           kMaxColumns,
                                           kVariableColumns,
                                           kColumnCount,
                                           kLogicalIndexCount,
                                           kRealIndexCount,
                                           kOwnedMap,
                                           kFreeMap,
                                           kRealIndexEntries,
                                           kRealIndexEntrySize + kRealIndexSize,
                                           kLogicalIndexSize};
constexpr DefinitionLayout kJet3Definition{jet3::kLength,
                                           jet3::kRowCount,
                                           jet3::kNextAutoNumber,
                                           jet3::kTableType,
                                           jet3::kMaxColumns,
                                           jet3::kVariableColumns,
                                           jet3::kColumnCount,
                                           jet3::kLogicalIndexCount,
                                           jet3::kRealIndexCount,
                                           jet3::kOwnedMap,
                                           jet3::kFreeMap,
                                           jet3::kRealIndexEntries,
                                           jet3::kRealIndexEntrySize + jet3::kRealIndexSize,
                                           jet3::kLogicalIndexSize};

// Stores the shared fields of `def`, either version's TableDef, into a
// definition of `length` bytes.
template <typename Def>
void EncodeDefinitionHeader(const Def& def, const DefinitionLayout& layout, size_t length,
                            std::span<uint8_t> bytes) {
  // The total length is stored in the definition itself, so the caller must work it out before any
  // bytes are written. The column and index counts come from the list sizes, not from the count
  // members of `def`.
  StoreLE32(bytes, layout.length, static_cast<uint32_t>(length));
  StoreLE32(bytes, layout.row_count, def.row_count);
  StoreLE32(bytes, layout.next_autonumber, def.next_autonumber);
  bytes[layout.table_type] = def.table_type;
  StoreLE16(bytes, layout.max_columns, def.max_columns);
  StoreLE16(bytes, layout.variable_columns, def.variable_columns);
  StoreLE16(bytes, layout.column_count, static_cast<uint16_t>(def.columns.size()));
  StoreLE32(bytes, layout.logical_index_count, static_cast<uint32_t>(def.logical_indexes.size()));
  StoreLE32(bytes, layout.real_index_count, static_cast<uint32_t>(def.real_indexes.size()));
  StoreLE32(bytes, layout.owned_map, EncodeRowPointer(def.owned_map));
  StoreLE32(bytes, layout.free_map, EncodeRowPointer(def.free_map));
}

// Checks the length and the counts, cuts `bytes` to the length and decodes
// the shared fields into `def`; returns the column count.
template <typename Def>
uint16_t DecodeDefinitionHeader(std::span<const uint8_t>& bytes, const DefinitionLayout& layout,
                                uint32_t first_page, Def& def) {
  // This has to come before any load, because all the header offsets lie below real_index_entries.
  if (bytes.size() < layout.real_index_entries)
    throw CorruptPage(first_page, "table definition shorter than its header");
  const uint32_t length = LoadLE32(bytes, layout.length);
  // The length may be smaller than the input, since the last page of a chain usually has unused
  // bytes after the definition. A length larger than the input means that part of the chain is
  // absent.
  if (length < layout.real_index_entries || length > bytes.size())
    throw CorruptPage(first_page, "table definition length " + std::to_string(length) +
                                      " does not match its " + std::to_string(bytes.size()) +
                                      " bytes");
  // `bytes` is a reference, so the caller's span shrinks too. Without the cut, the unused tail of
  // the last page would count as remaining data, and DecodeLongValueMaps could read it as maps
  // when a definition ends after its index names.
  bytes = bytes.first(length);
  def.row_count = LoadLE32(bytes, layout.row_count);
  def.next_autonumber = LoadLE32(bytes, layout.next_autonumber);
  def.table_type = bytes[layout.table_type];
  def.max_columns = LoadLE16(bytes, layout.max_columns);
  def.variable_columns = LoadLE16(bytes, layout.variable_columns);
  def.owned_map = DecodeRowPointer(LoadLE32(bytes, layout.owned_map));
  def.free_map = DecodeRowPointer(LoadLE32(bytes, layout.free_map));
  // The counts are stored in `def` while both index lists are still empty. DecodeTableDef uses
  // them to size its reads and then fills the lists to match.
  def.logical_index_count = LoadLE32(bytes, layout.logical_index_count);
  def.real_index_count = LoadLE32(bytes, layout.real_index_count);
  const uint16_t column_count = LoadLE16(bytes, layout.column_count);
  // A table needs at least one column. max_columns may exceed the count because deleted columns
  // keep their numbers: 5 columns of 8 is valid, 5 of 4 is not.
  if (column_count == 0 || column_count > kMaxFields || def.max_columns < column_count)
    throw CorruptPage(first_page, "table definition declares " + std::to_string(column_count) +
                                      " of " + std::to_string(def.max_columns) + " columns");
  if (def.variable_columns > std::min<size_t>(def.max_columns, kMaxFields))
    throw CorruptPage(first_page, "table definition declares " +
                                      std::to_string(def.variable_columns) +
                                      " variable columns of " + std::to_string(def.max_columns));
  // Every index takes a fixed number of bytes, so the counts are bounded by the length.
  if (def.real_index_count > length / layout.min_real_index_size ||
      def.logical_index_count > length / layout.min_logical_index_size)
    throw CorruptPage(first_page, "table definition declares more indexes than fit in it");
  return column_count;
}

// The checks on a decoded column both versions make. ColumnT is either
// version's column.
template <typename ColumnT>
void CheckColumnPlace(const ColumnT& column, bool fixed, uint16_t max_columns,
                      uint16_t variable_columns, uint32_t first_page) {
  // Numbers start at 0, so a max_columns of 8 allows 0 to 7. Gaps are accepted, and duplicates are
  // not looked for here.
  if (column.number >= max_columns)
    throw CorruptPage(first_page, "column number " + std::to_string(column.number) +
                                      " is past the max column count");
  // Only variable columns are held to the variable column count. A fixed column has no use for
  // var_index, whatever it contains.
  if (!fixed && column.var_index >= variable_columns)
    throw CorruptPage(first_page, "column " + std::to_string(column.number) +
                                      " has variable index " + std::to_string(column.var_index) +
                                      " past the " + std::to_string(variable_columns) +
                                      " variable columns");
}

// The length bytes must have, then the bytes a page contributes, for pages of
// kBytes.
template <size_t kBytes>
size_t PageCountFor(size_t length) {
  // The first page holds kBytes of the definition and every later page holds `capacity`, rounded
  // up to whole pages. If kBytes were 100 and kContinuationPayload 8, the capacity would be 92:
  // lengths 100, 101, 192 and 193 would give 1, 2, 2 and 3 pages.
  constexpr size_t capacity = kBytes - kContinuationPayload;
  if (length <= kBytes) return 1;
  return 1 + (length - kBytes + capacity - 1) / capacity;
}

// Copies page `page_idx`'s share of the definition into a zeroed page and
// returns the bytes used.
template <size_t kBytes>
size_t StoreTableDefPayload(std::span<const uint8_t> definition, size_t page_idx,
                            std::span<uint8_t, kBytes> page) {
  // A page index past the end would put `start` beyond the definition, and the unsigned
  // subtraction for `chunk` would wrap.
  assert(page_idx < PageCountFor<kBytes>(definition.size()));
  std::fill(page.begin(), page.end(), 0);
  // The first page is a plain copy from offset 0, with no separate page header in front. The
  // definition leaves room for the header fields in its own first bytes, which the page encoders
  // fill in after this call.
  if (page_idx == 0) {
    const size_t used = std::min(definition.size(), kBytes);
    std::memcpy(page.data(), definition.data(), used);
    return used;
  }
  const size_t capacity = kBytes - kContinuationPayload;
  // Page 1 continues right after the first kBytes, and each later page starts one capacity further
  // on. With kBytes 100 and capacity 92, page 2 would start at definition byte 192.
  const size_t start = kBytes + (page_idx - 1) * capacity;
  const size_t chunk = std::min(definition.size() - start, capacity);
  std::memcpy(page.data() + kContinuationPayload, definition.data() + start, chunk);
  // The result includes the continuation header, so the caller can subtract it from the page size
  // to get the unused space.
  return kContinuationPayload + chunk;
}

// Writes a byte count followed by UTF-16 units, and returns the position after the name. A name of
// two units stores the count 4 and returns pos + 6.
size_t StoreName(std::span<uint8_t> bytes, size_t pos, const std::u16string& name) {
  StoreLE16(bytes, pos, static_cast<uint16_t>(2 * name.size()));
  pos += 2;
  for (char16_t unit : name) {
    StoreLE16(bytes, pos, unit);
    pos += 2;
  }
  return pos;
}

}  // namespace

// Encodes a Jet 4 definition as one contiguous block, to be cut into pages by EncodeTableDefPage.
// Sections go out in this order: header, real index entries, column descriptors, column names,
// real index definitions, logical index definitions, index names, long-value maps, terminator.
// DecodeTableDef reads the same order, so a change to one needs the same change in the other.
std::vector<uint8_t> EncodeTableDef(const TableDef& def) {
  assert(def.real_index_count == def.real_indexes.size() &&
         def.logical_index_count == def.logical_indexes.size());
  // Names are converted before anything is written because the length depends on their UTF-16
  // size. The list holds the column names first and the logical index names after them: with 3
  // columns and 2 indexes, entries 0 to 2 are columns and 3 to 4 are indexes.
  std::vector<std::u16string> names;
  size_t names_size = 0;
  const auto add_name = [&](const std::string& name) {
    names.push_back(Utf8ToUtf16(name));
    assert(names.back().size() * 2 <= kMaxNameBytes);
    // The extra 2 bytes are the count that StoreName writes in front of the units.
    names_size += 2 + 2 * names.back().size();
  };
  for (const Column& column : def.columns) add_name(column.name);
  for (const LogicalIndex& index : def.logical_indexes) {
    assert(index.real_index < def.real_indexes.size());
    add_name(index.name);
  }
  // The same rule DecodeRealIndexFields enforces with an exception: a used key slot must name an
  // existing column. Here it is a precondition on the caller, checked only in builds with
  // assertions enabled.
  assert(std::all_of(def.real_indexes.begin(), def.real_indexes.end(), [&](const RealIndex& r) {
    return std::all_of(r.columns.begin(), r.columns.end(), [&](const IndexColumn& key) {
      return key.number == kNoIndexColumn ||
             std::any_of(def.columns.begin(), def.columns.end(),
                         [&](const Column& c) { return c.number == key.number; });
    });
  }));
  const size_t real_count = def.real_indexes.size();
  // Each term matches one section written below. A section that is added or resized must change
  // here too, or the writes would not fit the buffer; the closing assert compares the two.
  const size_t length =
      kRealIndexEntries + kRealIndexEntrySize * real_count + kColumnSize * def.columns.size() +
      names_size + kRealIndexSize * real_count + kLogicalIndexSize * def.logical_indexes.size() +
      kLongValueMapSize * def.long_value_maps.size() + kTerminatorSize;
  // Zero filling matters: bytes that no encoder sets, such as the page header space and the
  // type-dependent column fields, are stored as 0.
  std::vector<uint8_t> out(length, 0);
  std::span<uint8_t> bytes(out);
  assert(std::all_of(def.columns.begin(), def.columns.end(), [&](const Column& c) {
    return IsFixed(c) || c.var_index < def.variable_columns;
  }));
  EncodeDefinitionHeader(def, kJet4Definition, length, bytes);
  StoreLE32(bytes, kMagic, kMagicNumber);
  bytes[kAutoNumberFlagOffset] = kAutoNumberFlag;
  StoreRaw(bytes, kHeaderLeftover, def.header_leftover);
  size_t pos = kRealIndexEntries;
  for (const RealIndex& index : def.real_indexes) {
    EncodeIndexEntry(index, bytes.subspan(pos, kRealIndexEntrySize));
    pos += kRealIndexEntrySize;
  }
  for (const Column& column : def.columns) {
    EncodeColumn(column, bytes.subspan(pos, kColumnSize));
    pos += kColumnSize;
  }
  // Names form their own section after all the descriptors, in the same order, with nothing but
  // position to tie a name to its column.
  for (size_t column_idx = 0; column_idx < def.columns.size(); ++column_idx)
    pos = StoreName(bytes, pos, names[column_idx]);
  for (const RealIndex& index : def.real_indexes) {
    EncodeRealIndex(index, bytes.subspan(pos, kRealIndexSize));
    pos += kRealIndexSize;
  }
  for (const LogicalIndex& index : def.logical_indexes) {
    EncodeLogicalIndex(index, bytes.subspan(pos, kLogicalIndexSize));
    pos += kLogicalIndexSize;
  }
  // Continues in the shared list where the column names stopped, so the index names come out in
  // the order of def.logical_indexes.
  for (size_t name_idx = def.columns.size(); name_idx < names.size(); ++name_idx)
    pos = StoreName(bytes, pos, names[name_idx]);
  StoreLongValueMaps(bytes, pos, def.long_value_maps);
  pos += kLongValueMapSize * def.long_value_maps.size();
  StoreLE16(bytes, pos, kTerminator);
  assert(pos + kTerminatorSize == length);
  return out;
}

// Decodes a Jet 4 definition from the joined payloads of its page chain, as returned by
// TableDefPayload for each page in turn. Sections are read strictly forward, and objects are
// completed in stages: real indexes get their entry before the columns and their definition after
// the column names. `first_page` is used only in error messages.
TableDef DecodeTableDef(std::span<const uint8_t> bytes, uint32_t first_page) {
  TableDef def;
  const uint16_t column_count = DecodeDefinitionHeader(bytes, kJet4Definition, first_page, def);
  def.header_leftover = RawBytes<15>(bytes, kHeaderLeftover);

  Reader reader(bytes, kRealIndexEntries, first_page);
  std::span<const uint8_t> entries =
      reader.Take(kRealIndexEntrySize * def.real_index_count, "index entries");
  // Creating all the elements now lets the later definition pass complete them in place, matched
  // by position.
  def.real_indexes.resize(def.real_index_count);
  for (size_t index_idx = 0; index_idx < def.real_indexes.size(); ++index_idx)
    DecodeIndexEntry(entries.subspan(kRealIndexEntrySize * index_idx, kRealIndexEntrySize),
                     def.real_indexes[index_idx]);
  std::span<const uint8_t> descriptors = reader.Take(kColumnSize * size_t{column_count}, "columns");
  // Deleted columns leave gaps: numbers and variable indexes only have to
  // stay below the counts of columns ever defined.
  for (size_t column_idx = 0; column_idx < column_count; ++column_idx) {
    def.columns.push_back(
        DecodeColumn(descriptors.subspan(kColumnSize * column_idx, kColumnSize), first_page));
    const Column& column = def.columns.back();
    CheckColumnPlace(column, IsFixed(column), def.max_columns, def.variable_columns, first_page);
  }
  // Names can be read only after the last descriptor, so this is a second pass over the columns
  // already in the list.
  for (Column& column : def.columns) column.name = DecodeName(reader, first_page);
  std::span<const uint8_t> real =
      reader.Take(kRealIndexSize * def.real_index_count, "index definitions");
  // Runs after the columns are complete because key columns are checked against def.columns.
  for (size_t index_idx = 0; index_idx < def.real_indexes.size(); ++index_idx)
    DecodeRealIndex(real.subspan(kRealIndexSize * index_idx, kRealIndexSize), def.columns,
                    first_page, def.real_indexes[index_idx]);
  std::span<const uint8_t> logical =
      reader.Take(kLogicalIndexSize * def.logical_index_count, "index definitions");
  for (size_t index_idx = 0; index_idx < def.logical_index_count; ++index_idx)
    def.logical_indexes.push_back(
        DecodeLogicalIndex(logical.subspan(kLogicalIndexSize * index_idx, kLogicalIndexSize),
                           def.real_indexes.size(), first_page));
  for (LogicalIndex& index : def.logical_indexes) index.name = DecodeName(reader, first_page);
  def.long_value_maps = DecodeLongValueMaps(reader, column_count, first_page);
  return def;
}

size_t TableDefPageCount(size_t length) { return PageCountFor<kPageSize>(length); }

// Builds one page of the chain. The payload must be stored first: that step clears the whole page
// and, on page 0, copies the definition's own leading bytes, so header fields written earlier
// would be lost.
void EncodeTableDefPage(std::span<const uint8_t> definition, size_t page_idx, uint32_t next_page,
                        PageSpan page) {
  const size_t used = StoreTableDefPayload<kPageSize>(definition, page_idx, page);
  page[kPageType] = kPageTypeTableDef;
  page[kMarker] = kPageMarker;
  const size_t unused = kPageSize - used;
  // Free space is recorded as the unused bytes less 8, and never below 0 so that the 16-bit value
  // cannot wrap. A page with 20 unused bytes records 12, and one with 5 records 0.
  StoreLE16(page, kFreeSpace, static_cast<uint16_t>(unused > 8 ? unused - 8 : 0));
  StoreLE32(page, kNextPage, next_page);
}

// Checking the page type before following the link keeps a damaged chain from running on into a
// page of another kind.
uint32_t DecodeTableDefNextPage(ConstPageSpan page, uint32_t page_number) {
  if (page[kPageType] != kPageTypeTableDef)
    throw CorruptPage(page_number, "not a table definition page");
  return LoadLE32(page, kNextPage);
}

// The first page counts in full, header included, because definition offsets are measured from its
// first byte. Later pages contribute only what follows their header. The result is a view, so the
// page buffer must outlive it.
std::span<const uint8_t> TableDefPayload(ConstPageSpan page, bool first_page) {
  return first_page ? std::span<const uint8_t>(page)
                    : std::span<const uint8_t>(page).subspan(kContinuationPayload);
}

// Works on the first page alone, so a caller can learn the full length before collecting the rest
// of the chain. The value is not checked here; DecodeTableDef does that.
uint32_t DecodeTableDefLength(ConstPageSpan first_page) { return LoadLE32(first_page, kLength); }

// Updates the count directly in a stored page without encoding the definition again. This works
// because offsets in the definition and in the first page are the same.
void EncodeRowCount(uint32_t row_count, PageSpan first_page) {
  StoreLE32(first_page, kRowCount, row_count);
}

// Patches one real index entry in place. The offset is taken within the first page, so the entry
// must lie wholly on that page. `real_idx` is the position in real_indexes, not a logical index
// number.
void EncodeIndexEntryCount(size_t real_idx, uint32_t count, PageSpan first_page) {
  StoreLE32(first_page, kRealIndexEntries + real_idx * kRealIndexEntrySize + kEntryRowCount, count);
}

namespace jet3 {
namespace {

// Unlike the Jet 4 encoder, this writes every field for every column type, including the sort
// order and code page of columns that are not text.
void EncodeColumn(const Column& column, std::span<uint8_t> out) {
  out[kColType] = static_cast<uint8_t>(column.type);
  StoreLE16(out, kColNumber, column.number);
  StoreLE16(out, kColVarIndex, column.var_index);
  StoreLE16(out, kColUnknown, column.unknown);
  StoreLE16(out, kColFileConstant, column.file_constant);
  StoreLE16(out, kColSortOrder, column.sort_order);
  StoreLE16(out, kColCodePage, column.code_page);
  out[kColFlags] = column.flags;
  StoreLE16(out, kColFixedOffset, column.fixed_offset);
  StoreLE16(out, kColLength, column.length);
}

Column DecodeColumn(std::span<const uint8_t> in, uint32_t page) {
  Column column{.type = static_cast<ColumnType>(in[kColType]),
                .number = LoadLE16(in, kColNumber),
                .var_index = LoadLE16(in, kColVarIndex),
                .unknown = LoadLE16(in, kColUnknown),
                .file_constant = LoadLE16(in, kColFileConstant),
                .sort_order = LoadLE16(in, kColSortOrder),
                .code_page = LoadLE16(in, kColCodePage),
                .flags = in[kColFlags],
                .fixed_offset = LoadLE16(in, kColFixedOffset),
                .length = LoadLE16(in, kColLength),
                .name = {}};
  // Booleans skip the checks, and here their position fields keep the file's values. ToJet4 clears
  // them when it converts the column.
  if (column.type == ColumnType::kBoolean) return column;
  // A value of a fixed-width type has that width wherever the row keeps it.
  const uint16_t width = FixedColumnLength(column.type);
  // The same width and range rules as Jet 4, but against the smaller limit of kJet3PageSize. There
  // is no odd-length check, since Jet 3 text takes one byte per character.
  if ((width != 0 && column.length != width) ||
      (IsFixed(column) && size_t{column.fixed_offset} + column.length > kJet3PageSize))
    throw CorruptPage(page, "column " + std::to_string(column.number) + " has length " +
                                std::to_string(column.length) + " at offset " +
                                std::to_string(column.fixed_offset));
  return column;
}

// The count is a single byte, so a name has at most 255 bytes and needs no further limit. The
// bytes are returned as stored, in the file's code page; ToJet4 turns them into UTF-8.
std::string DecodeName(Reader& reader) {
  const uint8_t byte_count = reader.Take(1, "names")[0];
  std::span<const uint8_t> raw = reader.Take(byte_count, "names");
  return std::string(raw.begin(), raw.end());
}

// One count byte and then the name's bytes, so a two-byte name returns pos + 3. The name must
// already be in the file's code page, as NameInCp1252 leaves it.
size_t StoreName(std::span<uint8_t> bytes, size_t pos, const std::string& name) {
  assert(name.size() <= kMaxNameBytes);
  bytes[pos] = static_cast<uint8_t>(name.size());
  std::memcpy(bytes.data() + pos + 1, name.data(), name.size());
  return pos + 1 + name.size();
}

}  // namespace

// Writes the same section order as the Jet 4 encoder. Inside this namespace, unqualified names
// such as kRealIndexEntries and kRealIndexSize resolve to the jet3 constants, so code moved
// between the two encoders changes meaning without an error.
std::vector<uint8_t> EncodeTableDef(const TableDef& def) {
  assert(def.real_index_count == def.real_indexes.size() &&
         def.logical_index_count == def.logical_indexes.size());
  size_t names_size = 0;
  // Names are already in their stored form, so their size is the byte count on disk, plus 1 for
  // the count byte. No conversion pass is needed, unlike in the Jet 4 encoder.
  for (const Column& column : def.columns) names_size += 1 + column.name.size();
  for (const LogicalIndex& index : def.logical_indexes) {
    assert(index.real_index < def.real_indexes.size());
    names_size += 1 + index.name.size();
  }
  assert(std::all_of(def.columns.begin(), def.columns.end(), [&](const Column& c) {
    return IsFixed(c) || c.var_index < def.variable_columns;
  }));
  const size_t real_count = def.real_indexes.size();
  const size_t length =
      kRealIndexEntries + kRealIndexEntrySize * real_count + kColumnSize * def.columns.size() +
      names_size + kRealIndexSize * real_count + kLogicalIndexSize * def.logical_indexes.size() +
      kLongValueMapSize * def.long_value_maps.size() + kTerminatorSize;
  std::vector<uint8_t> out(length, 0);
  std::span<uint8_t> bytes(out);
  EncodeDefinitionHeader(def, kJet3Definition, length, bytes);
  size_t pos = kRealIndexEntries;
  for (const RealIndex& index : def.real_indexes) {
    StoreRaw(bytes, pos + kEntryUnknown, index.entry_unknown);
    StoreLE32(bytes, pos + kEntryRowCount, index.entry_row_count);
    pos += kRealIndexEntrySize;
  }
  for (const Column& column : def.columns) {
    EncodeColumn(column, bytes.subspan(pos, kColumnSize));
    pos += kColumnSize;
  }
  for (const Column& column : def.columns) pos = StoreName(bytes, pos, column.name);
  for (const RealIndex& index : def.real_indexes) {
    EncodeRealIndexFields(index, kJet3Indexes, bytes.subspan(pos, kRealIndexSize));
    pos += kRealIndexSize;
  }
  for (const LogicalIndex& index : def.logical_indexes) {
    EncodeLogicalIndexFields(index, kJet3Indexes, bytes.subspan(pos, kLogicalIndexSize));
    pos += kLogicalIndexSize;
  }
  for (const LogicalIndex& index : def.logical_indexes) pos = StoreName(bytes, pos, index.name);
  StoreLongValueMaps(bytes, pos, def.long_value_maps);
  pos += kLongValueMapSize * def.long_value_maps.size();
  StoreLE16(bytes, pos, kTerminator);
  assert(pos + kTerminatorSize == length);
  return out;
}

// Follows the same staged order as the Jet 4 decoder, sharing its header, index and long-value map
// helpers through the Jet 3 layouts. The result still has stored-form names and lengths; ToJet4
// converts them.
TableDef DecodeTableDef(std::span<const uint8_t> bytes, uint32_t first_page) {
  TableDef def;
  const uint16_t column_count = DecodeDefinitionHeader(bytes, kJet3Definition, first_page, def);

  Reader reader(bytes, kRealIndexEntries, first_page);
  std::span<const uint8_t> entries =
      reader.Take(kRealIndexEntrySize * def.real_index_count, "index entries");
  def.real_indexes.resize(def.real_index_count);
  for (size_t index_idx = 0; index_idx < def.real_indexes.size(); ++index_idx) {
    std::span<const uint8_t> entry = entries.subspan(kRealIndexEntrySize * index_idx);
    def.real_indexes[index_idx].entry_unknown = RawBytes<4>(entry, kEntryUnknown);
    def.real_indexes[index_idx].entry_row_count = LoadLE32(entry, kEntryRowCount);
  }
  std::span<const uint8_t> descriptors = reader.Take(kColumnSize * size_t{column_count}, "columns");
  for (size_t column_idx = 0; column_idx < column_count; ++column_idx) {
    def.columns.push_back(
        DecodeColumn(descriptors.subspan(kColumnSize * column_idx, kColumnSize), first_page));
    const Column& column = def.columns.back();
    CheckColumnPlace(column, IsFixed(column), def.max_columns, def.variable_columns, first_page);
  }
  for (Column& column : def.columns) column.name = DecodeName(reader);
  std::span<const uint8_t> real =
      reader.Take(kRealIndexSize * def.real_index_count, "index definitions");
  for (size_t index_idx = 0; index_idx < def.real_indexes.size(); ++index_idx) {
    RealIndex& index = def.real_indexes[index_idx];
    DecodeRealIndexFields(real.subspan(kRealIndexSize * index_idx, kRealIndexSize), kJet3Indexes,
                          def.columns, first_page, index);
  }
  std::span<const uint8_t> logical =
      reader.Take(kLogicalIndexSize * def.logical_index_count, "index definitions");
  for (size_t index_idx = 0; index_idx < def.logical_index_count; ++index_idx)
    def.logical_indexes.push_back(
        DecodeLogicalIndexFields(logical.subspan(kLogicalIndexSize * index_idx, kLogicalIndexSize),
                                 kJet3Indexes, def.real_indexes.size(), first_page));
  for (LogicalIndex& index : def.logical_indexes) index.name = DecodeName(reader);
  def.long_value_maps = DecodeLongValueMaps(reader, column_count, first_page);
  return def;
}

size_t TableDefPageCount(size_t length) { return PageCountFor<kJet3PageSize>(length); }

// The payload goes first here too, because it clears the page. Jet 3 pages carry a fixed signature
// where the Jet 4 version records free space, so the used byte count is not needed.
void EncodeTableDefPage(std::span<const uint8_t> definition, size_t page_idx, uint32_t next_page,
                        Jet3PageSpan page) {
  StoreTableDefPayload<kJet3PageSize>(definition, page_idx, page);
  page[kPageType] = kPageTypeTableDef;
  page[kMarker] = kPageMarker;
  std::copy(kPageSignature.begin(), kPageSignature.end(), page.begin() + kSignature);
  StoreLE32(page, kNextPage, next_page);
}

// Both the page type and the signature must match before the link is used, which mirrors what
// jet3::EncodeTableDefPage writes.
uint32_t DecodeTableDefNextPage(Jet3ConstPageSpan page, uint32_t page_number) {
  if (page[kPageType] != kPageTypeTableDef ||
      !std::equal(kPageSignature.begin(), kPageSignature.end(), page.begin() + kSignature))
    throw CorruptPage(page_number, "not a table definition page");
  return LoadLE32(page, kNextPage);
}

std::span<const uint8_t> TableDefPayload(Jet3ConstPageSpan page, bool first_page) {
  return first_page ? std::span<const uint8_t>(page)
                    : std::span<const uint8_t>(page).subspan(kContinuationPayload);
}

namespace {

std::string NameInCp1252(const std::string& utf8) {
  std::string out;
  // A conversion that stops before the end of the input has met a character code page 1252 lacks.
  // The name is refused as a whole rather than shortened.
  if (AppendUtf8AsCp1252(utf8, out) != utf8.size())
    throw InvalidArgument("the name " + Quoted(utf8) +
                          ", which holds a character a Jet 3 file cannot store (it keeps names "
                          "in code page 1252)");
  // The limit applies to the converted bytes, so it has to follow the conversion. An accented
  // letter such as é takes two bytes in UTF-8 but only one here.
  if (out.size() > kMaxNameBytes) throw InvalidArgument("the name " + Quoted(utf8));
  return out;
}

}  // namespace

// Converts to the Jet 3 form before encoding. Details with no Jet 3 field here, such as
// header_leftover, extra_flags and sort_version, are dropped. It throws InvalidArgument for
// anything the older format cannot hold, before any bytes are produced.
TableDef FromJet4(const table_def::TableDef& def) {
  TableDef out{.row_count = def.row_count,
               .next_autonumber = def.next_autonumber,
               .table_type = def.table_type,
               .max_columns = def.max_columns,
               .variable_columns = def.variable_columns,
               .columns = {},
               .owned_map = def.owned_map,
               .free_map = def.free_map,
               .real_indexes = def.real_indexes,
               .logical_indexes = def.logical_indexes,
               .logical_index_count = def.logical_index_count,
               .real_index_count = def.real_index_count,
               .long_value_maps = def.long_value_maps};
  for (const table_def::Column& column : def.columns) {
    if (column.type == ColumnType::kNumeric)
      throw InvalidArgument("the Decimal column " + Quoted(column.name) +
                            " in a Jet 3 file, which has no such type");
    // Text lengths go from bytes of UTF-16 to single-byte characters, so 100 becomes 50. Memo
    // columns count as text types but keep their length unchanged. Members not listed here keep
    // the defaults of the Jet 3 Column.
    Column jet3{.type = column.type,
                .number = column.number,
                .var_index = table_def::IsFixed(column) ? uint16_t{0} : column.var_index,
                .flags = column.flags,
                .fixed_offset = table_def::IsFixed(column) ? column.fixed_offset : uint16_t{0},
                .length = IsTextColumnType(column.type) && column.type != ColumnType::kMemo
                              ? static_cast<uint16_t>(column.length / 2)
                              : column.length,
                .name = NameInCp1252(column.name)};
    // A sort order of 0 means none was given, so the default of the Jet 3 Column stays in place
    // instead of being overwritten with 0.
    if (column.sort_order != 0) jet3.sort_order = column.sort_order;
    out.columns.push_back(std::move(jet3));
  }
  for (LogicalIndex& index : out.logical_indexes) index.name = NameInCp1252(index.name);
  return out;
}

// Converts a decoded Jet 3 definition into the common form, so callers handle one TableDef for
// both versions. Members without a Jet 3 source, such as header_leftover, keep their defaults.
table_def::TableDef ToJet4(const TableDef& def) {
  table_def::TableDef out;
  out.row_count = def.row_count;
  out.next_autonumber = def.next_autonumber;
  out.table_type = def.table_type;
  out.max_columns = def.max_columns;
  out.variable_columns = def.variable_columns;
  out.owned_map = def.owned_map;
  out.free_map = def.free_map;
  out.real_indexes = def.real_indexes;
  out.logical_indexes = def.logical_indexes;
  out.logical_index_count = def.logical_index_count;
  out.real_index_count = def.real_index_count;
  out.long_value_maps = def.long_value_maps;
  for (const Column& column : def.columns) {
    const bool fixed = IsFixed(column);
    const bool text = IsTextColumnType(column.type);
    // Applies the same normalisation as the Jet 4 decoder: no variable index for fixed columns,
    // and no offset for variable or Boolean ones. Text lengths double to UTF-16 bytes, so 50
    // becomes 100. The product is capped at 0xFFFF because 40000 would otherwise give 80000 and
    // wrap in 16 bits.
    out.columns.push_back(table_def::Column{
        .type = column.type,
        .number = column.number,
        .var_index = fixed ? uint16_t{0} : column.var_index,
        .fixed_offset =
            fixed && column.type != ColumnType::kBoolean ? column.fixed_offset : uint16_t{0},
        .length = text && column.type != ColumnType::kMemo
                      ? static_cast<uint16_t>(std::min(column.length * 2, 0xFFFF))
                      : column.length,
        .flags = column.flags,
        .sort_order = text ? column.sort_order : uint16_t{0},
        .name = Cp1252ToUtf8(column.name)});
  }
  for (LogicalIndex& index : out.logical_indexes) index.name = Cp1252ToUtf8(index.name);
  return out;
}

}  // namespace jet3

}  // namespace varnoq::jet::format::table_def

namespace varnoq::jet::format::table_def {

// Takes the common form for either version. For Jet 3 the conversion runs first, so it can throw
// InvalidArgument over a Decimal column or a name, which the Jet 4 path does not check for.
std::vector<uint8_t> EncodeTableDef(Version version, const TableDef& def) {
  return version == Version::kJet3 ? jet3::EncodeTableDef(jet3::FromJet4(def))
                                   : EncodeTableDef(def);
}

// `bytes` must come from pages of the same version, since header offsets and record sizes differ.
// Either way the result has UTF-8 names and text lengths in UTF-16 bytes.
TableDef DecodeTableDef(Version version, std::span<const uint8_t> bytes, uint32_t first_page) {
  return version == Version::kJet3 ? jet3::ToJet4(jet3::DecodeTableDef(bytes, first_page))
                                   : DecodeTableDef(bytes, first_page);
}

// `length` must be the size of a definition encoded for the same version: both the encoded size
// and the page capacity depend on it.
size_t TableDefPageCount(Version version, size_t length) {
  return version == Version::kJet3 ? jet3::TableDefPageCount(length) : TableDefPageCount(length);
}

// `page` is always passed at Jet 4 size. For Jet 3, only the part that Jet3Part selects is handed
// on, and the encoder clears and fills just that part.
void EncodeTableDefPage(Version version, std::span<const uint8_t> definition, size_t page_idx,
                        uint32_t next_page, PageSpan page) {
  if (version == Version::kJet3)
    jet3::EncodeTableDefPage(definition, page_idx, next_page, Jet3Part(page));
  else
    EncodeTableDefPage(definition, page_idx, next_page, page);
}

uint32_t DecodeTableDefNextPage(Version version, ConstPageSpan page, uint32_t page_number) {
  return version == Version::kJet3 ? jet3::DecodeTableDefNextPage(Jet3Part(page), page_number)
                                   : DecodeTableDefNextPage(page, page_number);
}

// The returned view points into `page` for both versions. For Jet 3 it is limited to the part
// selected by Jet3Part, so bytes beyond that never enter the joined definition.
std::span<const uint8_t> TableDefPayload(Version version, ConstPageSpan page, bool first_page) {
  return version == Version::kJet3 ? jet3::TableDefPayload(Jet3Part(page), first_page)
                                   : TableDefPayload(page, first_page);
}

uint32_t DecodeTableDefLength(Version version, ConstPageSpan first_page) {
  return LoadLE32(first_page, version == Version::kJet3 ? jet3::kLength : kLength);
}

void EncodeRowCount(Version version, uint32_t row_count, PageSpan first_page) {
  StoreLE32(first_page, version == Version::kJet3 ? jet3::kRowCount : kRowCount, row_count);
}

// The entry size differs between versions as well as the start of the entries, so both must come
// from the same version. As with the Jet 4 overload, the entry has to lie on the first page.
void EncodeIndexEntryCount(Version version, size_t real_idx, uint32_t count, PageSpan first_page) {
  if (version == Version::kJet4) return EncodeIndexEntryCount(real_idx, count, first_page);
  StoreLE32(first_page,
            jet3::kRealIndexEntries + real_idx * jet3::kRealIndexEntrySize + kEntryRowCount, count);
}

}  // namespace varnoq::jet::format::table_def
