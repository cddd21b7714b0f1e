// The scans of long byte ranges, in the widest form the processor runs: on
// x86-64 a build targets the plain instruction set, and the AVX2 forms are
// chosen when the program runs.

#include "foundation/byte_scan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "foundation/background_task.h"

#if VELDRIN_WIDE_SCANS
#include <immintrin.h>
#endif

ByteSet::ByteSet(bool vectorExtensions) {
#if VELDRIN_WIDE_SCANS
  nibbleScan_ = vectorExtensions && byte_scan_forms::WideAvailable();
#else
  static_cast<void>(vectorExtensions);
#endif
}

#if VELDRIN_WIDE_SCANS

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

// The string scans load a whole vector at any position up to the terminator.
static_assert(kScanPadding >= sizeof(__m256i));

__attribute__((target("avx2"))) const char* ByteSet::FindFirstInStringByNibbles(
    const char* p) const {
  const __m256i low =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lowBuckets_)));
  const __m256i high =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(highBuckets_)));
  for (;; p += 32) {
    const unsigned mask =
        Members32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), low, high);
    if (mask != 0) return p + std::countr_zero(mask);
  }
}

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

namespace byte_scan_forms {

char* BlankCommentsPortable(char* p, char* end) {
  char* content = nullptr;
  for (;;) {
    char* semicolon = const_cast<char*>(FindEither(p, end, ';', '\0'));
    if (content == nullptr) {
      char* q = p;
      while (q < semicolon && IsWhitespace(*q))
        ++q;
      if (q < semicolon) content = q;
    }
    if (semicolon == end || *semicolon == '\0') return content != nullptr ? content : semicolon;
    char* lineEnd = const_cast<char*>(FindEither(semicolon + 1, end, '\n', '\0'));
    std::memset(semicolon, ' ', static_cast<size_t>(lineEnd - semicolon));
    if (lineEnd == end || *lineEnd == '\0') return content != nullptr ? content : lineEnd;
    p = lineEnd + 1;
  }
}

size_t WhitespaceRunPortable(const char* p) {
  size_t run = 0;
  for (;;) {
    const size_t part = ShortWhitespaceRun(p + run);
    run += part;
    if (part < 16) return run;
  }
}

LineRun WholeLinesPortable(const char* begin, const char* end, size_t longest) {
  const char* carriage =
      static_cast<const char*>(std::memchr(begin, '\r', static_cast<size_t>(end - begin)));
  if (carriage != nullptr) end = carriage;
  LineRun run{begin, nullptr, 0};
  for (;;) {
    const size_t reach = std::min(static_cast<size_t>(end - run.end), longest);
    const char* feed = static_cast<const char*>(std::memchr(run.end, '\n', reach));
    if (feed == nullptr) return run;
    run.end = feed + 1;
    if (run.firstEnd == nullptr) run.firstEnd = run.end;
    ++run.lines;
  }
}

#if VELDRIN_WIDE_SCANS

namespace {

__attribute__((target("avx2"))) inline __m256i Load(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline unsigned Equal(__m256i bytes, char c) {
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c))));
}

// A bit for each of the 64 bytes at `low` and `high` (32 each) that is `c`.
__attribute__((target("avx2"))) inline uint64_t Equal64(__m256i low, __m256i high, char c) {
  return uint64_t{Equal(low, c)} | uint64_t{Equal(high, c)} << 32;
}

// The bits from `from` (0 to 64) up.
inline uint64_t BitsFrom(int from) {
  return from >= 64 ? 0 : ~uint64_t{0} << from;
}

// Each of the 32 bits of `bits` made a byte: 0xFF where the bit is set.
__attribute__((target("avx2"))) inline __m256i BytesOf(uint32_t bits) {
  const __m256i spread = _mm256_shuffle_epi8(
      _mm256_set1_epi32(static_cast<int>(bits)),
      _mm256_setr_epi64x(0, 0x0101010101010101, 0x0202020202020202, 0x0303030303030303));
  const __m256i select = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, select), select);
}

}  // namespace

__attribute__((target("avx2"))) char* BlankCommentsWide(char* p, char* end) {
  // 64 bytes at a time, never loading what was just stored: the comments of
  // a block are found from its bits, and one store per half blanks them.
  const __m256i blank = _mm256_set1_epi8(' ');
  bool inComment = false;
  char* content = nullptr;
  for (; end - p >= 64; p += 64) {
    const __m256i low = Load(p);
    const __m256i high = Load(p + 32);
    const uint64_t semicolons = Equal64(low, high, ';');
    const uint64_t zeros = Equal64(low, high, '\0');
    // The text ends at its first zero byte.
    const uint64_t text = zeros == 0 ? ~uint64_t{0} : (zeros & (~zeros + 1)) - 1;
    uint64_t blanked = 0;
    if (inComment || (semicolons & text) != 0) {
      const uint64_t feeds = Equal64(low, high, '\n');
      int position = 0;
      for (;;) {
        if (inComment) {
          const uint64_t stop = feeds & BitsFrom(position);
          if (stop == 0) {
            blanked |= BitsFrom(position);
            break;
          }
          const int feed = std::countr_zero(stop);
          blanked |= BitsFrom(position) & ~BitsFrom(feed);
          inComment = false;
          position = feed + 1;
        } else {
          const uint64_t start = semicolons & BitsFrom(position);
          if (start == 0) break;
          position = std::countr_zero(start);
          inComment = true;
        }
      }
      blanked &= text;
      if (static_cast<uint32_t>(blanked) != 0) {
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(p),
            _mm256_blendv_epi8(low, blank, BytesOf(static_cast<uint32_t>(blanked))));
      }
      if ((blanked >> 32) != 0) {
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(p + 32),
            _mm256_blendv_epi8(high, blank, BytesOf(static_cast<uint32_t>(blanked >> 32))));
      }
    }
    if (content == nullptr) {
      // Up to the first byte that is neither blank text nor in a comment; the
      // zero byte that ends the text is such a byte.
      const uint64_t white = Equal64(low, high, ' ') | Equal64(low, high, '\t') |
                             Equal64(low, high, '\n') | Equal64(low, high, '\r');
      const uint64_t other = ~(white | blanked) & (text | (text + 1));
      if (other != 0) content = p + std::countr_zero(other);
    }
    if (zeros != 0) return content;
  }
  if (inComment) {
    char* const feed = const_cast<char*>(FindEither(p, end, '\n', '\0'));
    std::memset(p, ' ', static_cast<size_t>(feed - p));
    if (feed == end || *feed == '\0') return content != nullptr ? content : feed;
    p = feed + 1;
  }
  char* const rest = BlankCommentsPortable(p, end);
  return content != nullptr ? content : rest;
}

