// How a field type is shown.
#include "engine/common/field_type.h"

namespace varnoq {

std::string FieldTypeText(FieldType type, int32_t size, uint8_t precision, uint8_t scale) {
  std::string text(FieldTypeName(type));
  const FieldTypeFacts* facts = FindFieldType(static_cast<int32_t>(type));
  // A code with no row ends here as plain "Unknown", whatever its size.
  if (facts == nullptr) return text;
  // The row decides, not the argument: Long passed size 4 has max_size 0 and stays "Long".
  if (facts->max_size != 0) text += "(" + std::to_string(size) + ")";
  if (facts->scaled) text += "(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
  return text;
}

}  // namespace varnoq
