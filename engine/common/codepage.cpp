// Code-page decoders: our own for 1252, UTF-8 and UTF-16, glibc's iconv for
// the rest. Each keeps the bytes of a character cut by the end of a piece
// until the next piece completes it.
#include "engine/common/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/common/error.h"
#include "engine/common/utf.h"

namespace varnoq {
namespace {

// 0x80-0x9F of code page 1252; the rest of the page is Latin-1. The five
// bytes Windows leaves undefined map to the C1 control of the same value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The iconv name of a Windows code page number.
std::string IconvName(uint32_t code_page) {
  // Numbers listed here break both naming patterns below. 28603 and 28605 are among them because
  // the ISO-8859 rule stops at 28599.
  switch (code_page) {
    case 20127:
      return "ASCII";
    case 20866:
      return "KOI8-R";
    case 21866:
      return "KOI8-U";
    case 10000:
      return "MACINTOSH";
    case 28603:
      return "ISO-8859-13";
    case 28605:
      return "ISO-8859-15";
    case 51932:
      return "EUC-JP";
    case 51949:
      return "EUC-KR";
    case 54936:
      return "GB18030";
    case 12000:
      return "UTF-32LE";
    case 12001:
      return "UTF-32BE";
    default:
      break;
  }
  // The last digit is the part number of ISO 8859: 28592 - 28590 = 2 gives "ISO-8859-2".
  if (code_page >= 28591 && code_page <= 28599)
    return "ISO-8859-" + std::to_string(code_page - 28590);
  // Any other number becomes a CP name without a check, 1251 giving "CP1251". Whether iconv knows
  // that name shows only when OpenIconv tries it.
  return "CP" + std::to_string(code_page);
}

// One byte is one whole character here, so nothing is carried between pieces and Finish has
// nothing to check.
class Cp1252Decoder final : public CodePageDecoder {
 public:
  explicit Cp1252Decoder(std::string where) : CodePageDecoder(kCodePage1252, std::move(where)) {}
  void Decode(std::string_view bytes, std::string& out) override { AppendCp1252AsUtf8(bytes, out); }
  void Finish(std::string&) override {}
};

// Passes valid UTF-8 through unchanged and holds back only a sequence cut by the end of a piece.
// `offset_` counts the bytes already appended to the output, so while bytes are held it is the
// stream offset of carry_[0].
class Utf8Decoder final : public CodePageDecoder {
 public:
  explicit Utf8Decoder(std::string where) : CodePageDecoder(kCodePageUtf8, std::move(where)) {}

  void Decode(std::string_view bytes, std::string& out) override {
    if (carry_size_ > 0) {
      // Complete the cut character byte by byte; it needs at most three more.
      while (carry_size_ < sizeof(carry_) && !bytes.empty()) {
        // The bytes go in one at a time and are tested after each, so no byte of the next
        // character is taken. With E2 held and 82 AC arriving, E2 82 is still incomplete, then E2
        // 82 AC is whole: it is appended and `offset_` grows by 3.
        carry_[carry_size_++] = bytes.front();
        bytes.remove_prefix(1);
        bool incomplete = false, non_ascii = false;
        const std::string_view held(carry_, carry_size_);
        const size_t valid = ValidUtf8Prefix(held, incomplete, non_ascii);
        if (valid == held.size()) {
          out.append(held);
          offset_ += carry_size_;
          carry_size_ = 0;
          break;
        }
        // The offset named is that of the character's first byte, which may have come in an
        // earlier piece, not that of the byte that broke it.
        if (!incomplete) ThrowInvalid(offset_, "is not valid UTF-8");
      }
      if (carry_size_ > 0) return;  // still cut: `bytes` ran out
    }
    bool incomplete = false, non_ascii = false;
    const size_t valid = ValidUtf8Prefix(bytes, incomplete, non_ascii);
    out.append(bytes.substr(0, valid));
    if (valid < bytes.size()) {
      if (!incomplete) ThrowInvalid(offset_ + valid, "is not valid UTF-8");
      // The tail of a cut sequence is at most three bytes, so it fits carry_ with room for the
      // byte that completes it.
      carry_size_ = bytes.size() - valid;
      std::memcpy(carry_, bytes.data() + valid, carry_size_);
    }
    // The bytes just put in carry_ are left out of the count; they are added once their character
    // is complete.
    offset_ += valid;
  }

