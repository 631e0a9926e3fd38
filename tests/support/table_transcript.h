// Everything a reader sees of a text table: its fields, then each row with
// its line, ending with "end" or with the error that stopped it ("error N
// text"); the rows of each part in turn when `in_parts`. Two ways of reading
// a table agree when their transcripts are equal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/common/error.h"
#include "engine/common/value.h"
#include "engine/text/text_folder.h"

namespace varnoq::test_support {

inline std::vector<std::string> TableTranscript(text::TextTable& table, bool in_parts) {
  std::vector<std::string> seen;
  try {
    for (const FieldDef& field : table.Fields())
      seen.push_back(field.name + ":" + std::to_string(static_cast<int>(field.type)) + ":" +
                     std::to_string(field.size));
    const size_t parts = in_parts ? table.RowParts() : 1;
    for (size_t part_idx = 0; part_idx < parts; ++part_idx) {
      std::unique_ptr<RowCursor> cursor = in_parts ? table.OpenRowPart(part_idx) : table.OpenRows();
      while (cursor->Next()) {
        std::string row = std::to_string(cursor->SourceLine()) + ":";
        for (const Value& value : cursor->Row()) {
          row += std::to_string(static_cast<int>(value.kind)) + "/";
          switch (value.kind) {
            case ValueKind::kNull:
              break;
            case ValueKind::kText:
              row += "'" + std::string(value.text) + "'";
              break;
            case ValueKind::kInteger:
            case ValueKind::kCurrency:
              row += std::to_string(value.integer);
              break;
            default:
              row += std::to_string(value.real);
              break;
          }
          row += "|";
        }
        seen.push_back(row);
      }
    }
    seen.push_back("end");
  } catch (const Error& e) {
    seen.push_back("error " + std::to_string(e.Number()) + " " + e.what());
  }
  return seen;
}

}  // namespace varnoq::test_support
