// The General sort key encoder. The weights come from general_sort_table.inc,
// a list of runs of code units generated from the measured keys; this file
// keeps the rule that joins them into a key. A key is built in one pass that
// looks every code unit up into a fixed array on the stack, then one pass per
// section of the key over that array, so nothing is allocated but the output.
#include "engine/common/general_sort.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <span>

#include "engine/common/utf.h"

namespace varnoq {

namespace {

// What a code unit contributes.
inline constexpr uint8_t kIgnore = 0;  // nothing
inline constexpr uint8_t kNormal = 1;  // primary bytes, secondary bytes, maybe a kana flag
inline constexpr uint8_t kMark = 2;    // adds secondary[0] to the secondary slot before it
inline constexpr uint8_t kWord = 3;    // a word-sort record with code secondary[0]

// Flags of a code unit.
inline constexpr uint8_t kUnsettled = 1;  // its key is not established at all
inline constexpr uint8_t kExpansion = 2;  // several weights: a later record's position is open

// Consecutive code units from `first` up to the next run: code unit
// first + i has primary weight primary + i * step, as a big-endian number of
// primary_size bytes, and all other parts equal.
struct Run {
  uint16_t first;
  uint8_t kind;
  uint8_t flags;
  uint8_t primary_size;
  uint8_t secondary_size;
  uint8_t secondary[2];
  uint8_t kana;  // 0: not kana; else its flag, 2 small or 3 normal
  int16_t step;
  uint32_t primary;
};

// kRuns: every code unit's run, in order of their first code unit.
#include "engine/common/general_sort_table.inc"

// The run holding the first code unit of each block of kBlockUnits, so a
// look-up steps over a few runs at most.
inline constexpr size_t kBlockUnits = 16;
constexpr std::array<uint16_t, 0x10000 / kBlockUnits> MakeBlockRuns() {
  std::array<uint16_t, 0x10000 / kBlockUnits> block_runs{};
  size_t run = 0;
  for (size_t block = 0; block < block_runs.size(); ++block) {
    while (run + 1 < std::size(kRuns) && kRuns[run + 1].first <= block * kBlockUnits) ++run;
    block_runs[block] = static_cast<uint16_t>(run);
  }
  return block_runs;
}
inline constexpr auto kBlockRuns = MakeBlockRuns();

constexpr bool RunsAreInOrder() {
  if (kRuns[0].first != 0) return false;
  for (size_t run = 1; run < std::size(kRuns); ++run)
    if (kRuns[run].first <= kRuns[run - 1].first) return false;
  return true;
}
static_assert(RunsAreInOrder());

inline constexpr size_t kCountedUnits = 255;
inline constexpr uint8_t kEndSection = 0x01, kEndKey = 0x00, kNoAccent = 0x02;
inline constexpr uint8_t kKanaFlagMark = 0x80, kKanaNormal = 3, kKanaFollowedByWords = 0xFF;
inline constexpr uint8_t kKanaEnd[] = {0xFF, 0x02, 0x80, 0xFF, 0x80};
inline constexpr uint16_t kWordPositionFlag = 0x8000, kWordPositionBase = 7, kWordPositionStep = 4;
inline constexpr uint8_t kWordMidfix = 0x06;

const Run& FindRun(char16_t unit) {
  const Run* run = kRuns + kBlockRuns[unit / kBlockUnits];
  const Run* const last = kRuns + std::size(kRuns) - 1;
  while (run != last && run[1].first <= unit) ++run;
  return *run;
}

// One counted code unit, looked up.
struct Weight {
  const Run* run;
  uint32_t primary;
};

// The characters that count: the first kCountedUnits code units without the
// trailing spaces among them.
std::string_view CountedText(std::string_view utf8) {
  std::string_view text = Utf16Prefix(utf8, kCountedUnits);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

template <typename Out>
void Put(Out& out, uint8_t byte) {
  out.push_back(static_cast<typename Out::value_type>(byte));
}

template <typename Out>
uint8_t ByteAt(const Out& out, size_t at) {
  return static_cast<uint8_t>(out[at]);
}

template <typename Out>
void AppendKey(std::string_view utf8, Out& out) {
  const std::string_view text = CountedText(utf8);
  std::array<Weight, kCountedUnits> weights;
  size_t count = 0;
  size_t kana_count = 0, kana_kept = 0;  // kept: up to the last flag that is not normal
  bool any_word = false;
  for (size_t pos = 0; pos < text.size();) {
    ForEachUtf16Unit(DecodeUtf8(text, pos), [&](char16_t unit) {
      const Run& run = FindRun(unit);
      if (run.kind == kIgnore) return;
      // Invariant: Utf16Prefix kept at most kCountedUnits units.
      assert(count < weights.size());
      const uint32_t primary = static_cast<uint32_t>(static_cast<int64_t>(run.primary) +
                                                     int64_t{run.step} * (unit - run.first));
      weights[count++] = Weight{&run, primary};
      if (run.kana != 0) {
        ++kana_count;
        if (run.kana != kKanaNormal) kana_kept = kana_count;
      }
      any_word = any_word || run.kind == kWord;
    });
  }
  const std::span<const Weight> counted(weights.data(), count);

  for (const Weight& weight : counted) {
    if (weight.run->kind != kNormal) continue;
    for (size_t byte = weight.run->primary_size; byte-- > 0;)
      Put(out, static_cast<uint8_t>(weight.primary >> (8 * byte)));
  }
  Put(out, kEndSection);

  // The slot for marks before the first character stays only if they add up
  // to something.
  const size_t lead = out.size();
  Put(out, 0);
  size_t secondary_count = 0;
  for (const Weight& weight : counted) {
    const Run& run = *weight.run;
    if (run.kind == kNormal) {
      for (size_t byte = 0; byte < run.secondary_size; ++byte) Put(out, run.secondary[byte]);
      secondary_count += run.secondary_size;
    } else if (run.kind == kMark) {
      const size_t slot = secondary_count == 0 ? lead : out.size() - 1;
      out[slot] = static_cast<typename Out::value_type>(ByteAt(out, slot) + run.secondary[0]);
    }
  }
  if (ByteAt(out, lead) == 0) out.erase(out.begin() + static_cast<ptrdiff_t>(lead));
  while (out.size() > lead && ByteAt(out, out.size() - 1) <= kNoAccent) out.pop_back();

  if (kana_count != 0 || any_word) {
    Put(out, kEndSection);
    Put(out, kEndSection);
    uint8_t packed = 0;
    size_t in_byte = 0, seen = 0;
    for (const Weight& weight : counted) {
      if (weight.run->kana == 0 || seen == kana_kept) continue;
      ++seen;
      packed = static_cast<uint8_t>(packed | weight.run->kana << (4 - 2 * in_byte));
      if (++in_byte == 3) {
        Put(out, kKanaFlagMark | packed);
        packed = 0;
        in_byte = 0;
      }
    }
    if (in_byte != 0) Put(out, kKanaFlagMark | packed);
    if (kana_count != 0) {
      for (uint8_t byte : kKanaEnd) Put(out, byte);
      if (any_word) Put(out, kKanaFollowedByWords);
    }
  }

  if (any_word) {
    Put(out, kEndSection);
    size_t position = 0;  // secondary bytes so far
    for (const Weight& weight : counted) {
      const Run& run = *weight.run;
      if (run.kind == kNormal) position += run.secondary_size;
      if (run.kind != kWord) continue;
      const auto record = static_cast<uint16_t>(kWordPositionFlag |
                                                (kWordPositionBase + kWordPositionStep * position));
      Put(out, static_cast<uint8_t>(record >> 8));
      Put(out, static_cast<uint8_t>(record));
      Put(out, kWordMidfix);
      Put(out, run.secondary[0]);
    }
  }
  Put(out, kEndKey);
}

}  // namespace

std::optional<char32_t> UnsettledGeneralChar(std::string_view utf8) {
  const std::string_view text = CountedText(utf8);
  // An expansion is in doubt only once a word-sort character follows it; a
  // character found unsettled after it is the answer only if none does.
  std::optional<char32_t> expansion, unsettled;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t cp = DecodeUtf8(text, pos);
    if (cp >= 0x10000) {
      if (!expansion) return cp;
      unsettled = unsettled.value_or(cp);
      continue;
    }
    const Run& run = FindRun(static_cast<char16_t>(cp));
    if (run.kind == kWord && expansion) return expansion;
    if ((run.flags & kUnsettled) != 0) {
      if (!expansion) return cp;
      unsettled = unsettled.value_or(cp);
    }
    if ((run.flags & kExpansion) != 0 && !expansion) expansion = cp;
  }
  return unsettled;
}

void AppendGeneralSortKey(std::string_view utf8, std::vector<uint8_t>& out) {
  AppendKey(utf8, out);
}

std::string GeneralSortKey(std::string_view utf8) {
  std::string key;
  AppendKey(utf8, key);
  return key;
}

}  // namespace varnoq