  void Finish(std::string&) override {
    if (carry_size_ > 0) ThrowInvalid(offset_, "begins a UTF-8 sequence that the file cuts off");
  }

 private:
  char carry_[4] = {};
  size_t carry_size_ = 0;
  uint64_t offset_ = 0;
};

// Works as a byte-at-a-time state machine, so a piece may end inside a unit or between the two
// halves of a surrogate pair. `have_byte_` marks half a unit held, and a non-zero `high_` marks a
// high surrogate waiting for its partner; zero can mean none because zero is not a surrogate.
class Utf16Decoder final : public CodePageDecoder {
 public:
  Utf16Decoder(bool big_endian, std::string where)
      : CodePageDecoder(big_endian ? kCodePageUtf16Be : kCodePageUtf16Le, std::move(where)),
        big_endian_(big_endian) {}

  void Decode(std::string_view bytes, std::string& out) override {
    for (const char c : bytes) {
      if (!have_byte_) {
        first_byte_ = static_cast<uint8_t>(c);
        have_byte_ = true;
        continue;
      }
      have_byte_ = false;
      const uint8_t second = static_cast<uint8_t>(c);
      // The bytes 20 AC make U+20AC in big-endian order; little-endian input has them as AC 20.
      const char16_t unit = big_endian_ ? static_cast<char16_t>(first_byte_ << 8 | second)
                                        : static_cast<char16_t>(second << 8 | first_byte_);
      Unit(unit, out);
      // Moved on only after Unit returns, so that inside Unit `offset_` is where the current unit
      // begins and `offset_ - 2` is where a held high surrogate began.
      offset_ += 2;
    }
  }

  void Finish(std::string&) override {
    // Tested before the odd byte because the surrogate comes earlier in the stream: if both are
    // left over, the first bad place is reported.
    if (high_ != 0) ThrowInvalid(offset_ - 2, "is a high surrogate with no low surrogate");
    if (have_byte_) ThrowInvalid(offset_, "is half of a UTF-16 character at the end");
  }

 private:
  void Unit(char16_t unit, std::string& out) {
    if (high_ != 0) {
      // The error names the waiting high surrogate, two bytes back, rather than the unit that
      // failed to complete it.
      if (!IsLowSurrogate(unit)) ThrowInvalid(offset_ - 2, "is an unpaired surrogate");
      AppendCodePoint(CombineSurrogates(high_, unit), out);
      high_ = 0;
      return;
    }
    if (IsHighSurrogate(unit)) {
      high_ = unit;
      return;
    }
    if (IsLowSurrogate(unit)) ThrowInvalid(offset_, "is an unpaired surrogate");
    AppendCodePoint(unit, out);
  }

  bool big_endian_;
  bool have_byte_ = false;
  uint8_t first_byte_ = 0;
  char16_t high_ = 0;
  uint64_t offset_ = 0;
};

// Owns the iconv handle and closes it in the destructor; the base class forbids copying, so two
// decoders cannot close the same one. `offset_` counts consumed bytes only, which makes it the
// stream offset of whatever carry_ holds.
class IconvDecoder final : public CodePageDecoder {
 public:
  IconvDecoder(uint32_t code_page, iconv_t handle, std::string where)
      : CodePageDecoder(code_page, std::move(where)), handle_(handle) {}
  ~IconvDecoder() override { iconv_close(handle_); }