__attribute__((target("avx2"))) size_t WhitespaceRunWide(const char* p) {
  size_t run = 0;
  for (;;) {
    const __m256i bytes = Load(p + run);
    const unsigned white =
        Equal(bytes, ' ') | Equal(bytes, '\t') | Equal(bytes, '\n') | Equal(bytes, '\r');
    if (white != 0xFFFFFFFFu) return run + static_cast<size_t>(std::countr_one(white));
    run += 32;
  }
}

__attribute__((target("avx2"))) LineRun WholeLinesWide(const char* begin, const char* end,
                                                       size_t longest) {
  // Counts the line feeds of 64 bytes at a time; only a block in which a
  // line may pass the length allowed, or which holds a carriage return, is
  // left to the portable scan, from the start of its first line.
  if (longest < 64) return WholeLinesPortable(begin, end, longest);
  LineRun run{begin, nullptr, 0};
  const char* p = begin;
  for (; end - p >= 64; p += 64) {
    const __m256i low = Load(p);
    const __m256i high = Load(p + 32);
    if ((Equal64(low, high, '\r')) != 0) break;
    const uint64_t feeds = Equal64(low, high, '\n');
    if (feeds == 0) {
      if (static_cast<size_t>(p + 64 - run.end) > longest) break;
      continue;
    }
    const char* first = p + std::countr_zero(feeds);
    if (static_cast<size_t>(first + 1 - run.end) > longest) break;
    if (run.firstEnd == nullptr) run.firstEnd = first + 1;
    run.lines += static_cast<uint32_t>(std::popcount(feeds));
    run.end = p + 64 - std::countl_zero(feeds);
  }
  const LineRun rest = WholeLinesPortable(run.end, end, longest);
  if (rest.lines == 0) return run;
  return {rest.end, run.firstEnd != nullptr ? run.firstEnd : rest.firstEnd, run.lines + rest.lines};
}

bool WideAvailable() {
  // A scan may run before the run-time library has looked at the processor
  // (a set made by a static constructor).
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

#else

char* BlankCommentsWide(char* p, char* end) {
  return BlankCommentsPortable(p, end);
}

size_t WhitespaceRunWide(const char* p) {
  return WhitespaceRunPortable(p);
}

LineRun WholeLinesWide(const char* begin, const char* end, size_t longest) {
  return WholeLinesPortable(begin, end, longest);
}

bool WideAvailable() {
  return false;
}

#endif

}  // namespace byte_scan_forms

char* BlankComments(char* begin, char* end) {
  return byte_scan_forms::WideAvailable() ? byte_scan_forms::BlankCommentsWide(begin, end)
                                          : byte_scan_forms::BlankCommentsPortable(begin, end);
}

namespace {

// The second half of a range blanked on a thread of its own.
struct HalfBlank {
  char* begin;
  char* end;
  char* content;
};

void BlankHalf(void* context) {
  HalfBlank& half = *static_cast<HalfBlank*>(context);
  half.content = BlankComments(half.begin, half.end);
}

}  // namespace

char* BlankCommentsInTwo(char* begin, char* end) {
  // The halves meet at a line start, where no comment runs on.
  char* const middle = begin + (end - begin) / 2;
  char* const feed =
      static_cast<char*>(std::memchr(middle, '\n', static_cast<size_t>(end - middle)));
  if (feed == nullptr) return BlankComments(begin, end);
  HalfBlank second{feed + 1, end, nullptr};
  BackgroundTask blanker;
  if (!blanker.Start(BlankHalf, &second)) return BlankComments(begin, end);
  char* const content = BlankComments(begin, second.begin);
  blanker.Wait();
  return content != second.begin ? content : second.content;
}

LineRun WholeLines(const char* begin, const char* end, size_t longest) {
  return byte_scan_forms::WideAvailable()
             ? byte_scan_forms::WholeLinesWide(begin, end, longest)
             : byte_scan_forms::WholeLinesPortable(begin, end, longest);
}

size_t LongWhitespaceRun(const char* p) {
  return byte_scan_forms::WideAvailable() ? byte_scan_forms::WhitespaceRunWide(p)
                                          : byte_scan_forms::WhitespaceRunPortable(p);
}
