// What the Jet 3 format tests read of the Access 97 reference files before
// the engine has a Jet 3 table-definition reader: a definition's bytes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/jet/format/coding.h"
#include "engine/jet/format/page.h"
#include "tests/engine/jet/jet_test_support.h"

namespace varnoq::jet::testing {

using Jet3File = PagedBytes<format::kJet3PageSize>;

// The table definition starting on `tdef_page`: its first page whole, then
// each further page (named at byte 4 of the one before) after its 8-byte
// header. Throws std::runtime_error if a page of the chain is no definition.
inline std::vector<uint8_t> Jet3Definition(const Jet3File& file, uint32_t tdef_page) {
  constexpr size_t kNextPage = 4, kContinuation = 8;
  std::vector<uint8_t> def;
  for (uint32_t number = tdef_page; number != 0;) {
    const format::Jet3ConstPageSpan page = file.PageAt(number);
    if (page[format::kPageTypeOffset] != format::kPageTypeTableDef)
      throw std::runtime_error("page " + std::to_string(number) + " is no TDEF");
    def.insert(def.end(), page.begin() + (def.empty() ? 0 : kContinuation), page.end());
    number = format::LoadLE32(page, kNextPage);
  }
  return def;
}

}  // namespace varnoq::jet::testing
