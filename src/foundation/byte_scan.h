#ifndef VELDRIN_FOUNDATION_BYTE_SCAN_H_
#define VELDRIN_FOUNDATION_BYTE_SCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/ascii.h"

// Scans of byte ranges eight bytes at a time.

// The scans of a string up to its terminator (ByteSet::FindFirstInString,
// WhitespaceRun) load up to 32 bytes at a time, at any position up to the
// terminator: every text they read is followed by this many readable bytes,
// its terminator the first of them. A compile's loaded text and a label's
// name are followed by as many zero bytes.
inline constexpr size_t kScanPadding = 32;

// Eight copies of the byte `c`.
constexpr uint64_t BroadcastByte(unsigned char c) {
  return 0x0101010101010101ull * c;
}

// A mask whose lowest set bit lies in the first byte of `word` that is 0 (in
// memory order), or 0 when no byte is; bits above the lowest may be wrong.
constexpr uint64_t ZeroBytes(uint64_t word) {
  return (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
}

inline uint64_t LoadWord(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The first byte of [p, end) that equals `a` or `b`, or `end`.
inline const char* FindEither(const char* p, const char* end, char a, char b) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, va), _mm_cmpeq_epi8(bytes, vb))));
    if (mask != 0) return p + std::countr_zero(mask);
  }
#endif
  const uint64_t wa = BroadcastByte(static_cast<unsigned char>(a));
  const uint64_t wb = BroadcastByte(static_cast<unsigned char>(b));
  for (; end - p >= 8; p += 8) {
    const uint64_t word = LoadWord(p);
    const uint64_t found = ZeroBytes(word ^ wa) | ZeroBytes(word ^ wb);
    if (found != 0) return p + std::countr_zero(found) / 8;
  }
  for (; p < end; ++p) {
    if (*p == a || *p == b) return p;
  }
  return end;
}

// Whether the build can scan with the vector extensions of x86-64 processors
// beyond its baseline, chosen when the program runs.
#if defined(__x86_64__) && defined(__GNUC__)
#define VELDRIN_WIDE_SCANS 1
#else
#define VELDRIN_WIDE_SCANS 0
#endif

// A set of bytes to look for in a range. On a processor with AVX2, a range is
// scanned 32 bytes at a time through two tables indexed by the low and the
// high half of each byte, for any set whose members have at most eight
// distinct high halves. Otherwise, while the set holds few bytes, a range is
// scanned sixteen (or eight) bytes at a time; a larger set is looked up byte
// by byte in a table.
class ByteSet {
 public:
  static constexpr int kWideScan = 8;

  // Scans with the processor's vector extensions when it has them.
  ByteSet() : ByteSet(true) {}
  // With `vectorExtensions` false, scans with the baseline instructions only.
  explicit ByteSet(bool vectorExtensions);

  void Add(unsigned char c) {
    if (member_[c]) return;
    member_[c] = true;
    if (count_ < kWideScan) {
#if defined(__SSE2__)
      wanted_[count_] = _mm_set1_epi8(static_cast<char>(c));
#endif
      words_[count_] = BroadcastByte(c);
    }
    ++count_;
    // Each distinct high half gets a bit of its own; a byte is a member when
    // the bit of its high half is among those of its low half.
    uint8_t& bucket = highBuckets_[c >> 4];
    if (bucket == 0) {
      if (buckets_ == 8) {
        nibbleScan_ = false;
        return;
      }
      bucket = static_cast<uint8_t>(1u << buckets_++);
    }
    lowBuckets_[c & 15] = static_cast<uint8_t>(lowBuckets_[c & 15] | bucket);
  }

  bool Contains(char c) const {
    return member_[static_cast<unsigned char>(c)];
  }

  // The first byte of [p, end) that is in the set, or `end`.
  const char* FindFirst(const char* p, const char* end) const {
#if VELDRIN_WIDE_SCANS
    if (nibbleScan_) return FindFirstByNibbles(p, end);
#endif
    return FindFirstPortable(p, end);
  }

  // The first byte at or after `p` that is in the set, for a set that holds
  // the zero byte, so that the scan ends at the string's terminator. Reads up
  // to kScanPadding - 1 bytes past the terminator, which must be readable.
  const char* FindFirstInString(const char* p) const {
#if VELDRIN_WIDE_SCANS
    if (nibbleScan_) return FindFirstInStringByNibbles(p);
#endif
    // The terminator is a member: up to it, the baseline scan's wide steps.
    return FindFirstPortable(p, p + std::strlen(p));
  }

