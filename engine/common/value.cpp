// Names and default sizes of the field types.
#include "engine/common/value.h"

namespace varnoq {

// Maps field types to display names and default sizes, and tells which raw integers are type codes
// at all. The three switches share no table, so a new type needs a case in each.
// TableDef::CreateField runs the raw check before it casts an integer to FieldType.
std::string_view FieldTypeName(FieldType type) {
  switch (type) {
    case FieldType::kBoolean:
      return "Boolean";
    case FieldType::kByte:
      return "Byte";
    case FieldType::kInteger:
      return "Integer";
    case FieldType::kLong:
      return "Long";
    case FieldType::kCurrency:
      return "Currency";
    case FieldType::kSingle:
      return "Single";
    case FieldType::kDouble:
      return "Double";
    case FieldType::kDateTime:
      return "Date/Time";
    case FieldType::kBinary:
      return "Binary";
    case FieldType::kText:
      return "Text";
    case FieldType::kLongBinary:
      return "OLE Object";
    case FieldType::kMemo:
      return "Memo";
    case FieldType::kGuid:
      return "GUID";
    case FieldType::kDecimal:
      return "Decimal";
  }
  // Reached by a value cast to FieldType that matches no case; like the names above it is a
  // literal, so the view stays valid.
  return "Unknown";
}

// 13, 14 and 16 to 19 are gaps, so a bounds test from 1 to 20 would not do.
bool IsKnownFieldType(int32_t code) {
  switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 15:
    case 20:
      return true;
    default:
      return false;
  }
}

int32_t DefaultFieldSize(FieldType type) {
  switch (type) {
    case FieldType::kBoolean:
      return 1;
    case FieldType::kByte:
      return 1;
    case FieldType::kInteger:
      return 2;
    case FieldType::kLong:
      return 4;
    case FieldType::kCurrency:
      return 8;
    case FieldType::kSingle:
      return 4;
    case FieldType::kDouble:
      return 8;
    case FieldType::kDateTime:
      return 8;
    case FieldType::kBinary:
      return 255;
    case FieldType::kText:
      return 255;
    case FieldType::kLongBinary:
      return 0;
    case FieldType::kMemo:
      return 0;
    case FieldType::kGuid:
      return 16;
    case FieldType::kDecimal:
      return 17;
  }
  // An unmatched type gives the same 0 as Memo and OLE Object.
  return 0;
}

}  // namespace varnoq
