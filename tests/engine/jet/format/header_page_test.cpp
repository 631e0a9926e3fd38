#include "engine/jet/format/header_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "engine/common/error.h"
#include "engine/jet/format/coding.h"
#include "tests/engine/jet/jet_test_support.h"
#include "tests/support/reference_file.h"

namespace varnoq::jet::format::header_page {
namespace {

// The empty database the Jet engine made; a test that reads it starts with
// VARNOQ_SKIP_IF_MISSING(JetMadeFile()).
std::filesystem::path JetMadeFile() {
  return test_support::ReferencePath(VARNOQ_REFERENCE_DIR, "jet4-engine-empty.mdb");
}

// Its header page. Throws if the file is shorter than a page.
Page ReferenceHeader() {
  const std::vector<uint8_t> file = testing::ReadBytes(JetMadeFile().string());
  if (file.size() < kPageSize)
    throw std::runtime_error(JetMadeFile().string() + " is shorter than a page");
  Page page{};
  std::copy_n(file.begin(), kPageSize, page.begin());
  return page;
}

TEST(HeaderPage, DecodesTheJetMadeHeader) {
  VARNOQ_SKIP_IF_MISSING(JetMadeFile());
  const DatabaseHeader header = DecodeHeaderPage(ReferenceHeader());
  EXPECT_EQ(header.code_page, kCodePage1252);
  EXPECT_EQ(header.sort_order, kSortGeneral);
  EXPECT_EQ(header.sort_version, 0);
  EXPECT_EQ(header.database_key, 0u);
  EXPECT_FALSE(header.has_password);
  EXPECT_GT(header.creation_date, 40000.0);  // some day after 2009
}

TEST(HeaderPage, RoundTrips) {
  const DatabaseHeader header{.code_page = 1252,
                              .database_key = 0,
                              .sort_order = 0x0409,
                              .sort_version = 0,
                              .creation_date = 46377.3125,
                              .has_password = false};
  Page page{};
  EncodeHeaderPage(header, page);
  EXPECT_EQ(DecodeHeaderPage(page), header);
}

// Encoding the reference file's own header fields gives Jet's bytes, except
// the four bytes at kUnknown that Jet fills with something of its own.
TEST(HeaderPage, MatchesTheJetMadeBytes) {
  VARNOQ_SKIP_IF_MISSING(JetMadeFile());
  const Page reference = ReferenceHeader();
  Page ours{};
  EncodeHeaderPage(DecodeHeaderPage(reference), ours);
  for (size_t offset = 0; offset < kPageSize; ++offset) {
    if (offset >= kUnknown && offset < kUnknown + 4) continue;
    ASSERT_EQ(ours[offset], reference[offset]) << "offset " << offset;
  }
  EXPECT_EQ(ours[kVersion], kVersionJet4);
  EXPECT_EQ(LoadLE32(ours, kTrailerMagic), kTrailerMagicValue);
}

TEST(HeaderPage, MasksTheFieldsItStores) {
  Page page{};
  EncodeHeaderPage(DatabaseHeader{.code_page = 1252,
                                  .database_key = 0,
                                  .sort_order = 0x0409,
                                  .sort_version = 0,
                                  .creation_date = 40000,
                                  .has_password = false},
                   page);
  EXPECT_NE(LoadLE16(page, kCodePage), 1252);  // masked on disk
  ToggleMask(page);
  EXPECT_EQ(LoadLE16(page, kCodePage), 1252);
  EXPECT_EQ(LoadLE16(page, kSortOrder), 0x0409);
  EXPECT_EQ(LoadDouble(page, kCreationDate), 40000.0);
  // No password: the stored area is the date mask itself.
  for (size_t word_idx = 0; word_idx < kPasswordSize / 4; ++word_idx)
    EXPECT_EQ(LoadLE32(page, kPassword + 4 * word_idx), 40000u);
}

TEST(HeaderPage, RejectsDamage) {
  VARNOQ_SKIP_IF_MISSING(JetMadeFile());
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
  };
  const Case cases[] = {
      {"magic", kMagic + 1, 0x02},
      {"signature", kSignature + 9, 'X'},
      {"Jet3 version", kVersion, 0x00},
      {"ACE version", kVersion, 0x02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page = ReferenceHeader();
    page[c.offset] = c.value;
    EXPECT_EQ(testing::ErrorNumberOf([&] { DecodeHeaderPage(page); }), kErrUnrecognizedFormat);
  }
}

}  // namespace
}  // namespace varnoq::jet::format::header_page
