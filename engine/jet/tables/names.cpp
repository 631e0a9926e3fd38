// Jet's rules for object names.
#include "engine/jet/tables/names.h"

#include <string>

#include "engine/common/error.h"
#include "engine/common/utf.h"

namespace varnoq::jet::tables {

void CheckName(std::string_view name) {
  if (name.empty()) throw InvalidName(name, "a name needs at least one character");
  if (!IsValidUtf8(name)) throw InvalidName(name, "it is not valid text");
  const size_t units = Utf16Length(name);
  if (units > kMaxNameUnits)
    throw InvalidName(name, "it has " + std::to_string(units) + " characters, at most " +
                                std::to_string(kMaxNameUnits) + " are allowed");
  if (name.front() == ' ') throw InvalidName(name, "it begins with a blank");
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) throw InvalidName(name, "it holds a control character");
    if (c == '.' || c == '!' || c == '`' || c == '[' || c == ']')
      throw InvalidName(name, "it holds the character " + Quoted(std::string_view(&c, 1)));
  }
}

}  // namespace varnoq::jet::tables
