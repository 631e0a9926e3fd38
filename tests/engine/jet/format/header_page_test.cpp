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

// The Access 97 reference files, by name.
std::filesystem::path Access97File(const char* name) {
  return test_support::ReferencePath(VARNOQ_REFERENCE_DIR, std::string("access97/") + name);
}

Jet3Page Access97Header(const std::filesystem::path& path) {
  const testing::PagedBytes<kJet3PageSize> file(path.string());
  Jet3Page page{};
  std::copy_n(file.PageAt(kHeaderPage).begin(), kJet3PageSize, page.begin());
  return page;
}

// Every reference header decodes to the general sort order in code page 1252
// without key or password, and encodes back to its own bytes: what we do not
// understand is kept as stored.
TEST(HeaderPageJet3, DecodesAndReencodesTheAccess97Headers) {
  struct Case {
    const char* file;
    uint16_t file_constant;
    uint16_t unknown;
    std::array<uint8_t, 4> tail_start;
  };
  const Case cases[] = {
      {"types.mdb", 1, 0x251E, {0x01, 0x01, 0x14, 0x01}},
      {"many-columns.mdb", 1, 0x251E, {0x05, 0x01, 0x0C, 0x01}},
      {"deleted-columns.mdb", 1, 0x251E, {0x01, 0x01, 0x0A, 0x01}},
      {"overflow-rows.mdb", 1, 0x251E, {0x01, 0x01, 0x09, 0x01}},
      {"index-codes.mdb", 0, 0x0D64, {0x01, 0x01, 0x00, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::filesystem::path path = Access97File(c.file);
    VARNOQ_SKIP_IF_MISSING(path);
    const Jet3Page reference = Access97Header(path);
    const jet3::DatabaseHeader header = jet3::DecodeHeaderPage(reference);
    EXPECT_EQ(header, (jet3::DatabaseHeader{.code_page = kCodePage1252,
                                            .database_key = 0,
                                            .sort_order = kSortGeneral,
                                            .file_constant = c.file_constant,
                                            .unknown = c.unknown,
                                            .tail_start = c.tail_start,
                                            .has_password = false}));
    Jet3Page again{};
    jet3::EncodeHeaderPage(header, again);
    EXPECT_EQ(again, reference);
  }
}

// A new file's header is Access's but for the two fields whose meaning no
// file tells, and decodes back to what was encoded.
TEST(HeaderPageJet3, NewHeaderIsAccessBytesButTheUnknowns) {
  Jet3Page ours{};
  jet3::EncodeHeaderPage(jet3::DatabaseHeader{}, ours);
  EXPECT_EQ(jet3::DecodeHeaderPage(ours), jet3::DatabaseHeader{});
  EXPECT_EQ(ours[kVersion], jet3::kVersionJet3);
  const std::filesystem::path path = Access97File("types.mdb");
  VARNOQ_SKIP_IF_MISSING(path);
  const Jet3Page reference = Access97Header(path);
  for (size_t offset = 0; offset < kJet3PageSize; ++offset) {
    const bool unknown =
        offset == jet3::kUnknown || offset == jet3::kUnknown + 1 || offset == jet3::kTail + 2;
    EXPECT_EQ(ours[offset] != reference[offset], unknown) << "offset " << offset;
  }
  // The masked block ends where the file's plain zeros start.
  Jet3Page plain = ours;
  jet3::ToggleMask(plain);
  EXPECT_EQ(LoadLE16(plain, jet3::kFileConstant), jet3::kNewFileConstant);
  EXPECT_EQ(LoadLE16(plain, jet3::kCodePage), kCodePage1252);
  EXPECT_EQ(ours[jet3::kMaskedEnd], 0);
  EXPECT_EQ(ours[jet3::kMaskedEnd + 1], 0);
}

// Each version's decoder refuses the other's header, and a stored password
// is reported.
TEST(HeaderPageJet3, TellsTheVersionsApartAndSeesAPassword) {
  Jet3Page jet3_page{};
  jet3::EncodeHeaderPage(jet3::DatabaseHeader{}, jet3_page);
  Page jet4_page{};
  EncodeHeaderPage(DatabaseHeader{}, jet4_page);
  Page jet3_in_jet4{};
  std::copy(jet3_page.begin(), jet3_page.end(), jet3_in_jet4.begin());
  EXPECT_EQ(testing::ErrorNumberOf([&] { DecodeHeaderPage(jet3_in_jet4); }),
            kErrUnrecognizedFormat);
  EXPECT_EQ(testing::ErrorNumberOf([&] {
              jet3::DecodeHeaderPage(Jet3ConstPageSpan(jet4_page.data(), kJet3PageSize));
            }),
            kErrUnrecognizedFormat);
  Jet3Page plain = jet3_page;
  jet3::ToggleMask(plain);
  plain[jet3::kPassword + jet3::kPasswordSize - 1] = 'x';
  jet3::ToggleMask(plain);
  EXPECT_TRUE(jet3::DecodeHeaderPage(plain).has_password);
}

}  // namespace
}  // namespace varnoq::jet::format::header_page
