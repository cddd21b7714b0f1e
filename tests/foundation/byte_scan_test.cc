// The scans that look at many bytes at a time must find exactly what a walk
// byte by byte finds: the first match, at every offset and length, with
// sets small enough for the wide scan and too large for it.

#include "foundation/byte_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Random text over a small alphabet, so that every byte of it is met often.
std::string RandomText(std::mt19937& random, size_t size, const std::string& alphabet) {
  std::string text(size, ' ');
  for (char& c : text)
    c = alphabet[random() % alphabet.size()];
  return text;
}

TEST(ByteScanTest, ByteSetFindsTheFirstMember) {
  std::mt19937 random(13);
  // Bytes of every high half, so that sets of few and of many distinct high
  // halves are met, and a filler that keeps members apart for whole blocks.
  const std::string alphabet =
      std::string("abcdefghij#{}Mp09\x80\x9f\xa5\xff") + '\0' + std::string(60, 'x');
  const std::vector<std::string> sets = {
      "",
      "#",
      std::string("#{}") + '\0',
      "abcdefgh",
      "abcdefghi#",
      std::string("#{}MNp") + '\0',
      "0\x80\x9f",
      // Nine distinct high halves: more than the tables of the wide scan hold.
      std::string("\x11#0Mp\x80\x9f\xa5\xff") + '\0',
  };
  for (const bool vectorExtensions : {true, false}) {
    for (const std::string& members : sets) {
      ByteSet set(vectorExtensions);
      for (const char c : members)
        set.Add(static_cast<unsigned char>(c));
      for (int round = 0; round < 300; ++round) {
        const std::string text = RandomText(random, random() % 140, alphabet);
        for (size_t from = 0; from <= text.size(); from += 1 + from / 8) {
          const char* begin = text.data() + from;
          const char* end = text.data() + text.size();
          const char* expected = begin;
          while (expected < end && members.find(*expected) == std::string::npos)
            ++expected;
          ASSERT_EQ(set.FindFirst(begin, end) - text.data(), expected - text.data())
              << "members " << members.size() << ", text " << text << ", from " << from
              << ", vector extensions " << vectorExtensions;
          // A set that holds the zero byte also scans a string to its
          // terminator, whatever the readable bytes after it hold.
          if (members.find('\0') != std::string::npos) {
            const std::string string = text + '\0' + std::string(kScanPadding - 1, members[0]);
            ASSERT_EQ(set.FindFirstInString(string.data() + from) - string.data(),
                      expected - text.data())
                << "members " << members.size() << ", text " << text << ", from " << from
                << ", vector extensions " << vectorExtensions;
          }
        }
      }
    }
  }
}

TEST(ByteScanTest, FindEitherFindsTheFirstOfTwo) {
  std::mt19937 random(14);
  for (int round = 0; round < 2000; ++round) {
    const std::string text = RandomText(random, random() % 90, std::string(" \t\n\r;ab") + '\0');
    const char* end = text.data() + text.size();
    const char* expected = text.data();
    while (expected < end && *expected != ';' && *expected != '\0')
      ++expected;
    ASSERT_EQ(FindEither(text.data(), end, ';', '\0'), expected) << text;
  }
}

// Each form of the long scans against a walk byte by byte, on texts whose
// runs, comments and lines are shorter and longer than the widths scanned at
// once, at every alignment.
struct Form {
  const char* name;
  char* (*blank)(char*, char*);
  size_t (*whitespace)(const char*);
  LineRun (*lines)(const char*, const char*, size_t);
};

std::vector<Form> Forms() {
  std::vector<Form> forms = {
      {"portable", byte_scan_forms::BlankCommentsPortable, byte_scan_forms::WhitespaceRunPortable,
       byte_scan_forms::WholeLinesPortable},
      {"chosen", BlankComments, WhitespaceRun, WholeLines}};
  if (byte_scan_forms::WideAvailable()) {
    forms.push_back({"wide", byte_scan_forms::BlankCommentsWide, byte_scan_forms::WhitespaceRunWide,
                     byte_scan_forms::WholeLinesWide});
  }
  return forms;
}