 private:
  // FindFirst with the baseline instructions.
  const char* FindFirstPortable(const char* p, const char* end) const {
    if (count_ == 0) return end;
    if (count_ <= kWideScan) {
#if defined(__SSE2__)
      if (end - p >= 16) {
        const char* const last = end - 16;
        for (; p < last; p += 16) {
          const unsigned mask = WideMatches(p);
          if (mask != 0) return p + std::countr_zero(mask);
        }
        // The last 16 bytes of the range, in one load that overlaps bytes
        // already seen to hold no member.
        const unsigned mask = WideMatches(last) >> (p - last);
        return mask != 0 ? p + std::countr_zero(mask) : end;
      }
#endif
      for (; end - p >= 8; p += 8) {
        const uint64_t word = LoadWord(p);
        uint64_t found = 0;
        for (int i = 0; i < count_; ++i)
          found |= ZeroBytes(word ^ words_[i]);
        if (found != 0) return p + std::countr_zero(found) / 8;
      }
    }
    for (; p < end; ++p) {
      if (member_[static_cast<unsigned char>(*p)]) return p;
    }
    return end;
  }
#if defined(__SSE2__)
  // A bit for each of the 16 bytes at `p` that is one of the wide-scan bytes.
  unsigned WideMatches(const char* p) const {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i found = _mm_cmpeq_epi8(bytes, wanted_[0]);
    for (int i = 1; i < count_; ++i)
      found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, wanted_[i]));
    return static_cast<unsigned>(_mm_movemask_epi8(found));
  }
#endif
#if VELDRIN_WIDE_SCANS
  // FindFirst and FindFirstInString through the two tables, with AVX2.
  __attribute__((target("avx2"))) const char* FindFirstByNibbles(const char* p,
                                                                 const char* end) const;
  __attribute__((target("avx2"))) const char* FindFirstInStringByNibbles(const char* p) const;
#endif

  // For each low half of a byte, the bits of the high halves that members
  // with that low half have; for each high half, its bit (0: no member).
  alignas(16) uint8_t lowBuckets_[16] = {};
  alignas(16) uint8_t highBuckets_[16] = {};
  int buckets_ = 0;
  // Set while FindFirst goes through the tables.
  bool nibbleScan_ = false;
  bool member_[256] = {};
  // The first kWideScan bytes of the set, each in every lane of a word.
#if defined(__SSE2__)
  __m128i wanted_[kWideScan] = {};
#endif
  uint64_t words_[kWideScan] = {};
  int count_ = 0;
};

// The number of the first 16 bytes at `p` that are blank, tab, line feed or
// carriage return before the first that is none of them (16 when all are).
inline size_t ShortWhitespaceRun(const char* p) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i white = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))),
                                     _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
  const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(white)) & 0xFFFFu;
  return other != 0 ? static_cast<size_t>(std::countr_zero(other)) : 16;
#else
  size_t run = 0;
  for (; run < 16; ++run) {
    if (!IsWhitespace(p[run])) break;
  }
  return run;
#endif
}

// The number of bytes at `p` that are blank, tab, line feed or carriage
// return, as ShortWhitespaceRun counts them, for a run of any length.
size_t LongWhitespaceRun(const char* p);

// The number of bytes at `p` that are blank, tab, line feed or carriage
// return. Looks at many bytes at a time: at least kScanPadding readable
// bytes must follow every position up to the first byte that is none of
// them. The short runs between words are counted inline.
inline size_t WhitespaceRun(const char* p) {
  const size_t run = ShortWhitespaceRun(p);
  return run < 16 ? run : 16 + LongWhitespaceRun(p + 16);
}

// Blanks the comments of [begin, end) in place: every ';' and the bytes after
// it up to the line feed that ends its line become blanks. The range ends at
// its first zero byte. The scan knows nothing of quotes. Returns the first
// byte that is now neither blank, tab, line feed nor carriage return: the
// first zero byte or `end` when there is none before.
char* BlankComments(char* begin, char* end);

// As BlankComments, with the half of the range after the first line feed
// from its middle on blanked on a thread of its own where one can be had:
// for a large range, which two cores blank in about half the time. Every
// byte before the range's first zero byte ends as BlankComments leaves it,
// and the result is the same; comments after a zero byte in the first half
// may be blanked as well.
char* BlankCommentsInTwo(char* begin, char* end);

// The whole lines at the start of a range: those before the first that
// holds a carriage return or is longer than the longest allowed.
struct LineRun {
  const char* end;       // just after the last line's line feed
  const char* firstEnd;  // just after the first line's, or null
  uint32_t lines;
};

// The lines of [begin, end) from `begin` on, each ended by a line feed, at
// most `longest` bytes long with it and holding no carriage return, up to the
// first that is not such a line. `end` - `begin` is less than 2^32.
LineRun WholeLines(const char* begin, const char* end, size_t longest);

// The forms of the long scans, each on its own for the tests: the portable
// one, and the widest one the processor runs (the portable one again where
// WideAvailable is false).
namespace byte_scan_forms {
char* BlankCommentsPortable(char* begin, char* end);
char* BlankCommentsWide(char* begin, char* end);
size_t WhitespaceRunPortable(const char* p);
size_t WhitespaceRunWide(const char* p);
LineRun WholeLinesPortable(const char* begin, const char* end, size_t longest);
LineRun WholeLinesWide(const char* begin, const char* end, size_t longest);
bool WideAvailable();
}  // namespace byte_scan_forms

#endif  // VELDRIN_FOUNDATION_BYTE_SCAN_H_
