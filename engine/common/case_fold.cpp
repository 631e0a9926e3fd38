// Simple case folding by fixed tables: one code point folds to one code
// point, so folded names keep their length and order is stable.
#include "engine/common/case_fold.h"

#include <cstdint>
#include <iterator>

#include "engine/common/utf.h"

namespace varnoq {

namespace {

// How a range of code points folds: by adding a fixed delta, or as pairs of an
// upper-case letter followed by its lower-case one, the upper one on an even
// or an odd code point.
enum class FoldKind : uint8_t { kDelta, kEvenPairs, kOddPairs };
struct FoldRange {
  char32_t first;
  char32_t last;
  FoldKind kind;
  int32_t delta;  // kDelta only
};

// Sorted by `first`, not overlapping. Code points inside a range that are not
// upper-case letters are listed as exceptions in FoldCodePoint.
constexpr FoldRange kFoldRanges[] = {
    {0x0041, 0x005A, FoldKind::kDelta, 32},     // A-Z
    {0x00C0, 0x00DE, FoldKind::kDelta, 32},     // Latin-1 capitals (not U+00D7)
    {0x0100, 0x012F, FoldKind::kEvenPairs, 0},  // Latin Extended-A
    {0x0132, 0x0137, FoldKind::kEvenPairs, 0},
    {0x0139, 0x0148, FoldKind::kOddPairs, 0},
    {0x014A, 0x0177, FoldKind::kEvenPairs, 0},
    {0x0179, 0x017E, FoldKind::kOddPairs, 0},
    {0x01CD, 0x01DC, FoldKind::kOddPairs, 0},  // Latin Extended-B: pinyin vowels
    {0x01DE, 0x01EF, FoldKind::kEvenPairs, 0},
    {0x01F8, 0x021F, FoldKind::kEvenPairs, 0},
    {0x0222, 0x0233, FoldKind::kEvenPairs, 0},
    {0x0246, 0x024F, FoldKind::kEvenPairs, 0},
    {0x0388, 0x038A, FoldKind::kDelta, 37},  // Greek with tonos
    {0x038E, 0x038F, FoldKind::kDelta, 63},
    {0x0391, 0x03AB, FoldKind::kDelta, 32},  // Greek capitals (not U+03A2)
    {0x03D8, 0x03EF, FoldKind::kEvenPairs, 0},
    {0x0400, 0x040F, FoldKind::kDelta, 80},  // Cyrillic
    {0x0410, 0x042F, FoldKind::kDelta, 32},
    {0x0460, 0x0481, FoldKind::kEvenPairs, 0},
    {0x048A, 0x04BF, FoldKind::kEvenPairs, 0},
    {0x04C1, 0x04CE, FoldKind::kOddPairs, 0},
    {0x04D0, 0x052F, FoldKind::kEvenPairs, 0},
    {0x0531, 0x0556, FoldKind::kDelta, 48},     // Armenian
    {0x10A0, 0x10C5, FoldKind::kDelta, 7264},   // Georgian Asomtavruli
    {0x1E00, 0x1E95, FoldKind::kEvenPairs, 0},  // Latin Extended Additional
    {0x1EA0, 0x1EFF, FoldKind::kEvenPairs, 0},  // Vietnamese
    {0x2160, 0x216F, FoldKind::kDelta, 16},     // Roman numerals
    {0x24B6, 0x24CF, FoldKind::kDelta, 26},     // circled letters
    {0x2C00, 0x2C2F, FoldKind::kDelta, 48},     // Glagolitic
    {0xFF21, 0xFF3A, FoldKind::kDelta, 32},     // full-width A-Z
    {0x10400, 0x10427, FoldKind::kDelta, 40},   // Deseret
};

}  // namespace

char32_t FoldCodePoint(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  switch (cp) {
    case 0x00B5:
      return 0x03BC;  // micro sign folds to Greek mu
    case 0x00D7:
      return cp;  // multiplication sign
    case 0x0130:
      return 'i';  // capital I with dot above
    case 0x0178:
      return 0x00FF;  // Y with diaeresis
    case 0x017F:
      return 's';  // long s
    case 0x0386:
      return 0x03AC;
    case 0x038C:
      return 0x03CC;
    case 0x03A2:
      return cp;  // unassigned
    case 0x03C2:
      return 0x03C3;  // final sigma
    case 0x03D0:
      return 0x03B2;  // Greek symbol variants fold to the letters
    case 0x03D1:
      return 0x03B8;
    case 0x03D5:
      return 0x03C6;
    case 0x03D6:
      return 0x03C0;
    case 0x03F0:
      return 0x03BA;
    case 0x03F1:
      return 0x03C1;
    case 0x03F5:
      return 0x03B5;
    case 0x04C0:
      return 0x04CF;  // palochka
    case 0x1E9B:
      return 0x1E61;  // long s with dot above
    case 0x1E9E:
      return 0x00DF;  // capital sharp s
    case 0x2126:
      return 0x03C9;  // ohm sign
    case 0x212A:
      return 'k';  // kelvin sign
    case 0x212B:
      return 0x00E5;  // angstrom sign
    default:
      break;
  }
  // Binary search for the last range that starts at or below cp.
  size_t lo = 0;
  size_t hi = std::size(kFoldRanges);
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (kFoldRanges[mid].first <= cp) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == 0) return cp;
  const FoldRange& range = kFoldRanges[lo - 1];
  if (cp > range.last) return cp;
  switch (range.kind) {
    case FoldKind::kDelta:
      return cp + range.delta;
    case FoldKind::kEvenPairs:
      return (cp % 2 == 0) ? cp + 1 : cp;
    case FoldKind::kOddPairs:
      return (cp % 2 == 1) ? cp + 1 : cp;
  }
  return cp;
}

std::string CaseFold(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) AppendCodePoint(FoldCodePoint(DecodeUtf8(utf8, pos)), out);
  return out;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t ca = FoldCodePoint(DecodeUtf8(a, i));
    const char32_t cb = FoldCodePoint(DecodeUtf8(b, j));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

}  // namespace varnoq
