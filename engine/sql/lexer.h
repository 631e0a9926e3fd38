// The tokens of a statement. Names are either bracketed ("[any text]", which
// may hold blanks, dots and slashes but neither bracket) or plain words of letters,
// digits and '_' (any non-ASCII character counts as a letter). Blanks, tabs
// and line breaks may stand between any two tokens.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace varnoq::sql {

enum class TokenKind {
  kWord,       // a keyword or a plain name
  kBracketed,  // a name in brackets; text is what stands between them
  kStar,
  kDot,
  kSemicolon,
  kOther,  // any other character, which no statement has
  kEnd,    // after the last token
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string_view text;  // a view of the statement
  size_t offset = 0;      // byte offset in the statement
};

// Every token of `sql`, ending with one kEnd. Views point into `sql`. Throws
// Error 3126 for a "[" that is never closed, or meets another "[" first.
std::vector<Token> Lex(std::string_view sql);

}  // namespace varnoq::sql
