// Places filled in on an error's way up: each layer adds only what is still
// empty, and the description is worded again from the fields, with the same
// words as when the place is known from the start.
#include "engine/common/error.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnoq {
namespace {

ErrorPlace FileAndTable(std::string file, std::string table) {
  ErrorPlace place;
  place.file = std::move(file);
  place.table = std::move(table);
  return place;
}

ErrorPlace Into(std::string table) {
  ErrorPlace place;
  place.into = std::move(table);
  return place;
}

ErrorPlace RowOf(std::string file, uint64_t line) {
  ErrorPlace place;
  place.row_file = std::move(file);
  place.row = line;
  return place;
}

struct FillCase {
  const char* name;
  Error raised;
  std::vector<ErrorPlace> filled;  // in the order the layers above add them
  std::string description;
  std::string fault;
};

TEST(ErrorPlace, EachLayerAddsWhatIsStillEmpty) {
  const FillCase cases[] = {
      {"PageThenFileTableAndCopy",
       CorruptPage(28, "not a data page"),
       {FileAndTable("db.mdb", "orders"), FileAndTable("other.mdb", "other"), Into("copy")},
       "Unrecognized database format 'db.mdb': table 'orders': Damaged page 28: not a data page "
       "(copying into table 'copy').",
       "Unrecognized database format 'db.mdb': table 'orders': Damaged page 28: not a data page"},
      // A path the raiser named is kept; no table comes from a layer that has none.
      {"FileKnownAtTheStart",
       UnrecognizedFormat("db.mdb", "the file is empty"),
       {FileAndTable("other.mdb", "")},
       "Unrecognized database format 'db.mdb': the file is empty.",
       "Unrecognized database format 'db.mdb': the file is empty"},
      {"TextFileKnownAtTheStart",
       TextFormat("t.csv", "the byte at offset 15 is not valid UTF-8"),
       {FileAndTable("u.csv", ""), Into("t")},
       "Text file not in the expected format: t.csv: the byte at offset 15 is not valid UTF-8 "
       "(copying into table 't').",
       "Text file not in the expected format: t.csv: the byte at offset 15 is not valid UTF-8"},
      // A fault at a line of a text file shows without its place beside it.
      {"TextLineThenCopy",
       ValueMisfitAt("t.csv", 3, "qty", "40000", "Integer", "too large"),
       {Into("t")},
       "t.csv line 3: the value '40000' of field 'qty' does not fit its type Integer (too large) "
       "(copying into table 't').",
       "the value '40000' does not fit Integer (too large)"},
      // A row a table refused names the line it came from, once.
      {"RowStoredThenLine",
       ValueMisfit("t", "code", "x", "Long", ""),
       {RowOf("t.csv", 4322), RowOf("u.csv", 1)},
       "table 't': the value 'x' of field 'code' does not fit its type Long (line 4322 of "
       "'t.csv').",
       "table 't': the value 'x' of field 'code' does not fit its type Long"},
      {"NameOfATextTable",
       InvalidName("a]b", "it holds ']'"),
       {FileAndTable("", "a]b#csv")},
       "'a]b' isn't a valid name: it holds ']' (the name of the text table 'a]b#csv').",
       "'a]b' isn't a valid name: it holds ']' (the name of the text table 'a]b#csv')"},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    Error error = c.raised;
    for (const ErrorPlace& place : c.filled) error = error.Filled(place);
    EXPECT_EQ(error.Number(), c.raised.Number());
    EXPECT_EQ(error.Info().description, c.description);
    EXPECT_STREQ(error.what(), c.description.c_str());
    EXPECT_EQ(error.Fault(), c.fault);
  }
}

TEST(ErrorPlace, RenamingReachesTheWordsAndThePlace) {
  ErrorPlace place;
  place.row_file = "/w/out.mdb.csv";
  place.row = 2;
  const Error error = DiskFull("/w/out.mdb", "no space left").Filled(place);
  const Error renamed = error.Renamed("/w/out.mdb", "new.mdb");
  EXPECT_EQ(renamed.Info().description,
            "Not enough space for 'new.mdb': no space left (line 2 of 'new.mdb.csv').");
  EXPECT_EQ(renamed.Place().row_file, "new.mdb.csv");
}

TEST(ErrorPlace, CallersOwnWordsStayAsTheyAre) {
  const Error error(-7, "bad <i>thing</i>");
  EXPECT_STREQ(error.what(), "bad <i>thing</i>");
  EXPECT_EQ(error.Filled(Into("t")).Info().description,
            "bad <i>thing</i> (copying into table 't')");
}

// What escapes a routine becomes one Error, with a number of its own.
TEST(CurrentExceptionAsError, GivesEachEscapeItsNumber) {
  const struct {
    const char* name;
    std::function<void()> raise;
    ErrorInfo info;
  } cases[] = {
      {"Error", [] { throw TableExists("t"); }, {kErrTableExists, "Table 't' already exists."}},
      {"NoMemory", [] { throw std::bad_alloc(); }, {kErrOutOfMemory, "Out of memory."}},
      {"Standard",
       [] { throw std::runtime_error("broken"); },
       {kErrReserved, "Reserved error: broken."}},
      {"Other", [] { throw 1; }, {kErrReserved, "Reserved error: unknown failure."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
      ADD_FAILURE() << "nothing thrown";
    } catch (...) {
      EXPECT_EQ(CurrentExceptionAsError().Info(), c.info);
    }
  }
}

}  // namespace
}  // namespace varnoq
