// A Jet 4 table definition (TDEF). It starts on a type-0x02 page and, when
// long, continues on further type-0x02 pages chained through their headers.
// Page header (every TDEF page):
//   offset size  field
//        0    1  kPageTypeTableDef
//        1    1  kPageMarker
//        2    2  free bytes: unused bytes of the page minus 8, at least 0
//        4    4  next TDEF page, 0 on the last
// The definition is the whole first page followed by bytes 8.. of each
// continuation page; the offsets below are into that concatenation.
//   offset size  field
//        8    4  definition length, from offset 0 to the end of the terminator
//       12    4  kMagicNumber
//       16    4  number of rows
//       20    4  next AutoNumber value
//       24    1  kAutoNumberFlag
//       25   15  zeros as we write them; Jet and Access leave stale bytes
//                here (kept as stored)
//       40    1  table type: kTableTypeUser or kTableTypeSystem
//       41    2  max column count (columns ever defined)
//       43    2  variable-length columns ever defined: rows keep an offset
//                for each, deleted ones too, and none if this is 0
//       45    2  number of columns
//       47    4  number of logical indexes
//       51    4  number of real indexes
//       55    4  row pointer of the owned-pages usage map
//       59    4  row pointer of the free-space-pages usage map
//       63 12*r  one entry per real index (offsets kEntry... below)
//  then 25*c     column descriptors (offsets kCol... below)
//  then          column names: 2-byte byte count, UCS-2 LE, per descriptor
//  then 52*r     real index definitions (kReal...), in the entries' order
//  then 28*l     logical index definitions (kLogical...)
//  then          logical index names: 2-byte byte count, UCS-2 LE, one per
//                logical definition and in their order
//  then 10*m     long-value column maps: column number, owned map, free map
//  then    2     terminator kTerminator
// Column descriptor:
//        0    1  type code (ColumnType)
//        1    4  kMagicNumber
//        5    2  column number (the null-mask bit); deleted columns leave gaps
//        7    2  variable-column index (variable columns): the value's entry in
//                the row's offset table; deleted columns leave gaps
//        9    2  unknown; we write the column number (0 in Jet's system
//                tables), readers ignore it
//       11    4  Text/Memo: sort order LCID (2), 0, sort version; Numeric:
//                precision, scale, 0, 0; other types: zeros (Jet's system
//                tables write the sort order there too)
//       15    1  flags (kColumn...); kColumnFixed says the value lies in the
//                fixed area, whatever the type
//       16    1  extra flags (kColumnCompressedUnicode)
//       17    4  zeros
//       21    2  fixed-data offset (fixed columns; we write 0 for the rest,
//                where Access leaves junk, as it does in the variable index of
//                fixed columns)
//       23    2  length in bytes (Text: 2 per character; Memo/OLE 0)
// Real index entry (after the header):
//        0    4  unknown: 0 in Jet's system tables, a count near the row
//                count in Access's user tables; kept as stored
//        4    4  the number of different keys the index holds (8 in a
//                Jet-made MSysACEs of 16 rows over 8 objects); engines count
//                it up as keys are added, never down
//        8    4  unknown, zeros in every file seen; kept as stored
// Real index definition:
//        0    4  kRealIndexMagic
//        4   30  10 key columns: column number (kNoIndexColumn when unused),
//                order (kIndexAscending); unused slots hold stale orders,
//                kept as stored
//       34    4  row pointer of the index's usage map
//       38    4  first (root) index page
//       42    4  leftovers: stale bytes (bits of names, of other indexes;
//                zeros in some files), kept as stored
//       46    1  flags (kIndex...)
//       47    5  zeros in every file seen; kept as stored
// Logical index definition (what Access calls an index; several may share a
// real one):
//        0    4  kMagicNumber
//        4    4  index number; deleted indexes leave gaps
//        8    4  number of the real index it uses (its position in the list)
//       12    1  related table type
//       13    4  related index number, -1 for none
//       17    4  related table's TDEF page, 0 for none
//       21    1  cascade updates; 4 here and in 22 on every index Jet and
//                Access made that we have seen
//       22    1  cascade deletes
//       23    1  index type (kIndexType...)
//       24    4  zeros in every file seen; kept as stored
// Unknown and leftover bytes decode as raw bytes, so a definition from Jet
// or Access encodes back to its own bytes. A column type this engine does
// not know decodes as stored; what to do with it is the caller's choice.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/jet/format/column_type.h"
#include "engine/jet/format/page.h"

