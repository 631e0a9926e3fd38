#include "engine/common/strings.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>

namespace varnoq {

// Sixteen bytes at a time where SSE2 is there: the matches are summed in
// byte lanes, and the lanes added up every 255 blocks, before one can
// overflow.
uint64_t CountByte(std::string_view text, char byte) {
  const char* p = text.data();
  const char* const end = p + text.size();
  uint64_t count = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(byte);
  while (end - p >= 16) {
    const size_t blocks = std::min<size_t>(static_cast<size_t>(end - p) / 16, 255);
    __m128i lanes = _mm_setzero_si128();
    for (size_t block = 0; block < blocks; ++block, p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, wanted));  // a match is -1
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    // Each half adds eight lanes of at most 255.
    count += static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; p < end; ++p) count += *p == byte ? 1 : 0;
  return count;
}

}  // namespace varnoq
