// The statement parser: what it accepts, what it gives back, and the error
// each refused text gets.
#include "engine/sql/parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "engine/common/error.h"
#include "engine/common/utf.h"

namespace varnoq::sql {
namespace {

// Runs the parser over two tables of statements and one long statement built in code. Each row of
// a table becomes a test of its own, named by its first member. Accepted rows compare the whole
// parsed result with the expected one; refused rows must throw an Error with the expected number
// and the statement in its message. A new case needs only a new row, with a name unique in its
// table and made of letters and digits, as GoogleTest requires.
struct AcceptCase {
  const char* name;
  const char* sql;
  // Is nullopt when the target names no database, which differs from a database whose name is
  // empty.
  std::optional<std::string> database;
  const char* table;
  const char* source;
};
// The non-ASCII names are split into adjacent literals because a hex escape takes in every hex
// digit after it: the "c" of "cher" would otherwise become part of \xBC.
const AcceptCase kAccepted[] = {
    {"AsTheImportWritesIt", "SELECT * INTO [/opt/varnoq/NewJet.mdb].[orders] FROM [orders]",
     "/opt/varnoq/NewJet.mdb", "orders", "orders"},
    {"KeywordsInAnyCase", "select * Into [p].[t] fRoM [s]", "p", "t", "s"},
    {"NoBlanksAtAll", "SELECT*INTO[p].[t]FROM[s]", "p", "t", "s"},
    {"BlanksAndLineBreaksAnywhere", "\r\n SELECT\t*\nINTO  [p] .\r\n[t]\r\nFROM\n[s] ;\n", "p", "t",
     "s"},
    {"BracketsHoldBlanksDotsAndPunctuation",
     "SELECT * INTO [/home/j\xC3\xB6rg/my data.v2/NewJet.mdb].[a b#c] FROM [a b#c]",
     "/home/j\xC3\xB6rg/my data.v2/NewJet.mdb", "a b#c", "a b#c"},
    {"PlainNames", "SELECT * INTO archive.orders_2024 FROM orders_2024", "archive", "orders_2024",
     "orders_2024"},
    {"PlainNonAsciiNames",
     "SELECT * INTO B\xC3\xBC"
     "cher FROM Alte_B\xC3\xBC"
     "cher",
     std::nullopt,
     "B\xC3\xBC"
     "cher",
     "Alte_B\xC3\xBC"
     "cher"},
    {"TargetInTheSameDatabase", "SELECT * INTO [copy] FROM [t]", std::nullopt, "copy", "t"},
    {"EmptyBracketsAreAName", "SELECT * INTO [p].[] FROM [s]", "p", "", "s"},
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct; without it a failure would print the raw bytes of the case.
void PrintTo(const AcceptCase& c, std::ostream* out) { *out << c.name; }

class ParseAccepts : public ::testing::TestWithParam<AcceptCase> {};
TEST_P(ParseAccepts, GivesTargetAndSource) {
  const AcceptCase& c = GetParam();
  const SelectInto expected{
      .target_database = c.database, .target_table = c.table, .source_table = c.source};
  EXPECT_EQ(ParseStatement(c.sql), expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, ParseAccepts, ::testing::ValuesIn(kAccepted),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefuseCase {
  const char* name;
  const char* sql;
  int32_t number;
};
// The number depends on how far the text could be read: a missing source after FROM differs from a
// missing FROM. One final semicolon is accepted above, a second is trailing text. An opening
// bracket inside a bracketed name is refused, so "[t FROM [s]" is not read as one long name.
const RefuseCase kRefused[] = {
    {"Empty", "", kErrSqlNotAStatement},
    {"OnlyBlanks", " \r\n\t", kErrSqlNotAStatement},
    {"AnotherStatement", "DELETE FROM [t]", kErrSqlNotAStatement},
    {"SelectMisspelt", "SELEKT * INTO [p].[t] FROM [s]", kErrSqlNotAStatement},
    {"ColumnList", "SELECT a, b INTO [p].[t] FROM [s]", kErrSqlSelectSyntax},
    {"SelectWithoutInto", "SELECT * FROM [s]", kErrSqlSelectQuery},
    {"NoTarget", "SELECT * INTO FROM [s]", kErrSqlSelectSyntax},
    {"DatabaseWithoutTable", "SELECT * INTO [p]. FROM [s]", kErrSqlSelectSyntax},
    {"NoFrom", "SELECT * INTO [p].[t] [s]", kErrSqlSelectSyntax},
    {"PunctuationInAPlainName", "SELECT * INTO t-x FROM s", kErrSqlSelectSyntax},
    {"KeywordAsAPlainName", "SELECT * INTO from FROM s", kErrSqlSelectSyntax},
    {"NoSource", "SELECT * INTO [p].[t] FROM", kErrSqlFromSyntax},
    {"SourceInAnotherDatabase", "SELECT * INTO [t] FROM [other.mdb].[s]", kErrSqlFromSyntax},
    {"WhereClause", "SELECT * INTO [p].[t] FROM [s] WHERE 1", kErrSqlTrailing},
    {"TwoSemicolons", "SELECT * INTO [p].[t] FROM [s];;", kErrSqlTrailing},
    {"SecondStatement", "SELECT * INTO [p].[t] FROM [s]; DELETE FROM [s]", kErrSqlTrailing},
    {"UnclosedBracket", "SELECT * INTO [p].[t FROM [s]", kErrSqlBracketing},
    {"BracketInsideABracket", "SELECT * INTO [p.[t] FROM [s]", kErrSqlBracketing},
    {"UnclosedAtTheEnd", "SELECT * INTO [p].[t] FROM [s", kErrSqlBracketing},
};
void PrintTo(const RefuseCase& c, std::ostream* out) { *out << c.name; }

class ParseRefuses : public ::testing::TestWithParam<RefuseCase> {};
TEST_P(ParseRefuses, WithJetsNumberQuotingTheStatement) {
  const RefuseCase& c = GetParam();
  try {
    ParseStatement(c.sql);
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), c.number) << e.what();
    // Looks for the statement whole, so a row must be short enough not to be cut in the message.
    EXPECT_NE(std::string(e.what()).find("'" + std::string(c.sql) + "'"), std::string::npos)
        << e.what();
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, ParseRefuses, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParseStatement, QuotesALongStatementCutOnACharacter) {
  std::string sql = "SELECT * INTO [";
  // Characters start at odd offsets, after the 15 bytes of the prefix, so a cut at an even byte
  // count would split one.
  for (int char_idx = 0; char_idx < 150; ++char_idx) sql += "\xC3\xB6";  // o with umlaut
  sql += "] FROM";
  try {
    ParseStatement(sql);
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    const std::string what = e.what();
    EXPECT_EQ(e.Number(), kErrSqlFromSyntax);
    // The statement alone is 15 + 300 + 6 = 321 bytes, so a message this short cannot hold it all.
    EXPECT_LT(what.size(), 300u);
    EXPECT_NE(what.find("SELECT * INTO [\xC3\xB6"), std::string::npos);
    // The last character kept must be whole, directly before the dots and the closing quote.
    EXPECT_NE(what.find("\xC3\xB6...'"), std::string::npos) << what;
    EXPECT_TRUE(IsValidUtf8(what));
  }
}

}  // namespace
}  // namespace varnoq::sql
