// Splitting a statement into tokens.
#include "engine/sql/lexer.h"

#include "engine/common/error.h"
#include "engine/common/utf.h"

namespace varnoq::sql {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Each byte of a non-ASCII UTF-8 character is 0x80 or above, so such a character stays whole
// inside one word. The cast is needed because a signed char would never compare as 0x80 or more.
bool IsWordChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         byte >= 0x80;
}

}  // namespace

std::vector<Token> Lex(std::string_view sql) {
  std::vector<Token> tokens;
  size_t pos = 0;
  while (pos < sql.size()) {
    const char c = sql[pos];
    if (IsBlank(c)) {
      ++pos;
      continue;
    }
    if (c == '[') {
      // A bracketed name ends at the first "]"; it can hold neither bracket.
      const size_t close = sql.find_first_of("[]", pos + 1);
      // With no bracket ahead, close is npos, and substr cuts the oversized count to the rest of
      // the statement.
      if (close == std::string_view::npos || sql[close] == '[')
        throw SqlBracketing(sql, Utf16Prefix(sql.substr(pos, close - pos), 40));
      // For "[a b]" at offset 0, close is 4 and the text is the 3 characters from 1; "[]" gives an
      // empty name.
      tokens.push_back({TokenKind::kBracketed, sql.substr(pos + 1, close - pos - 1), pos});
      pos = close + 1;
      continue;
    }
    if (IsWordChar(c)) {
      size_t end = pos;
      while (end < sql.size() && IsWordChar(sql[end])) ++end;
      tokens.push_back({TokenKind::kWord, sql.substr(pos, end - pos), pos});
      pos = end;
      continue;
    }
    TokenKind kind = TokenKind::kOther;
    if (c == '*') kind = TokenKind::kStar;
    if (c == '.') kind = TokenKind::kDot;
    if (c == ';') kind = TokenKind::kSemicolon;
    tokens.push_back({kind, sql.substr(pos, 1), pos});
    ++pos;
  }
  // The parser peeks without a bounds check, so even an empty statement must yield this token.
  tokens.push_back({TokenKind::kEnd, sql.substr(sql.size()), sql.size()});
  return tokens;
}

}  // namespace varnoq::sql
