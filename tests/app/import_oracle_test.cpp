// Import end to end, as a user runs it: the real dialog offscreen over a
// folder of text files, the path typed, a method picked, Import clicked and
// every box answered; then NewJet.mdb, and what a failed copy leaves behind,
// read by mdbtools and mdb-reader and compared value for value with what the
// text files hold. Expected values are written from the files' text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/qt_varnoq_dialog.h"
#include "engine/jet/tables/jet_database.h"
#include "tests/app/qt_test_support.h"
#include "tests/oracle/oracle.h"
#include "tests/support/temp_dir.h"

namespace varnoq::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using varnoq::test_support::TempDir;

const std::vector<std::string> kSystemTables = {"MSysObjects", "MSysACEs", "MSysQueries",
                                                "MSysRelationships"};
constexpr char kSuccessText[] = "NewJet.mdb created & Filled";
// Blanks in both names and a letter beyond ASCII in the first, as under a
// user's home folder.
constexpr char kProgramFolderName[] = "Varnoq Progr\u00e4mme";
constexpr char kTextFolderName[] = "My Text Files";

}  // namespace
}  // namespace varnoq::app

// Lets GoogleTest print a column as mdb-schema does.
namespace varnoq::oracle {
void PrintTo(const SchemaColumn& column, std::ostream* out) {
  *out << '[' << column.name << "] " << column.type << (column.not_null ? " NOT NULL" : "");
}
}  // namespace varnoq::oracle

