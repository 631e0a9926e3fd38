// New table definitions from fields, and fields from columns.
#include "engine/jet/tables/table_schema.h"

#include <string>
#include <unordered_set>

#include "engine/common/case_fold.h"
#include "engine/common/error.h"
#include "engine/jet/format/data_page.h"
#include "engine/jet/format/row.h"
#include "engine/jet/tables/names.h"

namespace varnoq::jet::tables {
namespace {

using format::ColumnType;
namespace table_def = format::table_def;

ColumnType ColumnTypeOf(FieldType type) {
  switch (type) {
    case FieldType::kBoolean:
      return ColumnType::kBoolean;
    case FieldType::kByte:
      return ColumnType::kByte;
    case FieldType::kInteger:
      return ColumnType::kInteger;
    case FieldType::kLong:
      return ColumnType::kLong;
    case FieldType::kCurrency:
      return ColumnType::kCurrency;
    case FieldType::kSingle:
      return ColumnType::kSingle;
    case FieldType::kDouble:
      return ColumnType::kDouble;
    case FieldType::kDateTime:
      return ColumnType::kDateTime;
    case FieldType::kBinary:
      return ColumnType::kBinary;
    case FieldType::kText:
      return ColumnType::kText;
    case FieldType::kLongBinary:
      return ColumnType::kOle;
    case FieldType::kMemo:
      return ColumnType::kMemo;
    case FieldType::kGuid:
      return ColumnType::kGuid;
    case FieldType::kDecimal:
      return ColumnType::kNumeric;
  }
  return ColumnType::kText;
}

int32_t SizeOrDefault(const FieldDef& field, int32_t largest) {
  if (field.size == 0) return largest;
  if (field.size < 0 || field.size > largest)
    throw InvalidArgument("size " + std::to_string(field.size) + " of field " + Quoted(field.name) +
                          " (a " + std::string(FieldTypeName(field.type)) + " field holds 1 to " +
                          std::to_string(largest) + ")");
  return field.size;
}

}  // namespace

FieldType FieldTypeOf(ColumnType type) {
  switch (type) {
    case ColumnType::kBoolean:
      return FieldType::kBoolean;
    case ColumnType::kByte:
      return FieldType::kByte;
    case ColumnType::kInteger:
      return FieldType::kInteger;
    case ColumnType::kLong:
      return FieldType::kLong;
    case ColumnType::kCurrency:
      return FieldType::kCurrency;
    case ColumnType::kSingle:
      return FieldType::kSingle;
    case ColumnType::kDouble:
      return FieldType::kDouble;
    case ColumnType::kDateTime:
      return FieldType::kDateTime;
    case ColumnType::kBinary:
      return FieldType::kBinary;
    case ColumnType::kText:
      return FieldType::kText;
    case ColumnType::kOle:
      return FieldType::kLongBinary;
    case ColumnType::kMemo:
      return FieldType::kMemo;
    case ColumnType::kGuid:
      return FieldType::kGuid;
    case ColumnType::kNumeric:
      return FieldType::kDecimal;
  }
  return FieldType::kText;
}

table_def::TableDef DefineTable(std::string_view table, const std::vector<FieldDef>& fields,
                                uint16_t sort_order) {
  if (fields.empty()) throw NoFields(table);
  if (fields.size() > table_def::kMaxColumnCount) throw TooManyFields(table, fields.size());
  table_def::TableDef def;
  def.table_type = table_def::kTableTypeUser;
  def.max_columns = static_cast<uint16_t>(fields.size());
  uint16_t fixed_offset = 0;
  uint16_t var_index = 0;
  std::unordered_set<std::string> names;  // case-folded
  for (size_t field_idx = 0; field_idx < fields.size(); ++field_idx) {
    const FieldDef& field = fields[field_idx];
    CheckName(field.name);
    if (!names.insert(CaseFold(field.name)).second) throw DuplicateField(table, field.name);
    if (!IsKnownFieldType(static_cast<int32_t>(field.type)))
      throw InvalidFieldType(field.name, static_cast<int32_t>(field.type));

    table_def::Column column;
    column.type = ColumnTypeOf(field.type);
    column.number = static_cast<uint16_t>(field_idx);
    column.name = field.name;
    const bool fixed = format::IsFixedColumnType(column.type);
    column.flags =
        fixed ? table_def::kColumnFixed | table_def::kColumnUpdatable : table_def::kColumnUpdatable;
    switch (field.type) {
      case FieldType::kText:
        column.length = static_cast<uint16_t>(2 * SizeOrDefault(field, kMaxTextSize));
        break;
      case FieldType::kBinary:
        column.length = static_cast<uint16_t>(SizeOrDefault(field, kMaxBinarySize));
        break;
      case FieldType::kBoolean:
        column.length = 1;  // as Access writes it; the value has no bytes
        break;
      case FieldType::kDecimal:
        column.precision = field.precision == 0 ? kDefaultDecimalPrecision : field.precision;
        column.scale = field.scale;
        if (column.precision > kMaxDecimalPrecision || column.scale > column.precision)
          throw InvalidArgument("precision " + std::to_string(field.precision) + " and scale " +
                                std::to_string(field.scale) + " of field " + Quoted(field.name) +
                                " (precision 1 to 28, scale up to the precision)");
        column.length = format::FixedColumnLength(column.type);
        break;
      default:
        column.length = format::FixedColumnLength(column.type);
        break;
    }
    if (column.type == ColumnType::kText || column.type == ColumnType::kMemo) {
      column.sort_order = sort_order;
      column.extra_flags = table_def::kColumnCompressedUnicode;
    }
    if (fixed && column.type != ColumnType::kBoolean) {
      column.fixed_offset = fixed_offset;
      fixed_offset = static_cast<uint16_t>(fixed_offset + column.length);
    } else if (!fixed) {
      column.var_index = var_index++;
    }
    def.columns.push_back(std::move(column));
  }
  def.variable_columns = var_index;
  // The smallest row: every variable value null.
  const format::row::Layout layout = format::row::MakeLayout(def, 0);
  const size_t smallest = format::row::BaseRowSize(layout);
  if (smallest > format::data_page::kMaxRowSize)
    throw RecordTooLarge(table, smallest, format::data_page::kMaxRowSize);
  return def;
}

FieldDef FieldOf(const table_def::Column& column) {
  FieldDef field;
  field.name = column.name;
  field.type = FieldTypeOf(column.type);
  switch (column.type) {
    case ColumnType::kText:
      field.size = column.length / 2;
      break;
    case ColumnType::kBinary:
      field.size = column.length;
      break;
    default:
      field.size = DefaultFieldSize(field.type);
      break;
  }
  if (column.type == ColumnType::kNumeric) {
    field.precision = column.precision;
    field.scale = column.scale;
  }
  return field;
}

}  // namespace varnoq::jet::tables
