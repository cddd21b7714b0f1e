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
        }
      }
    }
  }
}

TEST(ByteScanTest, FindEitherAndWhitespaceRun) {
  std::mt19937 random(14);
  for (int round = 0; round < 2000; ++round) {
    std::string text = RandomText(random, random() % 90, std::string(" \t\n\r;ab") + '\0');
    const char* end = text.data() + text.size();
    const char* expected = text.data();
    while (expected < end && *expected != ';' && *expected != '\0')
      ++expected;
    ASSERT_EQ(FindEither(text.data(), end, ';', '\0'), expected) << text;

    size_t run = 0;
    while (run < text.size() && std::string(" \t\n\r").find(text[run]) != std::string::npos)
      ++run;
    text.append(16, 'x');  // what every scanned text has after its end
    ASSERT_EQ(WhitespaceRun(text.data()), run) << text;
  }
}

}  // namespace