namespace varnoq::app {
namespace {

// --- What the readers should print -------------------------------------------

// One value as a person reads it in a text file.
struct Want {
  enum class Kind { kNull, kText, kNumber, kMoney, kDate, kBool };
  Kind kind = Kind::kNull;
  std::string text;   // kText; kMoney with four decimals; kDate as "YYYY-MM-DD HH:MM:SS"
  double number = 0;  // kNumber
  bool flag = false;  // kBool
};
Want Null() { return {}; }
Want Text(std::string text) { return {.kind = Want::Kind::kText, .text = std::move(text)}; }
Want Number(double number) { return {.kind = Want::Kind::kNumber, .text = {}, .number = number}; }
Want Money(std::string text) { return {.kind = Want::Kind::kMoney, .text = std::move(text)}; }
Want Date(std::string text) { return {.kind = Want::Kind::kDate, .text = std::move(text)}; }
Want Bool(bool flag) { return {.kind = Want::Kind::kBool, .text = {}, .number = 0, .flag = flag}; }

// mdb-export prints a character outside the BMP (four UTF-8 bytes) as "??".
std::string AsMdbExportPrints(std::string_view text) {
  std::string out;
  for (size_t byte_idx = 0; byte_idx < text.size();) {
    if (static_cast<unsigned char>(text[byte_idx]) >= 0xF0) {
      out += "??";
      byte_idx += 4;
    } else {
      out += text[byte_idx++];
    }
  }
  return out;
}

oracle::Cell ExportCell(const Want& want) {
  switch (want.kind) {
    case Want::Kind::kNull:
      return std::nullopt;
    case Want::Kind::kText:
      return AsMdbExportPrints(want.text);
    case Want::Kind::kNumber: {
      char text[32];
      std::snprintf(text, sizeof text, "%.16g", want.number);
      return text;
    }
    case Want::Kind::kMoney:
    case Want::Kind::kDate:
      return want.text;
    case Want::Kind::kBool:
      return want.flag ? "1" : "0";
  }
  return std::nullopt;
}

Json ReaderValue(const Want& want) {
  switch (want.kind) {
    case Want::Kind::kNull:
      return nullptr;
    case Want::Kind::kText:
    case Want::Kind::kMoney:
      return want.text;
    case Want::Kind::kNumber:
      return want.number;
    case Want::Kind::kDate:  // a UTC instant with milliseconds
      return want.text.substr(0, 10) + "T" + want.text.substr(11) + ".000Z";
    case Want::Kind::kBool:
      return want.flag;
  }
  return nullptr;
}

struct ExpectedTable {
  std::string name;
  std::vector<oracle::SchemaColumn> schema;
  std::vector<std::vector<Want>> rows;
};

std::vector<std::string> Names(const std::vector<ExpectedTable>& tables) {
  std::vector<std::string> names;
  for (const ExpectedTable& table : tables) names.push_back(table.name);
  return names;
}

// Both readers open `file` and find exactly `tables` in it, with no links:
// names, catalog, column types, and every cell.
void ExpectTables(const fs::path& file, const std::vector<ExpectedTable>& tables,
                  jet::format::Version version = jet::format::Version::kJet4) {
  const bool jet3 = version == jet::format::Version::kJet3;
  ASSERT_TRUE(fs::is_regular_file(file)) << file;
  EXPECT_EQ(oracle::MdbToolsVersion(file), jet3 ? "JET3" : "JET4");
  const std::vector<std::string> user_tables = Names(tables);
  std::vector<std::string> all_tables = kSystemTables;
  all_tables.insert(all_tables.end(), user_tables.begin(), user_tables.end());
  EXPECT_EQ(oracle::MdbToolsTables(file, /*system=*/false), user_tables);
  EXPECT_EQ(oracle::MdbToolsTables(file, /*system=*/true), all_tables);
  EXPECT_TRUE(oracle::MdbToolsLinkedTables(file).empty());
  const oracle::Schema schema = oracle::MdbToolsSchema(file);
  EXPECT_EQ(schema.size(), tables.size());

  const Json dump = oracle::MdbReaderDump(file);
  EXPECT_EQ(dump.at("format"), jet3 ? "Jet3" : "Jet4");
  EXPECT_EQ(dump.at("tables").get<std::vector<std::string>>(), user_tables);
  EXPECT_TRUE(dump.at("linkedTables").empty());
  // The catalog holds a table row for these and the system tables only.
  std::vector<std::string> catalog_tables;
  for (const Json& object : dump.at("msysObjects"))
    if (object.at("Type") == 1) catalog_tables.push_back(object.at("Name"));
  std::sort(catalog_tables.begin(), catalog_tables.end());
  std::sort(all_tables.begin(), all_tables.end());
  EXPECT_EQ(catalog_tables, all_tables);

  for (const ExpectedTable& table : tables) {
    SCOPED_TRACE(table.name);
    ASSERT_TRUE(schema.contains(table.name));
    EXPECT_EQ(schema.at(table.name), table.schema);
    std::vector<std::string> columns;
    for (const oracle::SchemaColumn& column : table.schema) columns.push_back(column.name);

    const oracle::ExportTable exported = oracle::MdbToolsExport(file, table.name);
    EXPECT_EQ(exported.columns, columns);
    ASSERT_EQ(exported.rows.size(), table.rows.size());
    const Json& detail = dump.at("tablesDetail").at(table.name);
    EXPECT_EQ(detail.at("rowCount"), table.rows.size());
    ASSERT_EQ(detail.at("rows").size(), table.rows.size());
    for (size_t row_idx = 0; row_idx < table.rows.size(); ++row_idx) {
      ASSERT_EQ(table.rows[row_idx].size(), columns.size()) << "expected row " << row_idx;
      for (size_t cell_idx = 0; cell_idx < columns.size(); ++cell_idx) {
        const Want& want = table.rows[row_idx][cell_idx];
        EXPECT_EQ(exported.rows[row_idx].at(cell_idx), ExportCell(want))
            << "mdb-export row " << row_idx << " column " << columns[cell_idx];
        EXPECT_EQ(detail.at("rows").at(row_idx).at(cell_idx), ReaderValue(want))
            << "mdb-reader row " << row_idx << " column " << columns[cell_idx];
      }
    }
  }
}

// --- The sample folder and the fixtures --------------------------------------

std::vector<ExpectedTable> SampleFolderTables(bool with_rows) {
  const std::string customer_1_notes =
      "Long-standing account. Prefers delivery on Tuesday mornings; the loading dock is at the "
      "back of the building, past the second gate. Invoices go to the accounts office, not to the "
      "shop. Asked in March for a quote on the larger shelving units and again in June for the "
      "corner pieces; both quotes were sent by post.";
  std::vector<ExpectedTable> tables = {
      {"addresses",
       {{"CustomerID", "Long Integer"},
        {"Label", "Text (255)"},
        {"Address", "Text (255)"},
        {"Postcode", "Text (255)"}},
       {{Number(1), Text("Head office"), Text("Unit 4, Quay Road\nPortsmouth"), Text("PO1 3AA")},
        {Number(1), Text("Warehouse"), Text("Gate 2, Dockside Lane\r\nSouthsea\r\nHampshire"),
         Text("PO4 9ZZ")},
        {Number(3), Text("Workshop"), Text("The Old Mill, Water Lane"), Text("YO1 7HP")},
        {Number(5), Text("Shop"), Text("12 Marine Parade, \"Seafront\" arcade"), Text("BN2 1TL")}}},
      {"customers",
       {{"CustomerID", "Long Integer"},
        {"Name", "Text (255)"},
        {"City", "Text (255)"},
        {"Discount", "Double"},
        {"CreditLimit", "Currency"},
        {"Joined", "DateTime"},
        {"Notes", "Memo/Hyperlink (255)"}},
       {{Number(1), Text("Harbour Supplies"), Text("Portsmouth"), Number(0.05), Money("12500.0000"),
         Date("2019-03-14 00:00:00"), Text(customer_1_notes)},
        {Number(2), Text("Greenway Cafe"), Text("Leeds"), Number(0), Money("750.0000"),
         Date("2021-11-02 00:00:00"), Null()},
        {Number(3), Text("Birch & Sons, Joiners"), Text("York"), Number(0.125), Money("3200.5000"),
         Date("2020-06-30 00:00:00"), Text("Pays by card")},
        {Number(4), Text("Northlight Studio"), Text("Aberdeen"), Number(0.1), Money("0.0000"),
         Date("2023-01-09 00:00:00"), Text("New this year")},
        {Number(5), Text("Caf\u00e9 Lumi\u00e8re"), Text("Brighton"), Number(0.075),
         Money("980.2500"), Date("2022-08-21 00:00:00"), Text("Wants \"fragile\" on every box")}}},
      {"orders",
       {{"OrderID", "Long Integer"},
        {"CustomerID", "Long Integer"},
        {"OrderDate", "DateTime"},
        {"Quantity", "Integer"},
        {"UnitPrice", "Currency"},
        {"Shipped", "Boolean", true},
        {"Comment", with_rows ? "Text (100)" : "Text (255)"}},
       {{Number(1001), Number(1), Date("2024-01-15 00:00:00"), Number(12), Money("19.9900"),
         Bool(true), Text("Standard delivery")},
        {Number(1002), Number(3), Date("2024-01-16 14:30:00"), Number(3), Money("249.0000"),
         Bool(true), Text("Ring before arrival")},
        {Number(1003), Number(2), Date("2024-02-01 00:00:00"), Number(40), Money("2.5000"),
         Bool(false), Null()},
        {Number(1004), Number(5), Date("2024-02-12 00:00:00"), Number(1), Money("1250.0000"),
         Bool(false), Text("Awaiting stock")},
        {Number(1005), Number(4), Date("2024-03-03 09:05:00"), Number(7), Money("35.7500"),
         Bool(true), Text("Gift wrap")}}},
  };
  if (!with_rows)
    for (ExpectedTable& table : tables) table.rows.clear();
  return tables;
}

// A Memo value: 3000 characters, with no repeat shorter than 70.
std::string LongNote() {
  std::string note;
  for (int line_idx = 0; note.size() < 3000; ++line_idx)
    note += "Line " + std::to_string(1000 + line_idx) + " of a long note, with commas, kept. ";
  note.resize(3000);
  return note;
}

// UTF-16LE bytes with a byte-order mark.
std::string Utf16File(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

struct ImportCase {
  const char* name;  // becomes the test name
  // The text folder: the repository's sample folder copied, or these files.
  bool sample_folder = false;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<ExpectedTable> tables;
};

// A case and the format Import makes for it.
struct FormatCase {
  ImportCase import;
  jet::format::Version version = jet::format::Version::kJet4;
  std::string Name() const {
    return std::string(import.name) + (version == jet::format::Version::kJet3 ? "Jet3" : "");
  }
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.Name(); }

std::vector<ImportCase> ImportCases() {
  return {
      {.name = "SampleFolder",
       .sample_folder = true,
       .files = {},
       .tables = SampleFolderTables(true)},
      // The first row is wider than the header, a later one wider still;
      // short rows leave the fields they lack Null.
      {.name = "RaggedRows",
       .files = {{"ragged.csv",
                  "id,name,city\n1,Ann,Oslo,first wide\n2,Bob\n3\n4,Dee,Rome\n"
                  "5,Eve,Pisa,,last wide\n"}},
       .tables = {{"ragged",
                   {{"id", "Long Integer"},
                    {"name", "Text (255)"},
                    {"city", "Text (255)"},
                    {"F4", "Text (255)"},
                    {"F5", "Text (255)"}},
                   {{Number(1), Text("Ann"), Text("Oslo"), Text("first wide"), Null()},
                    {Number(2), Text("Bob"), Null(), Null(), Null()},
                    {Number(3), Null(), Null(), Null(), Null()},
                    {Number(4), Text("Dee"), Text("Rome"), Null(), Null()},
                    {Number(5), Text("Eve"), Text("Pisa"), Null(), Text("last wide")}}}}},
      // Quoted line breaks, quotes and delimiters are data; blanks inside
      // quotes stay, bare ones go; an empty value is Null, quoted or not.
      {.name = "Quoting",
       .files = {{"quotes.csv",
                  "id,text,note\n"
                  "1,\"line one\nline two\",lf\n"
                  "2,\"CR LF\r\ninside\",crlf\n"
                  "3,\"say \"\"hi\"\", then go\",quotes\n"
                  "4,\"a,b\",comma\n"
                  "5,\"  kept  \",quoted blanks\n"
                  "6,  trimmed  ,bare blanks\n"
                  "7,\"\",quoted empty\n"
                  "8,,bare empty\n"}},
       .tables = {{"quotes",
                   {{"id", "Long Integer"}, {"text", "Text (255)"}, {"note", "Text (255)"}},
                   {{Number(1), Text("line one\nline two"), Text("lf")},
                    {Number(2), Text("CR LF\r\ninside"), Text("crlf")},
                    {Number(3), Text("say \"hi\", then go"), Text("quotes")},
                    {Number(4), Text("a,b"), Text("comma")},
                    {Number(5), Text("  kept  "), Text("quoted blanks")},
                    {Number(6), Text("trimmed"), Text("bare blanks")},
                    {Number(7), Null(), Text("quoted empty")},
                    {Number(8), Null(), Text("bare empty")}}}}},
      // A UTF-8 file without a byte-order mark, non-ASCII in its name, a
      // field name and the values; a UTF-16LE file with one.
      {.name = "Unicode",
       .files = {{"st\u00e4dte.csv",
                  "id,Stra\u00dfe,Note\n"
                  "1,Hauptstra\u00dfe,caf\u00e9 au lait\n"
                  "2,M\u00fchlweg,\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\n"
                  "3,Rue de l'\u00c9glise,emoji \U0001F600 here\n"},
                 {"wide.txt",
                  Utf16File(
                      u"id,Name\r\n1,Gr\u00fc\u00dfe\r\n2,\u041f\u0440\u0438\u0432\u0435\u0442"
                      u"\r\n3,\u65e5\u672c\r\n4,\U0001F389 party\r\n")}},
       .tables = {{"st\u00e4dte",
                   {{"id", "Long Integer"}, {"Stra\u00dfe", "Text (255)"}, {"Note", "Text (255)"}},
                   {{Number(1), Text("Hauptstra\u00dfe"), Text("caf\u00e9 au lait")},
                    {Number(2), Text("M\u00fchlweg"),
                     Text("\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8")},
                    {Number(3), Text("Rue de l'\u00c9glise"), Text("emoji \U0001F600 here")}}},
                  {"wide",
                   {{"id", "Long Integer"}, {"Name", "Text (255)"}},
                   {{Number(1), Text("Gr\u00fc\u00dfe")},
                    {Number(2), Text("\u041f\u0440\u0438\u0432\u0435\u0442")},
                    {Number(3), Text("\u65e5\u672c")},
                    {Number(4), Text("\U0001F389 party")}}}}},
      // Blanks in a file's name; header names made legal, named when blank
      // and made unique; a header with no rows under it.
      {.name = "Names",
       .files = {{"my orders.csv", "No.,name,name,,Price [EUR]\n1,a,b,c,2\n"},
                 {"header only.csv", "id,name\n"}},
       .tables = {{"header only", {{"id", "Text (255)"}, {"name", "Text (255)"}}, {}},
                  {"my orders",
                   {{"No#", "Long Integer"},
                    {"name", "Text (255)"},
                    {"name_2", "Text (255)"},
                    {"F4", "Text (255)"},
                    {"Price _EUR_", "Long Integer"}},
                   {{Number(1), Text("a"), Text("b"), Text("c"), Number(2)}}}}},
      // Codes keep their zeros; ISO dates with and without a time; money
      // with the symbol; decimals and an exponent; a Memo; empty values.
      {.name = "Types",
       .files = {{"types.csv",
                  "code,day,stamp,price,ratio,count,notes\n"
                  "007,2024-01-15,2024-01-15 08:30:00,\"$1,234.56\",1.5,10,\"" +
                      LongNote() +
                      "\"\n"
                      "042,2000-02-29,1999-12-31 23:59:59,$0.0001,-0.25,-7,short note\n"
                      "100,,,,,,\n"
                      ",1900-01-01,2024-06-30 12:00,-$5.00,2.5e-3,2147483647,\"\"\n"}},
       .tables = {{"types",
                   {{"code", "Text (255)"},
                    {"day", "DateTime"},
                    {"stamp", "DateTime"},
                    {"price", "Currency"},
                    {"ratio", "Double"},
                    {"count", "Long Integer"},
                    {"notes", "Memo/Hyperlink (255)"}},
                   {{Text("007"), Date("2024-01-15 00:00:00"), Date("2024-01-15 08:30:00"),
                     Money("1234.5600"), Number(1.5), Number(10), Text(LongNote())},
                    {Text("042"), Date("2000-02-29 00:00:00"), Date("1999-12-31 23:59:59"),
                     Money("0.0001"), Number(-0.25), Number(-7), Text("short note")},
                    {Text("100"), Null(), Null(), Null(), Null(), Null(), Null()},
                    {Null(), Date("1900-01-01 00:00:00"), Date("2024-06-30 12:00:00"),
                     Money("-5.0000"), Number(0.0025), Number(2147483647), Null()}}}}},
  };
}

// --- Running the dialog --------------------------------------------------------

std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The temporary databases (TJF*.tmp) in `folder`.
std::vector<fs::path> TempFiles(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const std::string& name : FolderEntries(folder))
    if (name.starts_with("TJF") && name.ends_with(".tmp")) found.push_back(folder / name);
  return found;
}

void ExpectSuccessBox(const SeenBox& box) {
  EXPECT_EQ(box.text.toStdString(), kSuccessText);
  EXPECT_EQ(box.title.toStdString(), "VARNOQ");
  EXPECT_EQ(box.icon, QMessageBox::NoIcon);
  EXPECT_THAT(box.buttons, ElementsAre(QMessageBox::Ok));
}

// A fresh program folder and the dialog that runs from it; Import makes
// files of the engine's default format, Jet 4 unless a test says so.
class ImportOracleTest : public ::testing::Test {
 protected:
  ~ImportOracleTest() override { jet::SetNewFileVersion(jet::format::Version::kJet4); }