namespace varnoq::jet::format::table_def {

// Page header.
inline constexpr size_t kPageType = 0, kMarker = 1, kFreeSpace = 2, kNextPage = 4,
                        kContinuationPayload = 8;
// Definition block.
inline constexpr size_t kLength = 8, kMagic = 12, kRowCount = 16, kNextAutoNumber = 20,
                        kAutoNumberFlagOffset = 24, kHeaderLeftover = 25, kTableType = 40,
                        kMaxColumns = 41, kVariableColumns = 43, kColumnCount = 45,
                        kLogicalIndexCount = 47, kRealIndexCount = 51, kOwnedMap = 55,
                        kFreeMap = 59, kRealIndexEntries = 63;
inline constexpr size_t kRealIndexEntrySize = 12, kColumnSize = 25, kRealIndexSize = 52,
                        kLogicalIndexSize = 28, kLongValueMapSize = 10, kTerminatorSize = 2;
// Column descriptor.
inline constexpr size_t kColType = 0, kColMagic = 1, kColNumber = 5, kColVarIndex = 7,
                        kColUnknown = 9, kColSortOrder = 11, kColSortVersion = 14,
                        kColPrecision = 11, kColScale = 12, kColFlags = 15, kColExtraFlags = 16,
                        kColFixedOffset = 21, kColLength = 23;
// Real index entry.
inline constexpr size_t kEntryUnknown = 0, kEntryRowCount = 4, kEntryReserved = 8;
// Real index definition.
inline constexpr size_t kRealMagic = 0, kRealColumns = 4, kRealUsageMap = 34, kRealFirstPage = 38,
                        kRealLeftover = 42, kRealFlags = 46, kRealReserved = 47;
inline constexpr size_t kIndexColumnSlots = 10, kIndexColumnSlotSize = 3;
// Logical index definition.
inline constexpr size_t kLogicalMagic = 0, kLogicalNumber = 4, kLogicalRealIndex = 8,
                        kLogicalRelatedType = 12, kLogicalRelatedIndex = 13,
                        kLogicalRelatedPage = 17, kLogicalCascadeUpdates = 21,
                        kLogicalCascadeDeletes = 22, kLogicalIndexType = 23, kLogicalReserved = 24;

inline constexpr uint32_t kMagicNumber = 1625;
inline constexpr uint8_t kAutoNumberFlag = 0x01;
inline constexpr uint16_t kTerminator = 0xFFFF;
inline constexpr uint8_t kTableTypeUser = 0x4E;    // 'N'
inline constexpr uint8_t kTableTypeSystem = 0x53;  // 'S'
inline constexpr uint8_t kColumnFixed = 0x01, kColumnUpdatable = 0x02, kColumnAutoNumber = 0x04,
                         kColumnSystemTable = 0x10, kColumnAutoGuid = 0x40, kColumnHyperlink = 0x80;
inline constexpr uint8_t kColumnCompressedUnicode = 0x01;
inline constexpr uint32_t kRealIndexMagic = 1923;
inline constexpr uint16_t kNoIndexColumn = 0xFFFF;
inline constexpr uint8_t kIndexAscending = 0x01;
// kIndexAlways is set on every index Jet 4 and Access write.
inline constexpr uint8_t kIndexUnique = 0x01, kIndexIgnoreNulls = 0x02, kIndexRequired = 0x08,
                         kIndexAlways = 0x80;
inline constexpr uint8_t kIndexTypeOther = 0, kIndexTypePrimaryKey = 1, kIndexTypeForeignKey = 2;
// Jet's limits on what one table may declare: kMaxFields columns (the limit
// every layer shares), and names of this many bytes.
inline constexpr size_t kMaxNameBytes = 128;  // 64 UCS-2 units

struct Column {
  ColumnType type = ColumnType::kText;  // possibly a code IsKnownColumnType rejects
  uint16_t number = 0;
  uint16_t var_index = 0;     // variable columns only; decoded as 0 for the rest
  uint16_t fixed_offset = 0;  // fixed columns only; decoded as 0 for the rest
  uint16_t length = 0;
  uint8_t flags = 0;
  uint8_t extra_flags = 0;
  uint16_t sort_order = 0;  // Text and Memo
  uint8_t sort_version = 0;
  uint8_t precision = 0;  // Numeric
  uint8_t scale = 0;
  std::string name;  // UTF-8
  // Jet's own system tables write 0 in the unknown field and their sort
  // order on every column, whatever its type. Set, the column is encoded
  // so; decoded as false.
  bool system_descriptor = false;
  friend bool operator==(const Column&, const Column&) = default;
};

// Whether a column's value lies in the row's fixed area: its flag says. A
// Boolean's value is its null-mask bit, whatever its flag; it counts as fixed,
// with no bytes.
inline bool IsFixed(const Column& column) {
  return column.type == ColumnType::kBoolean || (column.flags & kColumnFixed) != 0;
}

// Usage maps of one Memo or OLE column.
struct LongValueMaps {
  uint16_t column_number = 0;
  RowPointer owned;
  RowPointer free;
  friend bool operator==(const LongValueMaps&, const LongValueMaps&) = default;
};

// One key column of a real index.
struct IndexColumn {
  uint16_t number = kNoIndexColumn;  // a column's number, or kNoIndexColumn
  uint8_t order = 0;                 // kIndexAscending for a used slot
  friend bool operator==(const IndexColumn&, const IndexColumn&) = default;
};

// A real index: its entry after the header and its definition.
struct RealIndex {
  std::array<uint8_t, 4> entry_unknown{};
  uint32_t entry_row_count = 0;  // the different keys (kEntryRowCount)
  std::array<uint8_t, 4> entry_reserved{};
  std::array<IndexColumn, kIndexColumnSlots> columns{};  // used slots first
  RowPointer usage_map;
  uint32_t first_page = 0;
  std::array<uint8_t, 4> leftover{};
  uint8_t flags = kIndexAlways;
  std::array<uint8_t, 5> reserved{};
  friend bool operator==(const RealIndex&, const RealIndex&) = default;
};

struct LogicalIndex {
  uint32_t number = 0;
  uint32_t real_index = 0;  // into TableDef::real_indexes
  uint8_t related_table_type = 0;
  int32_t related_index = -1;
  uint32_t related_table_page = 0;
  uint8_t cascade_updates = 0;
  uint8_t cascade_deletes = 0;
  uint8_t index_type = kIndexTypeOther;
  std::array<uint8_t, 4> reserved{};
  std::string name;  // UTF-8
  friend bool operator==(const LogicalIndex&, const LogicalIndex&) = default;
};

struct TableDef {
  uint32_t row_count = 0;
  uint32_t next_autonumber = 0;
  std::array<uint8_t, 15> header_leftover{};
  uint8_t table_type = kTableTypeUser;
  uint16_t max_columns = 0;
  // Variable columns ever defined, as rows record them: the present ones'
  // indexes are below it, deleted ones may have left gaps.
  uint16_t variable_columns = 0;
  std::vector<Column> columns;  // in descriptor order
  RowPointer owned_map;
  RowPointer free_map;
  std::vector<RealIndex> real_indexes;
  std::vector<LogicalIndex> logical_indexes;  // in stored order, names with them
  // The sizes of the two lists, for callers that only ask whether the table
  // has indexes. Decode sets them; Encode requires them to match.
  uint32_t logical_index_count = 0;
  uint32_t real_index_count = 0;
  std::vector<LongValueMaps> long_value_maps;
  friend bool operator==(const TableDef&, const TableDef&) = default;
};

// The definition's bytes from offset 0 of its first page; bytes 0-7 (the page
// header) are left zero for EncodeTableDefPage. Requires: every name at most
// kMaxNameBytes when encoded, every variable column's index below
// variable_columns, index key columns naming columns of the table, logical
// indexes naming real ones, the index counts matching the lists.
std::vector<uint8_t> EncodeTableDef(const TableDef& def);
// Decodes a definition joined from its pages. Throws CorruptPage(first_page)
// for a length, count, offset, index or name that does not fit, a
// fixed-width type whose length is not its width, an index section without
// its constant, an index key on a column the table does not have, or a
// logical index on a real index past the list.
TableDef DecodeTableDef(std::span<const uint8_t> bytes, uint32_t first_page);

// Pages a definition of `length` bytes takes.
size_t TableDefPageCount(size_t length);
// Writes page `page_idx` of the definition into `page`, pointing to
// `next_page` (0 on the last). Requires: page_idx < TableDefPageCount.
void EncodeTableDefPage(std::span<const uint8_t> definition, size_t page_idx, uint32_t next_page,
                        PageSpan page);
// The next-page pointer of a TDEF page. Throws CorruptPage if the page is not
// a TDEF page.
uint32_t DecodeTableDefNextPage(ConstPageSpan page, uint32_t page_number);
// The bytes a page contributes to the joined definition.
std::span<const uint8_t> TableDefPayload(ConstPageSpan page, bool first_page);
// The definition length stored on the first page (meaningful once the first
// page is known to be a TDEF page).
uint32_t DecodeTableDefLength(ConstPageSpan first_page);
// Sets the row count on the first page of a definition, leaving every other
// byte as it is (definitions from other writers keep what we do not decode).
void EncodeRowCount(uint32_t row_count, PageSpan first_page);
// Sets the count kept in the entry of real index `real_idx` (kEntryRowCount)
// on the first page of a definition, leaving every other byte as it is.
// Requires: the definition has that many real indexes.
void EncodeIndexEntryCount(size_t real_idx, uint32_t count, PageSpan first_page);

// A Jet 3 table definition (Access 95 and 97), on TDEF pages of
// kJet3PageSize bytes chained as above. The page header holds kPageSignature
// where Jet 4 keeps its free-space word; the definition is again the whole
// first page followed by bytes 8.. of each continuation page:
//   offset size  field
//        0    2  kPageTypeTableDef, kPageMarker
//        2    2  kPageSignature ("VC"), on every TDEF page
//        4    4  next TDEF page, 0 on the last
//        8    4  definition length, from offset 0 to the end of the terminator
//       12    4  number of rows
//       16    4  next AutoNumber value
//       20    1  table type: kTableTypeUser or kTableTypeSystem
//       21    2  max column count
//       23    2  variable-length columns ever defined
//       25    2  number of columns
//       27    4  number of logical indexes
//       31    4  number of real indexes
//       35    4  row pointer of the owned-pages usage map
//       39    4  row pointer of the free-space-pages usage map
//       43  8*r  one entry per real index (kEntryUnknown, kEntryRowCount as in
//                Jet 4, no third word)
//  then 18*c     column descriptors (jet3::kCol... below)
//  then          column names: 1-byte byte count, code page 1252
//  then 39*r     real index definitions (jet3::kReal...)
//  then 20*l     logical index definitions (jet3::kLogical...)
//  then          logical index names: 1-byte byte count, code page 1252
//  then 10*m     long-value column maps, as in Jet 4
//  then    2     terminator kTerminator
// Column descriptor:
//        0    1  type code (ColumnType; Jet 3 has no Numeric)
//        1    2  column number (the null-mask bit)
//        3    2  variable-column index; Access leaves junk in it for fixed
//                columns
//        5    2  unknown: 0 in system tables, the column number (or the
//                number plus one, in one file) in user tables
//        7    2  a constant of the file, the header's (header_page::jet3::
//                kFileConstant): 1 or 0
//        9    2  sort order LCID, on every column whatever its type
//       11    2  code page, on every column whatever its type
//       13    1  flags (kColumn...); kColumnFixed says the value lies in the
//                fixed area, whatever the type: Access's own tables keep
//                some Long and Integer columns as variable ones
//       14    2  fixed-data offset (fixed columns; junk for the rest)
//       16    2  length: Text in characters, Binary 255, Memo/OLE 0, the
//                width of fixed-width types, 1 for Boolean
// Real index definition:
//        0   30  10 key columns as in Jet 4 (order kIndexAscending or 0 for
//                descending; unused slots hold stale orders)
//       30    4  row pointer of the index's usage map
//       34    4  first (root) index page
//       38    1  flags (kIndexUnique, kIndexIgnoreNulls, kIndexRequired; Jet 3
//                never sets kIndexAlways)
// Logical index definition:
//        0    4  index number
//        4    4  number of the real index it uses
//        8    1  related table type
//        9    4  related index number, -1 for none
//       13    4  related table's TDEF page, 0 for none
//       17    1  cascade updates (4 on ordinary indexes, as in Jet 4)
//       18    1  cascade deletes
//       19    1  index type (kIndexType...)
// Every byte decodes as stored, junk included, so a definition Access wrote
// encodes back to its own bytes. Names stay code page 1252 bytes: which text
// they hold is the caller's to convert. The reference files show no deleted
// column, so gaps in column numbers are accepted as in Jet 4 but unverified.
namespace jet3 {
inline constexpr size_t kSignature = 2, kNextPage = 4, kContinuationPayload = 8;
inline constexpr std::array<uint8_t, 2> kPageSignature = {'V', 'C'};
inline constexpr size_t kLength = 8, kRowCount = 12, kNextAutoNumber = 16, kTableType = 20,
                        kMaxColumns = 21, kVariableColumns = 23, kColumnCount = 25,
                        kLogicalIndexCount = 27, kRealIndexCount = 31, kOwnedMap = 35,
                        kFreeMap = 39, kRealIndexEntries = 43;
inline constexpr size_t kRealIndexEntrySize = 8, kColumnSize = 18, kRealIndexSize = 39,
                        kLogicalIndexSize = 20;
inline constexpr size_t kColType = 0, kColNumber = 1, kColVarIndex = 3, kColUnknown = 5,
                        kColFileConstant = 7, kColSortOrder = 9, kColCodePage = 11, kColFlags = 13,
                        kColFixedOffset = 14, kColLength = 16;
inline constexpr size_t kRealColumns = 0, kRealUsageMap = 30, kRealFirstPage = 34, kRealFlags = 38;
inline constexpr size_t kLogicalNumber = 0, kLogicalRealIndex = 4, kLogicalRelatedType = 8,
                        kLogicalRelatedIndex = 9, kLogicalRelatedPage = 13,
                        kLogicalCascadeUpdates = 17, kLogicalCascadeDeletes = 18,
                        kLogicalIndexType = 19;
// What a 1-byte name length can count.
inline constexpr size_t kMaxNameBytes = 0xFF;

struct Column {
  ColumnType type = ColumnType::kText;  // possibly a code IsKnownColumnType rejects
  uint16_t number = 0;
  uint16_t var_index = 0;  // as stored: meaningful for variable columns only
  uint16_t unknown = 0;
  uint16_t file_constant = 1;
  uint16_t sort_order = 0x0409;
  uint16_t code_page = 1252;
  uint8_t flags = 0;
  uint16_t fixed_offset = 0;  // as stored: meaningful for fixed columns only
  uint16_t length = 0;
  std::string name;  // code page 1252 bytes
  friend bool operator==(const Column&, const Column&) = default;
};

// As table_def::IsFixed: the flag says, and a Boolean counts as fixed.
inline bool IsFixed(const Column& column) {
  return column.type == ColumnType::kBoolean || (column.flags & kColumnFixed) != 0;
}

// The real indexes use RealIndex without its Jet 4 fields (entry_reserved,
// leftover, reserved stay zero), the logical ones LogicalIndex without
// reserved, their names code page 1252 bytes.
struct TableDef {
  uint32_t row_count = 0;
  uint32_t next_autonumber = 0;
  uint8_t table_type = kTableTypeUser;
  uint16_t max_columns = 0;
  uint16_t variable_columns = 0;
  std::vector<Column> columns;  // in descriptor order
  RowPointer owned_map;
  RowPointer free_map;
  std::vector<RealIndex> real_indexes;
  std::vector<LogicalIndex> logical_indexes;
  uint32_t logical_index_count = 0;  // as in table_def::TableDef
  uint32_t real_index_count = 0;
  std::vector<LongValueMaps> long_value_maps;
  friend bool operator==(const TableDef&, const TableDef&) = default;
};

// The definition's bytes from offset 0, bytes 0-7 left zero for
// EncodeTableDefPage. Requires: what table_def::EncodeTableDef requires, with
// names of at most kMaxNameBytes.
std::vector<uint8_t> EncodeTableDef(const TableDef& def);
// Decodes a definition joined from its pages. Throws CorruptPage(first_page)
// for a length, count, offset, index or name that does not fit, a
// fixed-width type whose length is not its width, an index key on a column
// the table does not have, or a logical index on a real index past the list.
// A Text length counts characters and may be odd; there are no index
// constants to check.
TableDef DecodeTableDef(std::span<const uint8_t> bytes, uint32_t first_page);
// Pages of kJet3PageSize a definition of `length` bytes takes.
size_t TableDefPageCount(size_t length);
// Writes page `page_idx` with kPageSignature in its header. Requires: page_idx
// < TableDefPageCount.
void EncodeTableDefPage(std::span<const uint8_t> definition, size_t page_idx, uint32_t next_page,
                        Jet3PageSpan page);
// Throws CorruptPage if the page is not a TDEF page or lacks kPageSignature,
// which every Jet 3 TDEF page Access wrote has.
uint32_t DecodeTableDefNextPage(Jet3ConstPageSpan page, uint32_t page_number);
// The bytes a page contributes to the joined definition.
std::span<const uint8_t> TableDefPayload(Jet3ConstPageSpan page, bool first_page);
}  // namespace jet3

// --- Either format -----------------------------------------------------------
// The engine keeps every definition as a Jet 4 TableDef. A Jet 3 one is
// converted on its way in and out: names become code page 1252 bytes there
// (UTF-8 here), a Text column's length counts characters there (UCS-2 bytes
// here), and each column carries the file's sort order and code page.
namespace jet3 {
// Throws InvalidArgument naming the name for one with a character outside
// code page 1252 or longer than kMaxNameBytes, and for a Decimal column,
// which Jet 3 does not have.
TableDef FromJet4(const table_def::TableDef& def);
table_def::TableDef ToJet4(const TableDef& def);
}  // namespace jet3

// The functions above for a definition of a file of `version`, its pages
// held in a Page (page.h). Encoding a Jet 3 definition throws as FromJet4.
std::vector<uint8_t> EncodeTableDef(Version version, const TableDef& def);
TableDef DecodeTableDef(Version version, std::span<const uint8_t> bytes, uint32_t first_page);
size_t TableDefPageCount(Version version, size_t length);
void EncodeTableDefPage(Version version, std::span<const uint8_t> definition, size_t page_idx,
                        uint32_t next_page, PageSpan page);
uint32_t DecodeTableDefNextPage(Version version, ConstPageSpan page, uint32_t page_number);
std::span<const uint8_t> TableDefPayload(Version version, ConstPageSpan page, bool first_page);
uint32_t DecodeTableDefLength(Version version, ConstPageSpan first_page);
void EncodeRowCount(Version version, uint32_t row_count, PageSpan first_page);
void EncodeIndexEntryCount(Version version, size_t real_idx, uint32_t count, PageSpan first_page);

}  // namespace varnoq::jet::format::table_def