  void Decode(std::string_view bytes, std::string& out) override {
    if (!carry_.empty()) {
      // A character was cut by the end of the last piece: convert it joined
      // with the first new bytes. No code page has characters near 16 bytes.
      const size_t held = carry_.size();
      // The bytes borrowed from the new piece stay in `bytes` as well, so what is not consumed
      // with the carry is converted again from there.
      const size_t take = std::min<size_t>(bytes.size(), 16);
      carry_.append(bytes.data(), take);
      const size_t used = Convert(carry_, out);
      if (used < held) {
        // Waiting is right only if the whole piece was used up and the joined bytes are still
        // fewer than 16. Otherwise more input would not complete the character, and it is reported
        // as invalid.
        if (take == bytes.size() && carry_.size() < 16) return;  // still cut; wait for more
        ThrowInvalid(offset_, "is not valid in code page " + std::to_string(code_page_));
      }
      offset_ += used;
      // `used` includes the held bytes, which are not part of `bytes`. With 1 byte held and 16
      // joined to it, used = 16 drops 15 bytes, and the last one is read again below.
      bytes.remove_prefix(used - held);
      carry_.clear();
    }
    const size_t used = Convert(bytes, out);
    offset_ += used;
    carry_.assign(bytes.substr(used));
  }

  void Finish(std::string& out) override {
    if (!carry_.empty()) ThrowInvalid(offset_, "begins a character that the file cuts off");
    char buffer[16];
    char* out_ptr = buffer;
    size_t out_left = sizeof(buffer);
    // A null input tells iconv that the input has ended: it writes whatever it still has to put
    // out and returns to its initial state. `out_ptr` moves by what was written, so the append
    // adds nothing if there was nothing.
    iconv(handle_, nullptr, nullptr, &out_ptr, &out_left);  // ends a shift state
    out.append(buffer, out_ptr - buffer);
  }

 private:
  // Converts as much of `in` as is whole; returns the bytes consumed. Throws
  // on an invalid sequence.
  size_t Convert(std::string_view in, std::string& out) {
    // iconv takes a non-const pointer but does not write to the input.
    char* in_ptr = const_cast<char*>(in.data());
    size_t in_left = in.size();
    while (in_left > 0) {
      char buffer[4096];
      char* out_ptr = buffer;
      size_t out_left = sizeof(buffer);
      const size_t rc = iconv(handle_, &in_ptr, &in_left, &out_ptr, &out_left);
      // iconv advances its pointers even when it stops early, so what it converted is kept before
      // the result is looked at.
      out.append(buffer, out_ptr - buffer);
      // E2BIG only means that `buffer` is full; the next round goes on from `in_ptr` with the
      // buffer empty again.
      if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
      const size_t consumed = in.size() - in_left;
      if (errno == EINVAL) return consumed;  // cut at the end: wait for more
      // `offset_` is the stream offset of in[0] for both callers, so adding `consumed` gives the
      // offending sequence.
      ThrowInvalid(offset_ + consumed, "is not valid in code page " + std::to_string(code_page_));
    }
    return in.size();
  }

  iconv_t handle_;
  std::string carry_;
  uint64_t offset_ = 0;
};

// iconv_open takes the target first and the source second. Failure is the value -1, not null, and
// a handle that opens has to be closed by whoever receives it.
iconv_t OpenIconv(uint32_t code_page) { return iconv_open("UTF-8", IconvName(code_page).c_str()); }

}  // namespace

char32_t Cp1252CodePoint(uint8_t byte) {
  if (byte >= 0x80 && byte < 0xA0) return kCp1252High[byte - 0x80];
  return byte;
}

void AppendCp1252AsUtf8(std::string_view bytes, std::string& out) {
  for (const char c : bytes) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and pass the test
    // below as ASCII.
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      AppendCodePoint(Cp1252CodePoint(byte), out);
    }
  }
}

int Cp1252ByteOf(char32_t code_point) {
  // Code points 0x80 to 0x9F are left to the table search: U+0081 is found there as byte 0x81, but
  // U+0080 is not, since byte 0x80 is the euro sign, and gives -1.
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF))
    return static_cast<int>(code_point);
  for (size_t idx = 0; idx < std::size(kCp1252High); ++idx)
    if (kCp1252High[idx] == code_point) return static_cast<int>(0x80 + idx);
  return -1;
}