  template <typename T>
  T* Find(const char* name) {
    T* widget = dialog_.findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) ADD_FAILURE() << "no " << name;
    return widget;
  }
  void WriteFiles(const std::vector<std::pair<std::string, std::string>>& files) {
    fs::create_directories(text_folder_);
    for (const auto& [name, bytes] : files)
      dir_.Write(std::string(kProgramFolderName) + "/" + kTextFolderName + "/" + name, bytes);
  }
  void CopySampleFolder() {
    fs::create_directories(program_);
    fs::copy(VARNOQ_TXT_DATA, text_folder_, fs::copy_options::recursive);
  }

  // Types the text folder into the path box, picks the method, clicks
  // Import and answers every box with OK. Returns the boxes in order.
  std::vector<SeenBox> Import(const char* method) {
    dialog_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog_));
    auto* path = Find<QLineEdit>("txtPath");
    path->selectAll();
    // One key per character, carrying its text: QTest::keyClicks knows
    // ASCII keys only, and the folder's name is not ASCII.
    for (const QChar character : QString::fromStdString(text_folder_.string()))
      QTest::sendKeyEvent(QTest::Click, path, Qt::Key_unknown, QString(character), Qt::NoModifier);
    EXPECT_EQ(dialog_.PathText(), text_folder_.string());
    QTest::mouseClick(Find<QRadioButton>(method), Qt::LeftButton);
    EXPECT_TRUE(Find<QRadioButton>(method)->isChecked());
    BoxAnswerer answerer;
    QTest::mouseClick(Find<QPushButton>("butMakeJet"), Qt::LeftButton);
    for (const SeenBox& box : answerer.seen)
      EXPECT_FALSE(box.busy_cursor) << "the busy cursor showed over: " << box.text.toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor stayed up";
    return answerer.seen;
  }

  TempDir dir_;
  const fs::path program_ = dir_ / kProgramFolderName;
  const fs::path text_folder_ = program_ / kTextFolderName;
  const fs::path new_jet_ = program_ / "NewJet.mdb";
  QtVarnoqDialog dialog_{program_.string()};
};

