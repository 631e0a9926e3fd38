// Jet's rules for object names.
#include "engine/jet/tables/names.h"

#include <string>

#include "engine/common/codepage.h"
#include "engine/common/error.h"
#include "engine/common/utf.h"

namespace varnoq::jet::tables {

// Refuses a name by the first rule it breaks, throwing InvalidName with that reason, and returns
// silently when all hold. Text is proved valid UTF-8 before its units are counted and its bytes
// scanned, and the Jet 3 character set is tested last.
void CheckName(std::string_view name, format::Version version) {
  if (name.empty()) throw InvalidName(name, "a name needs at least one character");
  if (!IsValidUtf8(name)) throw InvalidName(name, "it is not valid text");
  // Counts UTF-16 units, not code points: 33 characters beyond U+FFFF make 66 units and are
  // refused.
  const size_t units = Utf16Length(name);
  if (units > kMaxNameUnits)
    throw InvalidName(name, "it has " + std::to_string(units) + " characters, at most " +
                                std::to_string(kMaxNameUnits) + " are allowed");
  if (name.front() == ' ') throw InvalidName(name, "it begins with a blank");
  // Going byte by byte is enough: valid UTF-8 has no byte below 0x80 inside a multi-byte
  // character, so a '.' or DEL found here is that character itself.
  for (size_t at = 0; at < name.size(); ++at) {
    const char c = name[at];
    const auto byte = static_cast<unsigned char>(c);
    // C0 and DEL, and C1 (U+0080-U+009F, 0xC2 then 0x80-0x9F in UTF-8),
    // which a code-page file's bytes 0x81 or 0x8D become.
    const bool c1 = byte == 0xC2 && at + 1 < name.size() &&
                    static_cast<unsigned char>(name[at + 1]) >= 0x80 &&
                    static_cast<unsigned char>(name[at + 1]) <= 0x9F;
    if (byte < 0x20 || byte == 0x7F || c1) throw InvalidName(name, "it holds a control character");
    if (c == '.' || c == '!' || c == '`' || c == '[' || c == ']')
      throw InvalidName(name, "it holds the character " + Quoted(std::string_view(&c, 1)));
  }
  if (version == format::Version::kJet3)
    if (const std::optional<char32_t> outside = FirstOutsideCp1252(name))
      throw InvalidName(name, "it holds " + CodePointName(*outside) +
                                  ", a character a Jet 3 file cannot store: its names are code "
                                  "page 1252");
}

}  // namespace varnoq::jet::tables
