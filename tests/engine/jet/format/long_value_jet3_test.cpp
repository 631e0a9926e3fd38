// Jet 3 long values: every Memo and OLE value of the Access 97 reference
// files, followed to its rows, decoded and encoded back.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/jet/format/coding.h"
#include "engine/jet/format/column_type.h"
#include "engine/jet/format/data_page.h"
#include "engine/jet/format/long_value.h"
#include "tests/engine/jet/format/jet3_reference_file.h"
#include "tests/engine/jet/jet_test_support.h"

namespace varnoq::jet::format::long_value {
namespace {

using reference97::Cell, reference97::Column, reference97::Jet3File, reference97::RowsOf,
    reference97::Table, reference97::TablesOf;

// What the values of all files showed: the largest long-value row and chunk,
// how many values there were and of which kinds, and each Memo value by file
// and column (the last row's, as the files' Memo columns hold one row).
struct Seen {
  size_t row = 0, chunk = 0, values = 0;
  std::set<uint8_t> kinds{};
  std::map<std::string, std::string> memos{};
};

// The bytes of the value whose field is `field`: its header encodes back to
// the same bytes, each row it names is on a long-value page within the Jet 3
// limits and a chain row encodes back to its bytes, every chunk but a chain's
// last is full, and the lengths add up to the header's.
std::vector<uint8_t> ValueOf(const Jet3File& file, std::span<const uint8_t> field, Seen& seen) {
  const Header header = DecodeHeader(field, 0);
  std::vector<uint8_t> again(kHeaderSize);
  EncodeHeader(header, again);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), field.begin()));
  seen.kinds.insert(header.kind);
  if (header.kind == kKindInline) return {field.begin() + kHeaderSize, field.end()};
  const auto row_at = [&](RowPointer pointer) {
    EXPECT_EQ(LoadLE32(file.PageAt(pointer.page), data_page::kOwner), data_page::kOwnerLongValues);
    const std::span<const uint8_t> row = file.Row(pointer);
    EXPECT_LE(row.size(), jet3::kMaxRow);
    seen.row = std::max(seen.row, row.size());
    return row;
  };
  if (header.kind == kKindSingle) {
    const std::span<const uint8_t> row = row_at(header.pointer);
    EXPECT_EQ(row.size(), header.length);
    return {row.begin(), row.end()};
  }
  std::vector<uint8_t> value;
  for (RowPointer at = header.pointer;;) {
    const std::span<const uint8_t> row = row_at(at);
    const ChainRow link = DecodeChainRow(row, at.page);
    std::vector<uint8_t> link_again(row.size());
    EncodeChainRow(link.next, link.chunk, link_again);
    EXPECT_TRUE(std::ranges::equal(row, link_again));
    seen.chunk = std::max(seen.chunk, link.chunk.size());
    value.insert(value.end(), link.chunk.begin(), link.chunk.end());
    if (link.next == RowPointer{}) break;
    EXPECT_EQ(link.chunk.size(), jet3::kMaxChunk);
    at = link.next;
  }
  EXPECT_EQ(value.size(), header.length);
  return value;
}

void CheckFile(const char* name, const Jet3File& file, Seen& seen) {
  for (const uint32_t tdef_page : TablesOf(file)) {
    SCOPED_TRACE("table " + std::to_string(tdef_page));
    const Table table = file.TableAt(tdef_page);
    const std::vector<std::span<const uint8_t>> rows = RowsOf(file, table);
    EXPECT_EQ(rows.size(), table.row_count);
    for (const auto& [column_name, number] : table.numbers) {
      const Column& column = table.columns.at(number);
      if (column.type != ColumnType::kMemo && column.type != ColumnType::kOle) continue;
      for (const std::span<const uint8_t> row : rows) {
        const std::optional<std::span<const uint8_t>> cell = Cell(row, column);
        if (!cell) continue;
        const std::vector<uint8_t> value = ValueOf(file, *cell, seen);
        if (column.type == ColumnType::kMemo)
          seen.memos[std::string(name) + "/" + column_name] =
              std::string(value.begin(), value.end());
        ++seen.values;
      }
    }
  }
}

// Access 97 fills a page with one link of a chain: the largest row and chunk
// are the Jet 3 limits. The Memo values are the code page 1252 text
// mdb-export prints for them.
TEST(LongValueJet3Reference, EveryValueOfTheFilesDecodesAndEncodesBack) {
  Seen seen;
  reference97::ForEachFile(
      [&](const char* name, const Jet3File& file) { CheckFile(name, file, seen); });
  if (seen.values == 0) return;  // skipped above
  EXPECT_EQ(seen.row, jet3::kMaxRow);
  EXPECT_EQ(seen.chunk, jet3::kMaxChunk);
  EXPECT_EQ(seen.kinds, (std::set<uint8_t>{kKindInline, kKindSingle, kKindChain}));

  const std::map<std::string, std::string> memos = {
      {"many-columns.mdb/PROJ_INFO_CAL_NAME", "Standard"},
      {"many-columns.mdb/PROJ_PROP_COMPANY", "T"},
      {"many-columns.mdb/PROJ_PROP_TITLE", "Project1"},
  };
  for (const auto& [where, text] : memos) EXPECT_EQ(seen.memos[where], text) << where;
  const std::string& author = seen.memos["many-columns.mdb/PROJ_PROP_AUTHOR"];
  EXPECT_EQ(author.size(), 348u);
  EXPECT_TRUE(author.starts_with("Jon Iles this is a a vawesrasoih aksdkl fas"));
  EXPECT_TRUE(author.ends_with("lkasj dlkfslkd jflksjadf as"));
  EXPECT_EQ(seen.memos.size(), memos.size() + 1);
}

}  // namespace
}  // namespace varnoq::jet::format::long_value
