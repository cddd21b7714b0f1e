#ifndef VELDRIN_PREPROCESSOR_MACRO_TABLE_H_
#define VELDRIN_PREPROCESSOR_MACRO_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "foundation/byte_scan.h"
#include "foundation/hash.h"
#include "foundation/list_node.h"
#include "preprocessor/macro.h"

// The macros of one preprocessing: a list of Macro in the order of their
// definition, and the indexes that find them at a position of a line. Define
// is the one way in, so the indexes always cover exactly the listed macros.
class MacroTable : public NodeList {
 public:
  // Macros one table holds; each costs about 600 bytes.
  static constexpr int32_t kMaxMacros = 100000;

  enum class Defined { kAdded, kDropped, kTooMany, kOutOfMemory };

  // `reserved`: the bytes besides NUL that the table's owner acts on itself;
  // they are never plain (IsPlain).
  explicit MacroTable(std::string_view reserved);
  MacroTable(const MacroTable&) = delete;
  MacroTable& operator=(const MacroTable&) = delete;
  ~MacroTable() override { delete[] slots_; }

  // A macro joins the table only through Define, and leaves it only when the
  // whole list is emptied: appending around Define would leave it out of the
  // indexes, taking one node out would leave it in them. Through a NodeList
  // reference the table is only read.
  bool Append(ListNode* node) = delete;
  ListNode* TakeHead() = delete;
  void TakeAll(NodeList& other) = delete;

  // Empty the indexes with the list, so that no lookup finds a macro that the
  // list no longer holds. Return true.
  bool DeleteAll() override;
  bool DetachAll() override;

  // Defines the macro `name` with `body`. Returns kAdded when it was
  // appended; kDropped when a macro of that name exists (only the first
  // definition of a name ever expands); kTooMany when the table is full;
  // kOutOfMemory when the memory for it cannot be had. Only kAdded changes
  // the table. Prints nothing.
  Defined Define(std::string_view name, std::string_view body);

  // The macro named `name`, or null when there is none.
  const Macro* Find(std::string_view name) const;

  // True when some macro's stem (its name up to its first "(", for most
  // names all of it) has `length` characters.
  bool HasStemLength(size_t length) const {
    return length < stemLengths_.size() && stemLengths_[length] != 0;
  }

  // The macros whose stem is `stem`, first defined first, or null when there
  // is none. An invocation ends its name with "(", so at a position only the
  // macros whose stem is the text up to the next "(" can match.
  const std::vector<const Macro*>* Candidates(std::string_view stem) const {
    if (!HasStemLength(stem.size())) return nullptr;
    const StemSlot* slot = FindSlot(StemKey::Of(stem));
    return slot->list == 0 ? nullptr : &byStem_[slot->list - 1];
  }

  // True when an invocation may start with `c`: it is the first character of
  // a macro's name, or "(" when a macro has the empty name.
  bool MayStartInvocation(char c) const { return starts_[static_cast<unsigned char>(c)]; }

  // True when `c` can be copied as it stands: it starts no invocation and is
  // neither NUL nor a reserved byte.
  bool IsPlain(char c) const { return !stops_.Contains(c); }

  // The first byte of [p, end) that is not plain, or `end`.
  const char* FindNotPlain(const char* p, const char* end) const {
    return stops_.FindFirst(p, end);
  }
  // The first byte at or after `p` that is not plain, at the latest the
  // string's terminator; kScanPadding - 1 bytes past it must be readable.
  const char* FindNotPlainInString(const char* p) const { return stops_.FindFirstInString(p); }

 private:
  // A stem as the lookup compares it: its length, and its first and last
  // eight bytes (overlapping when it is shorter; for fewer than eight, the
  // bytes that cover it). For stems of up to 16 bytes the key is the whole
  // stem; longer ones are compared in full as well.
  struct StemKey {
    uint64_t head;
    uint64_t tail;
    size_t length;
    const char* text;

    static StemKey Of(std::string_view stem) {
      const char* p = stem.data();
      const size_t n = stem.size();
      StemKey key{0, 0, n, p};
      if (n >= 8) {
        std::memcpy(&key.head, p, 8);
        std::memcpy(&key.tail, p + n - 8, 8);
      } else if (n >= 4) {
        uint32_t first;
        uint32_t last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        key.head = first | uint64_t{last} << 32;
      } else if (n > 0) {
        key.head = static_cast<unsigned char>(p[0]) |
                   uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
                   uint64_t{static_cast<unsigned char>(p[n - 1])} << 16;
      }
      return key;
    }
    uint64_t Hash() const {
      if (length > 16) return HashBytes(std::string_view(text, length));
      uint64_t hash = (head ^ (tail * 0x9E3779B97F4A7C15ull) ^ length) * 0xFF51AFD7ED558CCDull;
      return hash ^ (hash >> 32);
    }
  };
  // An open-addressing table of the stems that finds their list of macros:
  // a slot holds the stem's key and the list's number plus one (0 for a free
  // slot).
  struct StemSlot {
    uint64_t head;
    uint64_t tail;
    uint32_t length;
    uint32_t list;
  };
  // The slot of the stem `key`: its own, or the free one where it would go.
  const StemSlot* FindSlot(const StemKey& key) const {
    for (size_t i = static_cast<size_t>(key.Hash()) & mask_;; i = (i + 1) & mask_) {
      const StemSlot& slot = slots_[i];
      if (slot.list == 0) return &slot;
      if (slot.head == key.head && slot.tail == key.tail && slot.length == key.length &&
          (key.length <= 16 || stems_[slot.list - 1] == std::string_view(key.text, key.length))) {
        return &slot;
      }
    }
  }
  // Doubles the table (or makes the first one). Returns false when memory
  // runs out, changing nothing.
  bool Grow();
  // Empties every index; the stem table keeps its room.
  void Forget();

  std::vector<std::vector<const Macro*>> byStem_;
  std::vector<std::string_view> stems_;
  StemSlot* slots_ = nullptr;
  size_t mask_ = 0;
  // Names of the macros defined, viewing their own texts.
  std::unordered_set<std::string_view> names_;
  std::vector<uint8_t> stemLengths_;
  bool starts_[256] = {};
  // The bytes that are not plain, and those that are never plain.
  ByteSet stops_;
  ByteSet reserved_;
};

#endif  // VELDRIN_PREPROCESSOR_MACRO_TABLE_H_
