// A recursive-descent parser over the lexer's tokens; small, because the
// grammar is:
//   statement := SELECT '*' INTO target FROM name [';']
//   target    := name ['.' name]
//   name      := bracketed | word that is no keyword
#include "engine/sql/parser.h"

#include <vector>

#include "engine/common/case_fold.h"
#include "engine/common/error.h"
#include "engine/sql/lexer.h"

namespace varnoq::sql {
namespace {

// Only plain words are held against this list, so a table called From can still be named as
// [From].
constexpr std::string_view kKeywords[] = {"SELECT", "INTO", "FROM"};

// Reads the tokens once from left to right, without stepping back. The Take methods move on only
// when they match, so after a mismatch the caller still stands at that token and throws the error
// that fits its place in the grammar.
class Parser {
 public:
  explicit Parser(std::string_view sql) : sql_(sql), tokens_(Lex(sql)) {}

  SelectInto Statement() {
    if (!TakeKeyword("SELECT")) throw SqlNotAStatement(sql_);
    if (Peek().kind != TokenKind::kStar) {
      throw SqlSelectSyntax(sql_, "expected '*' after SELECT; only whole tables are copied");
    }
    ++pos_;
    // Asked before INTO, so that SELECT * FROM gets its own error instead of the one for a missing
    // INTO.
    if (IsKeyword(Peek(), "FROM")) throw SqlSelectQuery(sql_);
    if (!TakeKeyword("INTO")) throw SqlSelectSyntax(sql_, "expected INTO after SELECT *");
    SelectInto statement;
    std::optional<std::string> first = TakeName();
    if (!first) throw SqlSelectSyntax(sql_, "expected the new table's name after INTO");
    // Only a dot after the first name shows that it was the database: [/a/b.mdb].[T] sets both
    // fields, while T alone leaves target_database empty. Dots inside brackets never get here as
    // kDot.
    if (Peek().kind == TokenKind::kDot) {
      ++pos_;
      std::optional<std::string> table = TakeName();
      if (!table) throw SqlSelectSyntax(sql_, "expected a table name after the database");
      statement.target_database = std::move(first);
      statement.target_table = std::move(*table);
    } else {
      statement.target_table = std::move(*first);
    }
    if (!TakeKeyword("FROM")) throw SqlSelectSyntax(sql_, "expected FROM after the new table");
    std::optional<std::string> source = TakeName();
    if (!source) throw SqlFromSyntax(sql_, "expected the name of the table to copy");
    if (Peek().kind == TokenKind::kDot)
      throw SqlFromSyntax(sql_, "the table to copy must be one of this database's tables");
    statement.source_table = std::move(*source);
    // Just one semicolon is taken; a second is not kEnd and throws as trailing text.
    if (Peek().kind == TokenKind::kSemicolon) ++pos_;
    if (Peek().kind != TokenKind::kEnd) throw SqlTrailing(sql_);
    return statement;
  }

 private:
  const Token& Peek() const { return tokens_[pos_]; }

  static bool IsKeyword(const Token& token, std::string_view keyword) {
    return token.kind == TokenKind::kWord && EqualsNoCase(token.text, keyword);
  }

  bool TakeKeyword(std::string_view keyword) {
    if (!IsKeyword(Peek(), keyword)) return false;
    ++pos_;
    return true;
  }

  std::optional<std::string> TakeName() {
    const Token& token = Peek();
    if (token.kind == TokenKind::kWord) {
      for (std::string_view keyword : kKeywords)
        if (IsKeyword(token, keyword)) return std::nullopt;
    } else if (token.kind != TokenKind::kBracketed) {
      return std::nullopt;
    }
    // Only a word or a bracketed name gets this far, so pos_ cannot step past kEnd. The text is
    // copied, which lets the result outlive the statement's buffer.
    ++pos_;
    return std::string(token.text);
  }

  std::string_view sql_;
  std::vector<Token> tokens_;
  size_t pos_ = 0;  // Invariant: < tokens_.size(); the last token is kEnd
};

}  // namespace

SelectInto ParseStatement(std::string_view sql) { return Parser(sql).Statement(); }

}  // namespace varnoq::sql