class StructureAndData : public ImportOracleTest,
                         public ::testing::WithParamInterface<FormatCase> {};

// Every case in Jet 4, and in Jet 3 those whose text code page 1252 holds.
std::vector<FormatCase> FormatCases() {
  std::vector<FormatCase> cases;
  for (const ImportCase& c : ImportCases()) cases.push_back({c, jet::format::Version::kJet4});
  for (const ImportCase& c : ImportCases())
    if (std::string_view(c.name) != "Unicode") cases.push_back({c, jet::format::Version::kJet3});
  return cases;
}

TEST_P(StructureAndData, CopiesEveryValueAndCleansUp) {
  const ImportCase& c = GetParam().import;
  jet::SetNewFileVersion(GetParam().version);
  if (c.sample_folder) {
    CopySampleFolder();
  } else {
    WriteFiles(c.files);
  }
  const std::vector<SeenBox> boxes = Import("optImportType(1)");
  ASSERT_EQ(boxes.size(), 1u) << (boxes.empty() ? "" : boxes[0].text.toStdString());
  ExpectSuccessBox(boxes[0]);
  // NewJet.mdb beside the text folder; no temporary database is left.
  EXPECT_EQ(FolderEntries(program_), (std::vector<std::string>{kTextFolderName, "NewJet.mdb"}));
  ExpectTables(new_jet_, c.tables, GetParam().version);

  const QString picture = QStringLiteral(VARNOQ_SCREENSHOT_DIR "/import_%1.png")
                              .arg(QString::fromStdString(GetParam().Name()));
  ASSERT_TRUE(dialog_.grab().save(picture)) << picture.toStdString();
}

