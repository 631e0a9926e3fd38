// Page 0, the database header. Bytes 0x18-0x97 are masked with an RC4 key
// stream (key kMaskKey); Encode masks and Decode unmasks them, so the offsets
// below are of the unmasked bytes.
//   offset size  field
//     0x00    4  magic 00 01 00 00
//     0x04   15  "Standard Jet DB", then one zero byte
//     0x14    1  version, kVersionJet4
//     0x18   36  constant block (kConstantBlock), masked from here on
//     0x3C    2  code page (1252)
//     0x3E    4  database key: 0 means the pages are not encrypted
//     0x42   40  password, XORed with floor(creation date) repeated; we store
//                the mask itself, which reads back as no password
//     0x6A    4  unknown; we write 0
//     0x6E    2  sort order LCID, 0x0409 for the general order
//     0x70    1  zero
//     0x71    1  sort order version, 0
//     0x72    8  creation date, a DateTime double
//     0x7A   30  zeros; the masked block ends at 0x98
//     0x98    4  54 06 00 00 (unmasked from here; readers ignore the rest)
//     0x9C    3  "4.0"
//    0xE00  512  01 01, then 00 01 repeated to the end of the page
// Everything else is zero. Jet itself writes the constants above into every
// file; readers check only the magic, the version and the masked fields.
#pragma once

#include <array>
#include <cstdint>

#include "engine/jet/format/page.h"

namespace varnoq::jet::format::header_page {

inline constexpr size_t kMagic = 0x00, kSignature = 0x04, kVersion = 0x14, kMaskedStart = 0x18,
                        kConstantBlock = 0x18, kCodePage = 0x3C, kDatabaseKey = 0x3E,
                        kPassword = 0x42, kUnknown = 0x6A, kSortOrder = 0x6E, kSortVersion = 0x71,
                        kCreationDate = 0x72, kMaskedEnd = 0x98, kTrailerMagic = 0x98,
                        kVersionText = 0x9C, kTail = 0xE00;
inline constexpr size_t kPasswordSize = 40;
inline constexpr uint8_t kVersionJet4 = 0x01;
inline constexpr std::array<uint8_t, 4> kMagicBytes = {0x00, 0x01, 0x00, 0x00};
inline constexpr std::array<uint8_t, 15> kSignatureBytes = {'S', 't', 'a', 'n', 'd', 'a', 'r', 'd',
                                                            ' ', 'J', 'e', 't', ' ', 'D', 'B'};
inline constexpr std::array<uint8_t, 4> kMaskKey = {0xC7, 0xDA, 0x39, 0x6B};
// Six int32 values 0x100, 0x101, 2, 3, 4, 5 and 12 zero bytes.
inline constexpr std::array<uint32_t, 6> kConstantBlockWords = {0x100, 0x101, 2, 3, 4, 5};
inline constexpr uint32_t kTrailerMagicValue = 0x0654;
inline constexpr std::array<uint8_t, 3> kVersionTextBytes = {'4', '.', '0'};

inline constexpr uint16_t kCodePage1252 = 1252;
inline constexpr uint16_t kSortGeneral = 0x0409;

struct DatabaseHeader {
  uint16_t code_page = kCodePage1252;
  uint32_t database_key = 0;
  uint16_t sort_order = kSortGeneral;
  uint8_t sort_version = 0;
  double creation_date = 0;
  // False when the stored password decodes to all zeros.
  bool has_password = false;
  friend bool operator==(const DatabaseHeader&, const DatabaseHeader&) = default;
};

// Writes the whole page (the password area as "no password"; has_password is
// ignored).
void EncodeHeaderPage(const DatabaseHeader& header, PageSpan page);
// Throws CorruptPage(0) if the magic, signature or version are not those of a
// Jet 4 database.
DatabaseHeader DecodeHeaderPage(ConstPageSpan page);

// XORs bytes [kMaskedStart, kMaskedEnd) with the RC4 key stream of kMaskKey;
// applying it twice restores the page.
void ToggleMask(PageSpan page);

// The Jet 3 header (Access 95 and 97): a page of kJet3PageSize bytes with the
// same magic, signature and key, version kVersionJet3, a shorter masked block
// and no creation date. Offsets of the unmasked bytes:
//   offset size  field
//     0x00   24  as above, version kVersionJet3
//     0x18   24  constant block (kConstantBlockWords), masked from here on
//     0x30    8  zeros
//     0x38    2  unknown: 1 in four reference files, 0 in one; it always
//                equals the constant every column descriptor of that file
//                holds (table_def::jet3::kColFileConstant). A new file writes
//                1, the value most files hold, and its columns the same
//     0x3A    2  sort order LCID, 0x0409 for the general order
//     0x3C    2  code page (1252)
//     0x3E    4  database key: 0 means the pages are not encrypted
//     0x42   20  password; zeros read as no password (nothing masks it)
//     0x56    2  unknown: a different value in different files (1E 25, 64 0D)
//                and no field we know follows from it, so a new file writes 0
//     0x58   62  zeros; the masked block ends at 0x96
//    0x600    4  01 01 00 01 in a new file; Access leaves other values in
//                bytes 0x600 (01, 05) and 0x602 (00 to 14), meaning unknown,
//                so decoding keeps them as stored
//    0x604  508  00 01 repeated to the end of the page
// Everything else is zero.
namespace jet3 {
inline constexpr size_t kConstantBlock = 0x18, kFileConstant = 0x38, kSortOrder = 0x3A,
                        kCodePage = 0x3C, kDatabaseKey = 0x3E, kPassword = 0x42, kUnknown = 0x56,
                        kMaskedEnd = 0x96, kTail = 0x600, kTailRepeat = 0x604;
inline constexpr size_t kPasswordSize = 20;
inline constexpr uint8_t kVersionJet3 = 0x00;
inline constexpr uint16_t kNewFileConstant = 1;
inline constexpr std::array<uint8_t, 4> kNewTailStart = {0x01, 0x01, 0x00, 0x01};

struct DatabaseHeader {
  uint16_t code_page = kCodePage1252;
  uint32_t database_key = 0;
  uint16_t sort_order = kSortGeneral;
  uint16_t file_constant = kNewFileConstant;  // 0x38, as stored
  uint16_t unknown = 0;                       // 0x56, as stored
  std::array<uint8_t, 4> tail_start = kNewTailStart;
  // False when the stored password is all zeros.
  bool has_password = false;
  friend bool operator==(const DatabaseHeader&, const DatabaseHeader&) = default;
};

// Writes the whole page (the password area as "no password"; has_password is
// ignored). A header decoded from a file encodes back to that file's page
// when it has no password.
void EncodeHeaderPage(const DatabaseHeader& header, Jet3PageSpan page);
// Throws CorruptPage(0) if the magic, signature or version are not those of a
// Jet 3 database.
DatabaseHeader DecodeHeaderPage(Jet3ConstPageSpan page);
// XORs bytes [kMaskedStart, jet3::kMaskedEnd) with the key stream of
// kMaskKey; applying it twice restores the page.
void ToggleMask(Jet3PageSpan page);
}  // namespace jet3

}  // namespace varnoq::jet::format::header_page
