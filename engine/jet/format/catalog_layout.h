// The system tables every Jet 4 database holds, laid out as the Jet engine
// lays them out (column numbers, fixed offsets, variable indexes, lengths and
// flags as in a file Jet made), and the numbers the catalog stores in
// MSysObjects: object types, container ids and flags.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/jet/format/column_type.h"
#include "engine/jet/format/table_def.h"

namespace varnoq::jet::format::catalog_layout {

// MSysObjects.Type (readers mask it with kObjectTypeMask).
inline constexpr int16_t kObjectTable = 1, kObjectDatabase = 2, kObjectContainer = 3,
                         kObjectOdbcLink = 4, kObjectQuery = 5, kObjectLink = 6;
inline constexpr int16_t kObjectTypeMask = 0x7F;
// MSysObjects.Id and ParentId of the fixed objects. A local table's Id is
// the page of its definition (readers mask it with kIdPageMask); objects
// without a definition get synthetic ids counting up from kFirstSyntheticId.
inline constexpr int32_t kRootParentId = 0x0F000000;
inline constexpr int32_t kTablesContainerId = 0x0F000001;
inline constexpr int32_t kDatabasesContainerId = 0x0F000002;
inline constexpr int32_t kRelationshipsContainerId = 0x0F000003;
inline constexpr int32_t kDatabaseObjectId = 0x10000000;
inline constexpr int32_t kFirstSyntheticId = static_cast<int32_t>(0x80000000u);
inline constexpr uint32_t kIdPageMask = 0x00FFFFFF;
// MSysObjects.Flags: readers take either bit of kFlagsSystemMask as "system".
inline constexpr uint32_t kFlagSystem = 0x80000000u;
inline constexpr uint32_t kFlagsSystemMask = 0x80000002u;

// One column of a system table; its column number is its position. Jet
// leaves stale bytes in the fixed-offset field of a variable column (and
// counts the variable columns before a fixed one in its variable-index
// field); fixed_offset holds them, so the definitions are Jet's own.
struct SystemColumn {
  std::string_view name;
  ColumnType type;
  uint16_t length;
  uint8_t flags;
  uint16_t fixed_offset;  // fixed columns; stale bytes for variable ones
  uint16_t var_index;     // variable columns
};

inline constexpr uint8_t kSysFixed =
    table_def::kColumnSystemTable | table_def::kColumnUpdatable | table_def::kColumnFixed;  // 0x13
inline constexpr uint8_t kSysVariable =
    table_def::kColumnSystemTable | table_def::kColumnUpdatable;  // 0x12
// Jet marks its SID columns with 0x20 as well; what it means is not known.
inline constexpr uint8_t kSysSid = 0x20 | kSysVariable;  // 0x32
inline constexpr uint16_t kSysTextLength = 510;
inline constexpr uint16_t kSysBinaryLength = 510;

// MSysObjects column numbers, used by name in the catalog code.
enum class ObjectsColumn : uint16_t {
  kId = 0,
  kParentId,
  kName,
  kType,
  kDateCreate,
  kDateUpdate,
  kOwner,
  kFlags,
  kDatabase,
  kConnect,
  kForeignName,
  kRmtInfoShort,
  kRmtInfoLong,
  kLv,
  kLvProp,
  kLvModule,
  kLvExtra,
};
inline constexpr size_t kObjectsColumnCount = 17;

inline constexpr std::array<SystemColumn, kObjectsColumnCount> kObjectsColumns = {{
    {"Id", ColumnType::kLong, 4, kSysFixed, 0, 0},
    {"ParentId", ColumnType::kLong, 4, kSysFixed, 4, 0},
    {"Name", ColumnType::kText, kSysTextLength, kSysVariable, 24832, 0},
    {"Type", ColumnType::kInteger, 2, kSysFixed, 8, 0},
    {"DateCreate", ColumnType::kDateTime, 8, kSysFixed, 10, 0},
    {"DateUpdate", ColumnType::kDateTime, 8, kSysFixed, 18, 0},
    {"Owner", ColumnType::kBinary, kSysBinaryLength, kSysSid, 59284, 1},
    {"Flags", ColumnType::kLong, 4, kSysFixed, 26, 0},
    {"Database", ColumnType::kMemo, 0, kSysVariable, 3184, 2},
    {"Connect", ColumnType::kMemo, 0, kSysVariable, 0, 3},
    {"ForeignName", ColumnType::kText, kSysTextLength, kSysVariable, 39943, 4},
    {"RmtInfoShort", ColumnType::kBinary, kSysBinaryLength, kSysVariable, 6558, 5},
    {"RmtInfoLong", ColumnType::kOle, 0, kSysVariable, 12188, 6},
    {"Lv", ColumnType::kOle, 0, kSysVariable, 36573, 7},
    {"LvProp", ColumnType::kOle, 0, kSysVariable, 1036, 8},
    {"LvModule", ColumnType::kOle, 0, kSysVariable, 0, 9},
    {"LvExtra", ColumnType::kOle, 0, kSysVariable, 65535, 10},
}};

inline constexpr std::array<SystemColumn, 4> kAcesColumns = {{
    {"ObjectId", ColumnType::kLong, 4, kSysFixed, 0, 0},
    {"SID", ColumnType::kBinary, kSysBinaryLength, kSysSid, 23552, 0},
    {"ACM", ColumnType::kLong, 4, kSysFixed, 4, 0},
    {"FInheritable", ColumnType::kBoolean, 1, kSysFixed, 0, 0},
}};

inline constexpr std::array<SystemColumn, 8> kQueriesColumns = {{
    {"ObjectId", ColumnType::kLong, 4, kSysFixed, 0, 0},
    {"Attribute", ColumnType::kByte, 1, kSysFixed, 4, 0},
    {"Order", ColumnType::kBinary, kSysBinaryLength, kSysVariable, 3376, 0},
    {"Name1", ColumnType::kText, kSysTextLength, kSysVariable, 16642, 1},
    {"Name2", ColumnType::kText, kSysTextLength, kSysVariable, 64577, 2},
    {"Expression", ColumnType::kMemo, 0, kSysVariable, 10564, 3},
    {"Flag", ColumnType::kInteger, 2, kSysFixed, 5, 0},
    {"LvExtra", ColumnType::kLong, 4, kSysFixed, 7, 0},
}};

inline constexpr std::array<SystemColumn, 8> kRelationshipsColumns = {{
    {"szRelationship", ColumnType::kText, kSysTextLength, kSysVariable, 28674, 0},
    {"grbit", ColumnType::kLong, 4, kSysFixed, 0, 0},
    {"ccolumn", ColumnType::kLong, 4, kSysFixed, 4, 0},
    {"icolumn", ColumnType::kLong, 4, kSysFixed, 8, 0},
    {"szObject", ColumnType::kText, kSysTextLength, kSysVariable, 0, 1},
    {"szColumn", ColumnType::kText, kSysTextLength, kSysVariable, 0, 2},
    {"szReferencedObject", ColumnType::kText, kSysTextLength, kSysVariable, 597, 3},
    {"szReferencedColumn", ColumnType::kText, kSysTextLength, kSysVariable, 0, 4},
}};

// One index of a system table, as Jet defines it: a real index and the
// logical index of the same name on it. Real indexes are stored in the order
// of their logical numbers, logical ones in the order of their names.
// Jet leaves stale bytes in a new definition (the order byte of each unused
// key slot, the four bytes before the flags); we write the same ones, so that
// the definitions of a new file are Jet's own, byte for byte.
struct SystemIndex {
  std::string_view name;
  std::array<uint16_t, 3> key_columns;  // column numbers, kNoIndexColumn after the last
  uint8_t flags;                        // table_def::kIndex...
  uint8_t index_type;                   // table_def::kIndexType...
  std::array<uint8_t, table_def::kIndexColumnSlots> stale_orders;  // the unused slots'
  std::array<uint8_t, 4> leftover;
};

inline constexpr uint16_t kNoKey = table_def::kNoIndexColumn;
// The cascade-update and cascade-delete bytes of every logical index Jet
// made that we have seen.
inline constexpr uint8_t kIndexCascadeBytes = 0x04;
inline constexpr uint8_t kUniqueIndex = table_def::kIndexAlways | table_def::kIndexUnique;
inline constexpr uint8_t kRequiredIndex = table_def::kIndexAlways | table_def::kIndexRequired;
inline constexpr uint8_t kIgnoreNullsIndex = table_def::kIndexAlways | table_def::kIndexIgnoreNulls;

inline constexpr std::array<SystemIndex, 2> kObjectsIndexes = {{
    {"ParentIdName",
     {1, 2, kNoKey},
     kUniqueIndex,
     table_def::kIndexTypeOther,
     {0, 0, 0x00, 0x00, 0x00, 0x08, 0x2E, 0xC4, 0x1E, 0x96},
     {0xDA, 0xE3, 0x80, 0x01}},
    {"Id",
     {0, kNoKey, kNoKey},
     kUniqueIndex,
     table_def::kIndexTypePrimaryKey,
     {0, 0x26, 0xAD, 0x15, 0x4A, 0xCB, 0x06, 0xD5, 0x22, 0xFF},
     {0xA1, 0x43, 0x22, 0x24}},
}};
inline constexpr std::array<SystemIndex, 1> kAcesIndexes = {{
    {"ObjectId",
     {0, kNoKey, kNoKey},
     kRequiredIndex,
     table_def::kIndexTypeOther,
     {0, 0x72, 0x00, 0x67, 0x00, 0x64, 0x00, 0x6F, 0x00, 0x6D},
     {0x00, 0x5C, 0x00, 0x00}},
}};
inline constexpr std::array<SystemIndex, 1> kQueriesIndexes = {{
    {"ObjectIdAttribute",
     {0, 1, 2},
     kUniqueIndex,
     table_def::kIndexTypePrimaryKey,
     {0, 0, 0, 0x40, 0x08, 0x2E, 0x41, 0x41, 0x03, 0xFC},
     {0x01, 0x81, 0x89, 0xFC}},
}};
inline constexpr std::array<uint8_t, table_def::kIndexColumnSlots> kRelationshipsStaleOrders = {
    0, 0x0A, 0x42, 0x70, 0x02, 0x0A, 0x42, 0x70, 0x02, 0x0A};
inline constexpr std::array<SystemIndex, 3> kRelationshipsIndexes = {{
    {"szRelationship",
     {0, kNoKey, kNoKey},
     kIgnoreNullsIndex,
     table_def::kIndexTypeOther,
     kRelationshipsStaleOrders,
     {0x02, 0x70, 0x42, 0x0A}},
    {"szObject",
     {4, kNoKey, kNoKey},
     kIgnoreNullsIndex,
     table_def::kIndexTypeOther,
     {0, 0x0A, 0x42, 0x44, 0x00, 0x65, 0x00, 0x64, 0x00, 0x65},
     {0x02, 0x70, 0x42, 0x0A}},
    {"szReferencedObject",
     {6, kNoKey, kNoKey},
     kIgnoreNullsIndex,
     table_def::kIndexTypeOther,
     kRelationshipsStaleOrders,
     {0x02, 0x70, 0x42, 0x0A}},
}};

struct SystemTable {
  std::string_view name;
  uint32_t table_def_page;
  std::span<const SystemColumn> columns;
  std::span<const SystemIndex> indexes;
  // Stale bytes Jet leaves in the definition's header (table_def's
  // header_leftover).
  std::array<uint8_t, 15> header_leftover;
};

// In catalog order; the definition pages are the ones Jet gives them. Jet
// lays a new file out table by table: the definition pages 2-5, then for
// each table its usage-map page followed by one root page per index, then
// the data pages of MSysObjects and MSysACEs.
inline constexpr std::array<SystemTable, 4> kSystemTables = {{
    {"MSysObjects",
     kCatalogTableDefPage,
     kObjectsColumns,
     kObjectsIndexes,
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x13, 0, 0, 0, 0x5B, 0x43}},
    {"MSysACEs", 3, kAcesColumns, kAcesIndexes, {0, 0, 0, 0, 0, 0, 0, 0x1C, 0, 0, 0, 0, 0, 0, 0}},
    {"MSysQueries",
     4,
     kQueriesColumns,
     kQueriesIndexes,
     {0, 0, 0, 0, 0, 0, 0, 0x54, 0x00, 0x65, 0x00, 0x6D, 0x00, 0x70, 0x00}},
    {"MSysRelationships",
     5,
     kRelationshipsColumns,
     kRelationshipsIndexes,
     {0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
}};

// Owners and permissions. Owner (MSysObjects) and SID (MSysACEs) hold
// security ids; ACM is a mask of rights and FInheritable says whether
// objects made in a container get the entry. The values are the ones Jet's
// own CreateDatabase writes into a new file; what each SID stands for is
// not documented, and the names below say only how Jet uses them.
using Sid = std::array<uint8_t, 2>;
inline constexpr Sid kSidSystemOwner = {0x06, 0xEA};    // owns the containers and system tables
inline constexpr Sid kSidDatabaseOwner = {0x07, 0xE8};  // owns MSysDb, and what users make
inline constexpr Sid kSidCreator = {0x06, 0xED};        // stands for whoever makes an object
inline constexpr Sid kSidFullRights = {0x06, 0xE8};     // full rights on new tables

struct BaseAce {
  int32_t object_id;
  Sid sid;
  int32_t acm;
  bool inheritable;
};
// The permissions of a new file, in the order Jet writes them.
inline constexpr std::array<BaseAce, 16> kBaseAces = {{
    {2, kSidDatabaseOwner, 393216, false},
    {3, kSidDatabaseOwner, 393216, false},
    {4, kSidDatabaseOwner, 393216, false},
    {5, kSidDatabaseOwner, 917504, false},
    {kTablesContainerId, kSidCreator, 983294, true},
    {kTablesContainerId, kSidDatabaseOwner, 393217, false},
    {kRelationshipsContainerId, kSidCreator, 983294, true},
    {kRelationshipsContainerId, kSidDatabaseOwner, 393217, false},
    {kDatabasesContainerId, kSidDatabaseOwner, 393216, false},
    {kDatabaseObjectId, kSidDatabaseOwner, 393230, false},
    {kDatabaseObjectId, kSidFullRights, 14, false},
    {4, kSidFullRights, 20, false},
    {5, kSidFullRights, 20, false},
    {2, kSidFullRights, 20, false},
    {kTablesContainerId, kSidFullRights, 1048319, true},
    {kRelationshipsContainerId, kSidFullRights, 1048575, true},
}};

// The containers and the database object every catalog starts with, before
// the rows of the system tables.
struct BaseObject {
  std::string_view name;
  int32_t id;
  int32_t parent_id;
  int16_t type;
  Sid owner;
};
inline constexpr std::array<BaseObject, 4> kBaseObjects = {{
    {"Tables", kTablesContainerId, kRootParentId, kObjectContainer, kSidSystemOwner},
    {"Databases", kDatabasesContainerId, kRootParentId, kObjectContainer, kSidSystemOwner},
    {"Relationships", kRelationshipsContainerId, kRootParentId, kObjectContainer, kSidSystemOwner},
    {"MSysDb", kDatabaseObjectId, kDatabasesContainerId, kObjectDatabase, kSidDatabaseOwner},
}};
// The system tables are owned by kSidSystemOwner too.

// A Jet 3 file holds the same system tables with the same columns, but for
// three differences Access 97's files show: descriptors in column-number
// order, Binary columns of kJet3SysBinaryLength bytes, and no LvExtra in
// MSysQueries (its last column). Its built-in security ids are others,
// one for each of the Jet 4 ones above.
inline constexpr uint16_t kJet3SysBinaryLength = 255;
inline constexpr size_t kJet3QueriesColumnCount = 7;
inline constexpr Sid Jet3Sid(Sid sid) {
  if (sid == kSidSystemOwner) return {0x02, 0x03};
  if (sid == kSidDatabaseOwner) return {0x03, 0x01};
  if (sid == kSidCreator) return {0x02, 0x04};
  return {0x02, 0x01};  // kSidFullRights
}

}  // namespace varnoq::jet::format::catalog_layout