INSTANTIATE_TEST_SUITE_P(ImportOracle, StructureAndData, ::testing::ValuesIn(FormatCases()),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                           return info.param.Name();
                         });

// In a Jet 3 file a value with a character code page 1252 lacks is refused,
// naming the file, line, field and character; the tables before it stay.
TEST_F(ImportOracleTest, AJet3FileRefusesACharacterOutsideCodePage1252) {
  jet::SetNewFileVersion(jet::format::Version::kJet3);
  WriteFiles({{"a.csv", "x\n1\n"}, {"b.csv", "id,name\n1,caf\u00e9\n2,\u65e5\u672c\n"}});
  const std::vector<SeenBox> boxes = Import("optImportType(1)");
  ASSERT_EQ(boxes.size(), 1u);
  const std::string message = boxes[0].text.toStdString();
  EXPECT_THAT(message, StartsWith("Error: 3421\n"));
  for (const char* part : {"line 3 of 'b.csv'", "'name'", "U+65E5", "code page 1252"})
    EXPECT_THAT(message, HasSubstr(part));
  EXPECT_THAT(message, EndsWith("\n\nerror occured in: FillStructureAndData"));
  ExpectTables(new_jet_, {{"a", {{"x", "Long Integer"}}, {{Number(1)}}}},
               jet::format::Version::kJet3);
}

