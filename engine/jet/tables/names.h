// The one check of table and field names, as Jet checks them: 1 to 64
// characters (UTF-16 units), none of . ! ` [ ], no leading blank, no control
// characters. Whether a name is already taken is the caller's question,
// answered with EqualsNoCase.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/jet/format/page.h"

namespace varnoq::jet::tables {

inline constexpr size_t kMaxNameUnits = 64;

// Throws Error 3125 naming `name` and what is wrong with it. A Jet 3 file
// keeps names in code page 1252, so there a name must also be one of its
// characters only.
void CheckName(std::string_view name, format::Version version = format::Version::kJet4);

}  // namespace varnoq::jet::tables