size_t AppendUtf8AsCp1252(std::string_view utf8, std::string& out) {
  size_t pos = AsciiPrefix(utf8);
  out.append(utf8.substr(0, pos));
  while (pos < utf8.size()) {
    const Utf8Sequence sequence = ReadUtf8Sequence(utf8, pos);
    // What was converted before a stop stays in `out`. For "a", U+00E9, U+2192 the result is 3,
    // the length of the first two characters in UTF-8, and `out` has gained two bytes.
    if (sequence.kind != Utf8Sequence::Kind::kChar) return pos;
    const int byte = Cp1252ByteOf(sequence.cp);
    if (byte < 0) return pos;
    out.push_back(static_cast<char>(byte));
    pos += sequence.size;
  }
  return pos;
}

std::optional<char32_t> FirstOutsideCp1252(std::string_view utf8) {
  for (size_t pos = AsciiPrefix(utf8); pos < utf8.size();) {
    // DecodeUtf8 moves `pos` past the character, which is why the loop has no step of its own.
    const char32_t code_point = DecodeUtf8(utf8, pos);
    if (Cp1252ByteOf(code_point) < 0) return code_point;
  }
  return std::nullopt;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  // The extra quarter is only an estimate: a byte from 0x80 up takes two or three bytes in UTF-8,
  // and the string grows if there are many.
  out.reserve(bytes.size() + bytes.size() / 4);
  AppendCp1252AsUtf8(bytes, out);
  return out;
}

bool IsSupportedCodePage(uint32_t code_page) {
  // These four are the ones Create decodes without iconv; a decoder added there needs its case
  // here too. Other pages are tested by opening a converter and closing it again.
  switch (code_page) {
    case kCodePage1252:
    case kCodePageUtf8:
    case kCodePageUtf16Le:
    case kCodePageUtf16Be:
      return true;
    default:
      break;
  }
  const iconv_t handle = OpenIconv(code_page);
  if (handle == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(handle);
  return true;
}

size_t ValidUtf8Prefix(std::string_view bytes, bool& incomplete, bool& non_ascii) {
  incomplete = false;
  non_ascii = false;
  size_t pos = AsciiPrefix(bytes);
  while (pos < bytes.size()) {
    const Utf8Sequence sequence = ReadUtf8Sequence(bytes, pos);
    if (sequence.kind != Utf8Sequence::Kind::kChar) {
      // "a", C3 A9, E2 82 returns 3 with both flags set. "a", E2 returns 1 with `non_ascii` false,
      // since the cut byte is not part of the prefix.
      incomplete = sequence.kind == Utf8Sequence::Kind::kCut;
      return pos;
    }
    non_ascii = true;
    pos += sequence.size;
    pos += AsciiPrefix(bytes.substr(pos));
  }
  return pos;
}

void CodePageDecoder::ThrowInvalid(uint64_t offset, std::string_view what) const {
  // `what` has to read on from the offset, as in "the byte at offset 5 is not valid UTF-8".
  // `where_` goes in as the file of the error's place.
  throw TextFormat(where_,
                   "the byte at offset " + std::to_string(offset) + " " + std::string(what));
}

std::unique_ptr<CodePageDecoder> CodePageDecoder::Create(uint32_t code_page, std::string where) {
  switch (code_page) {
    case kCodePage1252:
      return std::make_unique<Cp1252Decoder>(std::move(where));
    case kCodePageUtf8:
      return std::make_unique<Utf8Decoder>(std::move(where));
    case kCodePageUtf16Le:
      return std::make_unique<Utf16Decoder>(false, std::move(where));
    case kCodePageUtf16Be:
      return std::make_unique<Utf16Decoder>(true, std::move(where));
    default:
      break;
  }
  const iconv_t handle = OpenIconv(code_page);
  if (handle == reinterpret_cast<iconv_t>(-1)) {
    throw TextFormat(where, "code page " + std::to_string(code_page) + " is not supported");
  }
  // From here the decoder owns the handle.
  return std::make_unique<IconvDecoder>(code_page, handle, std::move(where));
}

}  // namespace varnoq