// A table name with such a character is refused before anything is made.
TEST_F(ImportOracleTest, AJet3FileRefusesATableNameOutsideCodePage1252) {
  jet::SetNewFileVersion(jet::format::Version::kJet3);
  WriteFiles({{"\u65e5\u672c.csv", "x\n1\n"}});
  const std::vector<SeenBox> boxes = Import("optImportType(0)");
  ASSERT_EQ(boxes.size(), 1u);
  const std::string message = boxes[0].text.toStdString();
  EXPECT_THAT(message, StartsWith("Error: 3125\n"));
  for (const char* part : {"U+65E5", "code page 1252"}) EXPECT_THAT(message, HasSubstr(part));
}

class StructureOnly : public ImportOracleTest,
                      public ::testing::WithParamInterface<jet::format::Version> {};

TEST_P(StructureOnly, ReplacesAnOldFileWithEmptyTables) {
  jet::SetNewFileVersion(GetParam());
  CopySampleFolder();
  dir_.Write(std::string(kProgramFolderName) + "/NewJet.mdb", "left by an earlier run");
  const std::vector<SeenBox> boxes = Import("optImportType(0)");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].title.toStdString(), "Text Import DEMO");
  EXPECT_EQ(boxes[0].text.toStdString(),
            "The Jet file: \n" + new_jet_.string() +
                "\nalready exists.\n\nTo overwrite, press OK\nTo exit this function, press Cancel");
  EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
  EXPECT_THAT(boxes[0].buttons, ElementsAre(QMessageBox::Ok, QMessageBox::Cancel));
  ExpectSuccessBox(boxes[1]);
  EXPECT_EQ(FolderEntries(program_), (std::vector<std::string>{kTextFolderName, "NewJet.mdb"}));
  // Names and types as the text driver finds them, every Text field at 255
  // (the declared width of orders' Comment is not carried over), no rows.
  ExpectTables(new_jet_, SampleFolderTables(false), GetParam());
}

