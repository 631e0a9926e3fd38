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

// A size of 0 means the caller gave none and yields `largest`; any other value must lie in 1 to
// `largest`, counted in the field's own units rather than in bytes.
int32_t SizeOrDefault(const FieldDef& field, int32_t largest) {
  if (field.size == 0) return largest;
  if (field.size < 0 || field.size > largest)
    throw InvalidArgument("size " + std::to_string(field.size) + " of field " + Quoted(field.name) +
                          " (a " + std::string(FieldTypeName(field.type)) + " field holds 1 to " +
                          std::to_string(largest) + ")");
  return field.size;
}

}  // namespace

// One pass over the fields checks each and places its column, so the first bad field in order
// decides which error is thrown. The map pointers stay unset until CreateTableState fills them in.
table_def::TableDef DefineTable(std::string_view table, const std::vector<FieldDef>& fields,
                                uint16_t sort_order, format::Version version) {
  if (fields.empty()) throw NoFields(table);
  // Checked before the loop, so the narrowing of the count and of each index to 16 bits loses
  // nothing.
  if (fields.size() > kMaxFields) throw TooManyFields(table, fields.size());
  table_def::TableDef def;
  def.table_type = table_def::kTableTypeUser;
  def.max_columns = static_cast<uint16_t>(fields.size());
  uint16_t fixed_offset = 0;
  uint16_t var_index = 0;
  std::unordered_set<std::string> names;  // case-folded
  for (size_t field_idx = 0; field_idx < fields.size(); ++field_idx) {
    const FieldDef& field = fields[field_idx];
    CheckName(field.name, version);
    // The set holds folded names, so "Id" and "ID" collide, while the column keeps the spelling it
    // was given.
    if (!names.insert(CaseFold(field.name)).second) throw DuplicateField(table, field.name);
    // Comes before the fact lookups below, which therefore see only known types.
    if (!IsKnownFieldType(static_cast<int32_t>(field.type)) ||
        (version == format::Version::kJet3 && field.type == FieldType::kDecimal))
      throw InvalidFieldType(field.name, static_cast<int32_t>(field.type));

    const FieldTypeFacts& field_facts = FactsOf(field.type);
    const format::ColumnTypeFacts& facts = format::ColumnFactsFor(field.type);
    table_def::Column column;
    column.type = facts.type;
    // Numbers run from 0 in field order without gaps; DeriveFromDef finds a layout column's
    // definition by this number.
    column.number = static_cast<uint16_t>(field_idx);
    column.name = field.name;
    const bool fixed = facts.fixed;
    column.flags =
        fixed ? table_def::kColumnFixed | table_def::kColumnUpdatable : table_def::kColumnUpdatable;
    // The stored length is in bytes: a size of 10 with a unit of 2 gives 20, which FieldOf divides
    // back to 10.
    if (field_facts.max_size != 0) {
      column.length =
          static_cast<uint16_t>(facts.size_unit * SizeOrDefault(field, field_facts.max_size));
    } else if (column.type == ColumnType::kBoolean) {
      column.length = 1;  // as Access writes it; the value has no bytes
    } else {
      column.length = format::FixedColumnLength(column.type);
    }
    // A precision of 0 selects the default, and the scale is then checked against that default.
    if (field_facts.scaled) {
      column.precision = field.precision == 0 ? kDefaultDecimalPrecision : field.precision;
      column.scale = field.scale;
      if (column.precision > kMaxDecimalPrecision || column.scale > column.precision)
        throw InvalidArgument("precision " + std::to_string(field.precision) + " and scale " +
                              std::to_string(field.scale) + " of field " + Quoted(field.name) +
                              " (precision 1 to " + std::to_string(kMaxDecimalPrecision) +
                              ", scale up to the precision)");
    }
    // DeriveFromDef later reads the compression flag into TableField::compressed.
    if (facts.text) {
      column.sort_order = sort_order;
      // Jet 3 text is code page 1252 bytes, never compressed.
      if (version == format::Version::kJet4)
        column.extra_flags = table_def::kColumnCompressedUnicode;
    }
    // Fixed values are packed in field order: lengths 4, 8 and 2 get offsets 0, 4 and 12. A
    // Boolean between them moves nothing, despite its length of 1.
    if (fixed && column.type != ColumnType::kBoolean) {
      column.fixed_offset = fixed_offset;
      fixed_offset = static_cast<uint16_t>(fixed_offset + column.length);
    } else if (!fixed) {
      // Counts variable columns alone: for variable, fixed, variable the indexes are 0, none and
      // 1.
      column.var_index = var_index++;
    }
    def.columns.push_back(std::move(column));
  }
  def.variable_columns = var_index;
  // The smallest row: every variable value null.
  const format::row::Layout layout = format::row::MakeLayout(def, 0);
  // Passing this shows only that the all-null row fits; variable values add to it.
  const size_t smallest = format::row::RowSize(version, layout, 0);
  if (smallest > format::data_page::MaxRowSize(version))
    throw RecordTooLarge(table, smallest, format::data_page::MaxRowSize(version));
  return def;
}

// LoadTableState refuses unknown column types before DeriveFromDef calls this, which keeps the
// precondition.
FieldDef FieldOf(const table_def::Column& column) {
  FieldDef field;
  field.name = column.name;
  // Text and Binary count their length in units of their size; other
  // types have the size of their kind.
  const format::ColumnTypeFacts* facts = format::FindColumnType(column.type);
  field.type = format::FieldTypeOf(column.type);
  field.size = facts != nullptr && facts->size_unit != 0 ? column.length / facts->size_unit
                                                         : DefaultFieldSize(field.type);
  // For other types the column's precision and scale are ignored and the field keeps FieldDef's
  // defaults.
  if (FactsOf(field.type).scaled) {
    field.precision = column.precision;
    field.scale = column.scale;
  }
  return field;
}

}  // namespace varnoq::jet::tables
