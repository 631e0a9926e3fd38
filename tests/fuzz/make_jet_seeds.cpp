// Writes the jet_file fuzz target's seeds: small files of this engine's own
// making, each showing a different part of the format (an empty catalog, the
// fixed and variable columns of every type, long values inline, in one page
// and chained, a link, many rows over several pages, and a Jet 3 file).
// Usage: make_jet_seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/common/error.h"
#include "engine/common/value.h"
#include "engine/jet/tables/jet_database.h"

namespace {

using namespace varnoq;
using jet::JetDatabase;

// Passed to every Create call here, for the Jet 3 file as well.
constexpr std::string_view kGeneral = ";LANGID=0x0409;CP=1252;COUNTRY=0";

// Creates the table and fills it with values worked out from the row number alone, so each run
// writes the same rows. The rows go through one appender and are committed together at the end.
void Fill(JetDatabase& db, const std::string& table, const std::vector<FieldDef>& fields, int rows,
          size_t memo_chars) {
  db.CreateTable(table, fields);
  auto appender = db.OpenAppender(table);
  const std::string memo(memo_chars, 'm');
  for (int row = 0; row < rows; ++row) {
    // Rows 0, 3, 6 and so on hold a character outside ASCII, the others plain text with the row
    // number.
    const std::string text = row % 3 == 0 ? "é" : "text " + std::to_string(row);
    std::vector<Value> values;
    // Values are pushed in the order of the fields, since a row carries no column names.
    for (const FieldDef& field : fields) {
      switch (field.type) {
        case FieldType::kText:
          values.push_back(Value::Text(text));
          break;
        case FieldType::kMemo:
          values.push_back(Value::Text(memo));
          break;
        case FieldType::kBoolean:
          values.push_back(Value::Boolean(row % 2 == 0));
          break;
        case FieldType::kDouble:
        case FieldType::kSingle:
          values.push_back(Value::Real(row * 1.5));
          break;
        case FieldType::kDateTime:
          // The quarter gives each date a time of day too, and every row moves on by one day.
          values.push_back(Value::DateTime(45000.25 + row));
          break;
        case FieldType::kCurrency:
          values.push_back(Value::Currency(row * 12345));
          break;
        default:
          // Takes the integer types, and leaves the value empty in rows 3, 7, 11 and so on. The
          // row number is stored as it is, so a table with a kByte column has to stay under 256
          // rows.
          values.push_back(row % 4 == 3 ? Value{} : Value::Integer(row));
          break;
      }
    }
    appender->Add(values);
  }
  appender->Commit();
}

}  // namespace

// Exits with 2 for a wrong argument count, 1 when the engine raises an Error, and 0 once all seeds
// are written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_jet_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  // Removes an earlier file of that name before handing out the path, so a rerun builds every seed
  // from nothing.
  const auto path = [&](const char* name) {
    const std::filesystem::path file = folder / name;
    std::filesystem::remove(file);
    return file.string();
  };
  try {
    JetDatabase::Create(path("empty.mdb"), kGeneral)->Close();
    {
      auto db = JetDatabase::Create(path("types.mdb"), kGeneral);
      // Twelve rows reach the empty integer values three times, and memos of 40 characters are the
      // short case of the long values.
      Fill(*db, "types",
           {{.name = "id", .type = FieldType::kLong},
            {.name = "flag", .type = FieldType::kBoolean},
            {.name = "small", .type = FieldType::kInteger},
            {.name = "byte", .type = FieldType::kByte},
            {.name = "price", .type = FieldType::kCurrency},
            {.name = "ratio", .type = FieldType::kDouble},
            {.name = "when", .type = FieldType::kDateTime},
            {.name = "name", .type = FieldType::kText, .size = 50},
            {.name = "note", .type = FieldType::kMemo}},
           12, 40);
      // JetFileInput skips links when it reads rows, so nothing is read from the folder named
      // here.
      db->CreateLink("orders", "Text;", "/data/exports", "orders#csv");
      db->Close();
    }
    // The memo length alone makes these two files differ. The first element spells out std::pair
    // so that the type of the list can be deduced, which makes the lengths int and calls for the
    // cast below.
    for (const auto& [name, chars] : {std::pair{"memo-page.mdb", 1500}, {"memo-chain.mdb", 9000}}) {
      auto db = JetDatabase::Create(path(name), kGeneral);
      Fill(*db, "notes",
           {{.name = "id", .type = FieldType::kLong}, {.name = "note", .type = FieldType::kMemo}},
           2, static_cast<size_t>(chars));
      db->Close();
    }
    {
      // A Jet 3 file: its own page size, rows, maps and catalog.
      auto db = JetDatabase::Create(path("jet3-types.mdb"), kGeneral,
                                    jet::OpenOptions{.version = jet::format::Version::kJet3});
      // Jet 3 pages are 2048 bytes, so a memo of 2500 characters is longer than a page.
      Fill(*db, "types",
           {{.name = "id", .type = FieldType::kLong},
            {.name = "flag", .type = FieldType::kBoolean},
            {.name = "price", .type = FieldType::kCurrency},
            {.name = "when", .type = FieldType::kDateTime},
            {.name = "name", .type = FieldType::kText, .size = 50},
            {.name = "note", .type = FieldType::kMemo}},
           10, 2500);
      db->CreateLink("orders", "Text;", "/data/exports", "orders#csv");
      db->Close();
    }
    {
      auto db = JetDatabase::Create(path("rows.mdb"), kGeneral);
      // The row count is what matters here. There is no memo field, so the memo length of 0 goes
      // unused.
      Fill(*db, "rows",
           {{.name = "id", .type = FieldType::kLong},
            {.name = "name", .type = FieldType::kText, .size = 20}},
           600, 0);
      db->Close();
    }
  } catch (const Error& e) {
    std::fprintf(stderr, "make_jet_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