// Text made of pieces of random length (up to `longest`), each a run of one
// kind: blanks, a comment, words, line feeds, and now and then a carriage
// return or a zero byte.
std::string PieceText(std::mt19937& random, size_t size, size_t longest) {
  std::string text;
  while (text.size() < size) {
    const size_t length = 1 + random() % longest;
    switch (random() % 8) {
      case 0:
      case 1:
        text.append(length, " \t"[random() % 2]);
        break;
      case 2:
        text += ';' + std::string(length, 'c');
        break;
      case 3:
        text.append(length, 'w');
        break;
      case 4:
      case 5:
        text.append(1 + random() % 3, '\n');
        break;
      case 6:
        text += random() % 4 == 0 ? '\r' : ';';
        break;
      default:
        if (random() % 8 == 0) text += '\0';
    }
  }
  text.resize(size);
  return text;
}

std::string BlankedByteByByte(std::string text) {
  bool comment = false;
  for (char& c : text) {
    if (c == '\0') break;
    if (c == '\n') comment = false;
    if (c == ';') comment = true;
    if (comment) c = ' ';
  }
  return text;
}

TEST(ByteScanTest, LongScansMatchAWalkByteByByte) {
  std::mt19937 random(15);
  for (const Form& form : Forms()) {
    SCOPED_TRACE(form.name);
    for (int round = 0; round < 3000; ++round) {
      const size_t longest = round % 3 == 0 ? 8 : round % 3 == 1 ? 70 : 300;
      const size_t size = random() % (round % 10 == 0 ? 2000 : 200);
      const size_t offset = random() % 64;
      std::string buffer(offset, 'x');
      buffer += PieceText(random, size, longest);
      const std::string original = buffer.substr(offset);
      buffer.append(kScanPadding, '\0');  // what every scanned text has after its end
      char* text = buffer.data() + offset;

      // Line runs, with the longest line allowed below and above a block.
      for (const size_t allowed : {size_t{5}, size_t{64}, size_t{100}, size_t{10239}}) {
        LineRun expected{text, nullptr, 0};
        const char* p = text;
        for (;;) {
          const char* feed = p;
          while (feed < text + size && *feed != '\n' && *feed != '\r')
            ++feed;
          if (feed == text + size || *feed == '\r' || static_cast<size_t>(feed + 1 - p) > allowed)
            break;
          p = feed + 1;
          expected.end = p;
          if (expected.firstEnd == nullptr) expected.firstEnd = p;
          ++expected.lines;
        }
        const LineRun run = form.lines(text, text + size, allowed);
        ASSERT_EQ(run.lines, expected.lines) << "allowed " << allowed << ": " << original;
        ASSERT_EQ(run.end, expected.end) << original;
        ASSERT_EQ(run.firstEnd, expected.firstEnd) << original;
      }

      size_t whitespace = 0;
      while (whitespace < size &&
             std::string(" \t\n\r").find(text[whitespace]) != std::string::npos)
        ++whitespace;
      ASSERT_EQ(form.whitespace(text), whitespace) << original;

      const std::string blanked = BlankedByteByByte(original);
      size_t content = 0;
      while (content < size && std::string(" \t\n\r").find(blanked[content]) != std::string::npos)
        ++content;
      ASSERT_EQ(form.blank(text, text + size) - text, static_cast<ptrdiff_t>(content)) << original;
      ASSERT_EQ(std::string(text, size), blanked) << original;
      ASSERT_EQ(buffer.substr(0, offset), std::string(offset, 'x'));
      ASSERT_EQ(buffer.substr(offset + size), std::string(kScanPadding, '\0'));
    }
  }
}

// Blanking in two halves leaves every byte before the first zero byte as
// blanking in one does, and finds the same first statement, wherever the
// middle falls: in a comment, on a line feed, in a line with no feed after
// it, before or after a zero byte.
TEST(ByteScanTest, BlankingInTwoMatchesBlankingInOne) {
  std::mt19937 random(16);
  for (int round = 0; round < 3000; ++round) {
    const size_t size = random() % (round % 10 == 0 ? 3000 : 300);
    const std::string original = PieceText(random, size,
                                           round % 3 == 0   ? 8
                                           : round % 3 == 1 ? 70
                                                            : 400);
    std::string one = original + std::string(kScanPadding, '\0');
    std::string two = one;
    char* const content = BlankComments(one.data(), one.data() + size);
    char* const contentInTwo = BlankCommentsInTwo(two.data(), two.data() + size);
    ASSERT_EQ(contentInTwo - two.data(), content - one.data()) << original;
    const size_t zero = one.find('\0');
    ASSERT_EQ(two.substr(0, zero), one.substr(0, zero)) << original;
    ASSERT_EQ(two.substr(size), std::string(kScanPadding, '\0'));
  }
}

}  // namespace