INSTANTIATE_TEST_SUITE_P(ImportOracle, StructureOnly,
                         ::testing::Values(jet::format::Version::kJet4,
                                           jet::format::Version::kJet3),
                         [](const ::testing::TestParamInfo<jet::format::Version>& info) {
                           return info.param == jet::format::Version::kJet3 ? "Jet3" : "Jet4";
                         });

// A copy that fails at a later table: the error box, then NewJet.mdb with
// the tables copied before it and the temporary database with every link,
// both open in the readers while the dialog still holds them.
class FailedCopy : public ImportOracleTest,
                   public ::testing::WithParamInterface<jet::format::Version> {};

TEST_P(FailedCopy, LeavesFilesTheReadersOpen) {
  jet::SetNewFileVersion(GetParam());
  const bool jet3 = GetParam() == jet::format::Version::kJet3;
  WriteFiles({{"a.csv", "x\n1\n2\n"},
              {"b.csv", "y\n2\n300\n"},
              {"schema.ini", "[b.csv]\nColNameHeader=True\nCol1=y Byte\n"},
              {"c.csv", "z\n4\n"}});
  const std::vector<SeenBox> boxes = Import("optImportType(1)");
  ASSERT_EQ(boxes.size(), 1u);
  const std::string message = boxes[0].text.toStdString();
  EXPECT_THAT(message, StartsWith("Error: 3421\n"));
  // It names the file, the line, the value and the field.
  for (const char* part : {"b.csv line 3", "'300'", "'y'"}) EXPECT_THAT(message, HasSubstr(part));
  EXPECT_THAT(message, EndsWith("\n\nerror occured in: FillStructureAndData"));
  EXPECT_EQ(boxes[0].title.toStdString(), "VARNOQ");
  EXPECT_THAT(boxes[0].buttons, ElementsAre(QMessageBox::Ok));

  ExpectTables(new_jet_, {{"a", {{"x", "Long Integer"}}, {{Number(1)}, {Number(2)}}}}, GetParam());

  const std::vector<fs::path> temp_files = TempFiles(program_);
  ASSERT_EQ(temp_files.size(), 1u);
  const fs::path& temp = temp_files[0];
  EXPECT_EQ(FolderEntries(program_),
            (std::vector<std::string>{kTextFolderName, "NewJet.mdb", temp.filename().string()}));
  EXPECT_EQ(oracle::MdbToolsVersion(temp), jet3 ? "JET3" : "JET4");
  EXPECT_TRUE(oracle::MdbToolsTables(temp, /*system=*/false).empty());
  EXPECT_THAT(oracle::MdbToolsLinkedTables(temp), ElementsAre("a", "b", "c"));
  const Json dump = oracle::MdbReaderDump(temp);
  EXPECT_TRUE(dump.at("tables").empty());
  EXPECT_EQ(dump.at("linkedTables").get<std::vector<std::string>>(),
            (std::vector<std::string>{"a", "b", "c"}));
  // Each link names the text folder and the file's table there.
  std::vector<std::string> links;
  for (const Json& object : dump.at("msysObjects"))
    if (object.at("Type") == 6)
      links.push_back(object.at("Name").get<std::string>() + " -> " +
                      object.at("Database").get<std::string>() + " " +
                      object.at("ForeignName").get<std::string>());
  const std::string folder = text_folder_.string();
  EXPECT_THAT(links, ElementsAre("a -> " + folder + " a#csv", "b -> " + folder + " b#csv",
                                 "c -> " + folder + " c#csv"));
}

INSTANTIATE_TEST_SUITE_P(ImportOracle, FailedCopy,
                         ::testing::Values(jet::format::Version::kJet4,
                                           jet::format::Version::kJet3),
                         [](const ::testing::TestParamInfo<jet::format::Version>& info) {
                           return info.param == jet::format::Version::kJet3 ? "Jet3" : "Jet4";
                         });

}  // namespace
}  // namespace varnoq::app

int main(int argc, char** argv) { return varnoq::app::RunDialogTests(argc, argv); }
