/*
 * Checks a string holder that keeps short text in an array inside the object and longer text on
 * the heap. Its length counts the terminator, so 0 means no text at all and 1 means an empty
 * string. The tests move one object between the two stores, assign it pointers into its own
 * characters and format text up to the longest result it keeps.
 */
#include "foundation/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

bool InStore(const Text& text) {
  return text.CStr() == text.store;
}

TEST(TextTest, NothingAndEmptyAreDifferent) {
  Text nothing(nullptr);
  EXPECT_EQ(nothing.CStr(), nullptr);
  EXPECT_EQ(nothing.length, 0);
  Text empty("");
  ASSERT_NE(empty.CStr(), nullptr);
  EXPECT_STREQ(empty.CStr(), "");
  EXPECT_EQ(empty.length, 1);
  Text defaulted;
  EXPECT_EQ(defaulted.CStr(), nullptr);
}

TEST(TextTest, ShortStringsStayInsideLongOnesGoToTheHeap) {
  // With the terminator these take 255 and 256 bytes; the first still fits inside the object, the
  // second does not.
  const std::string s254(254, 'a');
  const std::string s255(255, 'b');
  Text inside(s254.c_str());
  EXPECT_TRUE(InStore(inside));
  EXPECT_EQ(inside.length, 255);
  Text outside(s255.c_str());
  EXPECT_FALSE(InStore(outside));
  EXPECT_EQ(outside.length, 256);
  EXPECT_EQ(std::string(outside.CStr()), s255);
}

TEST(TextTest, AssignReplacesAndMovesBetweenStores) {
  Text text(std::string(500, 'x').c_str());
  text.Assign(std::string(300, 'y').c_str());
  EXPECT_EQ(text.length, 301);
  EXPECT_FALSE(InStore(text));
  text.Assign("ten chars!");
  EXPECT_TRUE(InStore(text));
  EXPECT_STREQ(text.CStr(), "ten chars!");
  text.Assign(nullptr);
  EXPECT_EQ(text.CStr(), nullptr);
}

TEST(TextTest, AssignOfItsOwnCharacters) {
  Text text(std::string(400, 'z').c_str());
  char* before = text.CStr();
  // Assigning the very same pointer keeps the buffer, so pointers to it stay valid.
  text.Assign(text.CStr());
  EXPECT_EQ(text.CStr(), before);
  EXPECT_EQ(text.length, 401);
}

// Pointers into the middle of the Text's own characters are copied before the
// old characters are released (ASan reports any read of released memory).
TEST(TextTest, AssignFromInsideItself) {
  Text heap((std::string(100, 'a') + std::string(300, 'b')).c_str());
  heap.Assign(heap.CStr() + 100);
  EXPECT_EQ(std::string(heap.CStr()), std::string(300, 'b'));
  // Skipping 250 of the 300 characters leaves 50, so the text also moves from the heap into the
  // object.
  heap.Assign(heap.CStr() + 250);
  EXPECT_TRUE(InStore(heap));
  EXPECT_STREQ(heap.CStr(), std::string(50, 'b').c_str());
  Text inside("hello world");
  inside.Assign(inside.CStr() + 6);
  EXPECT_STREQ(inside.CStr(), "world");
}

TEST(TextTest, FormatAndItsCut) {
  Text name;
  name.Format("%s.opp", "prog");
  EXPECT_STREQ(name.CStr(), "prog.opp");
  EXPECT_EQ(name.length, 9);
  name.Format(nullptr);
  EXPECT_EQ(name.CStr(), nullptr);

  const std::string exact(10479, 'e');
  name.Format("%s", exact.c_str());
  EXPECT_EQ(std::string(name.CStr()), exact);
  // The result would be 10480 characters, one more than is kept, so the exclamation mark is
  // dropped.
  name.Format("%s!", exact.c_str());
  EXPECT_EQ(std::string(name.CStr()), exact);
}

TEST(TextTest, RangeConstructor) {
  const char line[] = "name body";
  Text name(line, 4);
  EXPECT_STREQ(name.CStr(), "name");
  // An empty range makes an empty string, not the null of a Text without a value.
  Text none(line, 0);
  EXPECT_STREQ(none.CStr(), "");
}

}  // namespace
