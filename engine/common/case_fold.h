// The one case-insensitive comparison of the engine. Table names, field names,
// schema.ini sections and catalog look-ups all compare through it, so two names
// the text driver sees as equal are equal to the Jet side too. It folds by
// fixed tables (never the machine's locale): the letters of Latin (with its
// extensions and full-width forms), Greek, Cyrillic, Armenian, Georgian and a
// few symbol letters fold to lower case, one code point to one.
#pragma once

#include <string>
#include <string_view>

namespace varnoq {

// The folded form of one code point.
char32_t FoldCodePoint(char32_t cp);
// The folded form of UTF-8 text.
std::string CaseFold(std::string_view utf8);
// Compares folded forms; <0, 0, >0.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace varnoq
