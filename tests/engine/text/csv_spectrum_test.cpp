// The csv-spectrum cases (an npm package of CSV files, each with the records a
// correct reader gives as JSON) read by our tokenizer. JSON keys are the
// header cells and values are strings, so the raw records are compared, before
// typing turns empty values into Null.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "engine/text/decoder.h"
#include "engine/text/record_stream.h"

namespace varnoq::text {
namespace {

namespace fs = std::filesystem;
using Records = std::vector<std::vector<std::string>>;

const fs::path kSpectrum = fs::path(VARNOQ_NODE_MODULES) / "csv-spectrum";

// Where the package's JSON does not match its own CSV. Each entry must still
// be true of the JSON, so a fixed package shows up here.
struct Erratum {
  const char* case_name;
  const char* key;
  const char* json_value;
  const char* csv_value;
};
constexpr Erratum kErrata[] = {
    // The JSON was written for an older CSV with a made-up phone number.
    {"location_coordinates", "Contact Phone Number", "1234567890", "2095257564"},
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The header and the rows the JSON gives: an array of objects, or one object.
Records ExpectedRecords(const std::string& case_name, const fs::path& json_path) {
  nlohmann::ordered_json json = nlohmann::ordered_json::parse(ReadFile(json_path));
  if (!json.is_array()) json = nlohmann::ordered_json::array({json});
  Records records;
  std::vector<std::string> header;
  for (const auto& [key, value] : json.front().items()) header.push_back(key);
  records.push_back(header);
  for (const auto& object : json) {
    std::vector<std::string> row;
    for (const auto& [key, value] : object.items()) {
      std::string text = value.get<std::string>();
      for (const Erratum& erratum : kErrata) {
        if (case_name == erratum.case_name && key == erratum.key) {
          EXPECT_EQ(text, erratum.json_value) << "the erratum for " << case_name << " is stale";
          text = erratum.csv_value;
        }
      }
      row.push_back(text);
    }
    records.push_back(row);
  }
  return records;
}

Records Tokenize(const fs::path& csv_path, size_t chunk) {
  FileReader probe(csv_path, csv_path.filename().string());
  RecordStream stream(csv_path, csv_path.filename().string(), DetectEncoding(probe, std::nullopt),
                      Dialect{}, chunk);
  Records records;
  Record record;
  while (stream.Next(record)) {
    std::vector<std::string> row;
    for (size_t field_idx = 0; field_idx < record.fields.size(); ++field_idx) {
      row.emplace_back(record.Field(field_idx));
    }
    records.push_back(row);
  }
  return records;
}

TEST(CsvSpectrum, TokenizerGivesEveryRecordOfEveryCase) {
  ASSERT_TRUE(fs::is_directory(kSpectrum / "csvs"))
      << kSpectrum << " is missing: run npm ci in tests/node";
  size_t cases = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(kSpectrum / "csvs")) {
    if (entry.path().extension() != ".csv") continue;
    const std::string case_name = entry.path().stem().string();
    SCOPED_TRACE(case_name);
    const fs::path json_path = kSpectrum / "json" / (case_name + ".json");
    ASSERT_TRUE(fs::exists(json_path));
    const Records expected = ExpectedRecords(case_name, json_path);
    for (const size_t chunk : {size_t{1}, size_t{3}, kDefaultChunkBytes}) {
      SCOPED_TRACE(chunk);
      EXPECT_EQ(Tokenize(entry.path(), chunk), expected);
    }
    ++cases;
  }
  EXPECT_GE(cases, 12u);
}

}  // namespace
}  // namespace varnoq::text
