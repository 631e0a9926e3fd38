// Encoding and decoding of the database header page.
#include "engine/jet/format/header_page.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/common/error.h"
#include "engine/jet/format/coding.h"

namespace varnoq::jet::format::header_page {
namespace {

// Plain RC4: key scheduling, then the output stream XORed over `bytes`.
void Rc4Xor(std::span<const uint8_t> key, std::span<uint8_t> bytes) {
  // Holds a permutation of 0..255 that both loops only swap within, so no value is lost or
  // repeated. The key must not be empty, because the scheduling loop takes an index modulo its
  // size.
  std::array<uint8_t, 256> state;
  for (size_t i = 0; i < state.size(); ++i) state[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (size_t i = 0; i < state.size(); ++i) {
    // The casts to uint8_t are the modulo-256 arithmetic RC4 needs. A short key repeats: with four
    // bytes, i = 5 uses key[1].
    j = static_cast<uint8_t>(j + state[i] + key[i % key.size()]);
    std::swap(state[i], state[j]);
  }
  uint8_t x = 0;
  uint8_t y = 0;
  for (uint8_t& byte : bytes) {
    // x advances before use, so the first stream byte comes from state[1] rather than state[0].
    x = static_cast<uint8_t>(x + 1);
    y = static_cast<uint8_t>(y + state[x]);
    std::swap(state[x], state[y]);
    // The sum is promoted to int, so it is cut back to a byte before indexing: 200 + 100 picks
    // state[44].
    byte ^= state[static_cast<uint8_t>(state[x] + state[y])];
  }
}

// The password area is XORed with the integer part of the creation date.
uint32_t PasswordMask(double creation_date) {
  const double day = std::floor(creation_date);
  // Written as a negated range test so that NaN, which fails every comparison, also gives 0.
  // Converting a double outside the int32 range would be undefined.
  if (!(day >= std::numeric_limits<int32_t>::min() && day <= std::numeric_limits<int32_t>::max()))
    return 0;
  // Goes through int32_t because a negative double has no defined conversion to unsigned. Day -1.5
  // floors to -2 and gives 0xFFFFFFFE.
  return static_cast<uint32_t>(static_cast<int32_t>(day));
}

// Checks the bytes both versions open with, then the version byte.
void CheckSignature(std::span<const uint8_t> page, uint8_t version, const char* what) {
  // These bytes and the version lie below kMaskedStart, so they can be tested before the page is
  // unmasked.
  if (!std::equal(kMagicBytes.begin(), kMagicBytes.end(), page.begin() + kMagic) ||
      !std::equal(kSignatureBytes.begin(), kSignatureBytes.end(), page.begin() + kSignature))
    throw CorruptPage(kHeaderPage, "not a Jet database (no Jet signature)");
  if (page[kVersion] != version)
    throw CorruptPage(kHeaderPage, std::string("not a ") + what + " database (version byte " +
                                       std::to_string(page[kVersion]) + ")");
}

// Must run on a zeroed page, since the zero bytes after the signature and after the constant words
// are not stored here. It must also run before ToggleMask, because the constant block lies in the
// masked range.
void StoreSignature(std::span<uint8_t> page, uint8_t version) {
  std::copy(kMagicBytes.begin(), kMagicBytes.end(), page.begin() + kMagic);
  std::copy(kSignatureBytes.begin(), kSignatureBytes.end(), page.begin() + kSignature);
  page[kVersion] = version;
  for (size_t word_idx = 0; word_idx < kConstantBlockWords.size(); ++word_idx)
    StoreLE32(page, kConstantBlock + 4 * word_idx, kConstantBlockWords[word_idx]);
}

// Fills [from, end) with the pair 00 01.
void StoreTailPairs(std::span<uint8_t> page, size_t from) {
  // Stops before a lone last byte. From 0xE02 on a 4096-byte page this writes 255 pairs.
  for (size_t offset = from; offset + 1 < page.size(); offset += 2) {
    page[offset] = 0x00;
    page[offset + 1] = 0x01;
  }
}

}  // namespace

// Each call builds the key stream afresh, so its first byte always meets offset 0x18, and 128
// bytes are covered.
void ToggleMask(PageSpan page) {
  Rc4Xor(kMaskKey, page.subspan(kMaskedStart, kMaskedEnd - kMaskedStart));
}

void EncodeHeaderPage(const DatabaseHeader& header, PageSpan page) {
  // Clears the fields that get no store of their own, such as kUnknown.
  std::fill(page.begin(), page.end(), 0);
  StoreSignature(page, kVersionJet4);
  StoreLE16(page, kCodePage, header.code_page);
  StoreLE32(page, kDatabaseKey, header.database_key);
  // An empty password: zeros XORed with the mask, i.e. the mask itself.
  const uint32_t mask = PasswordMask(header.creation_date);
  // Ten words fill the 40 bytes. A creation date of 36526.5 stores 0x00008EAE in each, which
  // decoding XORs back to zero.
  for (size_t word_idx = 0; word_idx < kPasswordSize / 4; ++word_idx)
    StoreLE32(page, kPassword + 4 * word_idx, mask);
  StoreLE16(page, kSortOrder, header.sort_order);
  page[kSortVersion] = header.sort_version;
  StoreDouble(page, kCreationDate, header.creation_date);
  // Comes after the last masked field; the trailer stored next begins exactly at kMaskedEnd and
  // stays in clear.
  ToggleMask(page);

  StoreLE32(page, kTrailerMagic, kTrailerMagicValue);
  std::copy(kVersionTextBytes.begin(), kVersionTextBytes.end(), page.begin() + kVersionText);
  page[kTail] = 0x01;
  page[kTail + 1] = 0x01;
  StoreTailPairs(page, kTail + 2);
}

DatabaseHeader DecodeHeaderPage(ConstPageSpan page) {
  CheckSignature(page, kVersionJet4, "Jet 4");
  // Unmasks a copy, since the caller's page is read-only and stays masked.
  Page plain;
  std::copy(page.begin(), page.end(), plain.begin());
  ToggleMask(plain);
  DatabaseHeader header{.code_page = LoadLE16(plain, kCodePage),
                        .database_key = LoadLE32(plain, kDatabaseKey),
                        .sort_order = LoadLE16(plain, kSortOrder),
                        .sort_version = plain[kSortVersion],
                        .creation_date = LoadDouble(plain, kCreationDate)};
  // Needs the creation date already decoded, as the mask is derived from it. One nonzero word
  // after the XOR is enough to report a password.
  const uint32_t mask = PasswordMask(header.creation_date);
  for (size_t word_idx = 0; word_idx < kPasswordSize / 4; ++word_idx)
    if ((LoadLE32(plain, kPassword + 4 * word_idx) ^ mask) != 0) header.has_password = true;
  return header;
}

namespace jet3 {

// kMaskedEnd here is the jet3 constant, so 126 bytes are toggled and 0x96 and 0x97 stay as they
// are.
void ToggleMask(Jet3PageSpan page) {
  Rc4Xor(kMaskKey, page.subspan(kMaskedStart, kMaskedEnd - kMaskedStart));
}

void EncodeHeaderPage(const DatabaseHeader& header, Jet3PageSpan page) {
  // Also leaves the password area zero, which reads as no password in this version.
  std::fill(page.begin(), page.end(), 0);
  StoreSignature(page, kVersionJet3);
  StoreLE16(page, kFileConstant, header.file_constant);
  StoreLE16(page, kSortOrder, header.sort_order);
  StoreLE16(page, kCodePage, header.code_page);
  StoreLE32(page, kDatabaseKey, header.database_key);
  StoreLE16(page, kUnknown, header.unknown);
  ToggleMask(page);
  std::copy(header.tail_start.begin(), header.tail_start.end(), page.begin() + kTail);
  // Starts after the four tail_start bytes, so the stored values survive.
  StoreTailPairs(page, kTailRepeat);
}

DatabaseHeader DecodeHeaderPage(Jet3ConstPageSpan page) {
  CheckSignature(page, kVersionJet3, "Jet 3");
  Jet3Page plain;
  std::copy(page.begin(), page.end(), plain.begin());
  ToggleMask(plain);
  DatabaseHeader header{.code_page = LoadLE16(plain, kCodePage),
                        .database_key = LoadLE32(plain, kDatabaseKey),
                        .sort_order = LoadLE16(plain, kSortOrder),
                        .file_constant = LoadLE16(plain, kFileConstant),
                        .unknown = LoadLE16(plain, kUnknown)};
  std::copy_n(plain.begin() + kTail, header.tail_start.size(), header.tail_start.begin());
  // With no creation date to XOR with, the unmasked bytes are tested directly.
  header.has_password =
      std::any_of(plain.begin() + kPassword, plain.begin() + kPassword + kPasswordSize,
                  [](uint8_t byte) { return byte != 0; });
  return header;
}

}  // namespace jet3

}  // namespace varnoq::jet::format::header_page
