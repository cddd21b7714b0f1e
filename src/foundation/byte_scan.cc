#include "foundation/byte_scan.h"

#if VELDRIN_BYTE_SET_NIBBLE_SCAN
#include <immintrin.h>
#endif

ByteSet::ByteSet(bool vectorExtensions) {
#if VELDRIN_BYTE_SET_NIBBLE_SCAN
  // A set may be made before the run-time library has looked at the
  // processor.
  __builtin_cpu_init();
  nibbleScan_ = vectorExtensions && __builtin_cpu_supports("avx2");
#else
  static_cast<void>(vectorExtensions);
#endif
}

#if VELDRIN_BYTE_SET_NIBBLE_SCAN

namespace {

// A bit for each of the 32 bytes in `bytes` that is a member: the table
// entries of its low and of its high half share a bit.
__attribute__((target("avx2"))) inline unsigned Members32(__m256i bytes, __m256i low,
                                                          __m256i high) {
  const __m256i half = _mm256_set1_epi8(0x0F);
  const __m256i lowBits = _mm256_shuffle_epi8(low, _mm256_and_si256(bytes, half));
  const __m256i highBits =
      _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), half));
  const __m256i none =
      _mm256_cmpeq_epi8(_mm256_and_si256(lowBits, highBits), _mm256_setzero_si256());
  return ~static_cast<unsigned>(_mm256_movemask_epi8(none));
}

// The same for 16 bytes.
__attribute__((target("avx2"))) inline unsigned Members16(__m128i bytes, __m128i low,
                                                          __m128i high) {
  const __m128i half = _mm_set1_epi8(0x0F);
  const __m128i lowBits = _mm_shuffle_epi8(low, _mm_and_si128(bytes, half));
  const __m128i highBits = _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(bytes, 4), half));
  const __m128i none = _mm_cmpeq_epi8(_mm_and_si128(lowBits, highBits), _mm_setzero_si128());
  return ~static_cast<unsigned>(_mm_movemask_epi8(none)) & 0xFFFFu;
}

}  // namespace

__attribute__((target("avx2"))) const char* ByteSet::FindFirstByNibbles(const char* p,
                                                                        const char* end) const {
  const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(lowBuckets_));
  const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(highBuckets_));
  if (end - p >= 32) {
    const __m256i low2 = _mm256_broadcastsi128_si256(low);
    const __m256i high2 = _mm256_broadcastsi128_si256(high);
    const char* const last = end - 32;
    for (; p < last; p += 32) {
      const unsigned mask =
          Members32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), low2, high2);
      if (mask != 0) return p + std::countr_zero(mask);
    }
    // The last 32 bytes of the range, in one load that overlaps bytes
    // already seen to hold no member.
    const unsigned mask =
        Members32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(last)), low2, high2) >>
        (p - last);
    return mask != 0 ? p + std::countr_zero(mask) : end;
  }
  if (end - p >= 16) {
    unsigned mask = Members16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), low, high);
    if (mask != 0) return p + std::countr_zero(mask);
    const char* const last = end - 16;
    p += 16;
    mask =
        Members16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last)), low, high) >> (p - last);
    return mask != 0 ? p + std::countr_zero(mask) : end;
  }
  for (; p < end; ++p) {
    if (member_[static_cast<unsigned char>(*p)]) return p;
  }
  return end;
}

#endif
