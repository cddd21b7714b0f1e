/*
 * Feeds byte strings through StreamLineReader from in-memory streams and checks how they split
 * into commands. The table cases collect lines until ReadLine returns false and compare the whole
 * list, so a lost or an extra line fails as well. A separate test reads one line and then the end
 * of the input to check the prompts.
 */
#include "shell/line_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "capture.h"
#include "test_util.h"

namespace {

// Reads every command line from `input`, as the monitor would.
std::vector<std::string> ReadAllLines(const std::string& input) {
  std::vector<std::string> lines;
  FILE* stream = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  StreamLineReader reader(stream);
  char line[kCommandLineSize];
  // The captured prompts are dropped here; the prompt test below checks them.
  CaptureOutput([&] {
    while (reader.ReadLine(":) ", line))
      lines.emplace_back(line);
  });
  std::fclose(stream);
  return lines;
}

struct ReadCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class LineReaderTest : public testing::TestWithParam<ReadCase> {};

TEST_P(LineReaderTest, SplitsCommands) {
  EXPECT_EQ(ReadAllLines(GetParam().input), GetParam().lines);
}

// The two lengths straddle the limit of 255 kept characters: after 254 letters a carriage return
// still fits and has to be stripped, after 255 it belongs to the discarded rest.
const std::string k254(254, 'a');
const std::string k255(255, 'b');

const ReadCase kReadCases[] = {
    {"Nothing", "", {}},
    {"LastLineWithoutLineEnd", "Q", {"Q"}},
    {"EmptyLines", "\n\nG\n", {"", "", "G"}},
    {"CarriageReturnBeforeLineFeed", "M0:3\r\nQ\r\n", {"M0:3", "Q"}},
    {"LoneCarriageReturnStays", "a\rb\n", {"a\rb"}},
    {"CarriageReturnAfter254", k254 + "\r\n", {k254}},
    {"CarriageReturnAfter255IsCut", k255 + "\r\nX\n", {k255, "X"}},
    {"RestOfLongLineDiscarded", k255 + "Q\nG\n", {k255, "G"}},
    {"VeryLongLineDiscarded", std::string(10000, 'c') + "\nZ", {std::string(255, 'c'), "Z"}},
    {"NulEndsTheCommand", std::string("M0\0:3\nQ\n", 8), {"M0", "Q"}},
};

INSTANTIATE_TEST_SUITE_P(Lines, LineReaderTest, testing::ValuesIn(kReadCases), CaseName<ReadCase>);

TEST(LineReaderTest, PromptIsWrittenBeforeEachRead) {
  std::string input = "G\n";
  FILE* stream = fmemopen(input.data(), input.size(), "r");
  StreamLineReader reader(stream);
  char line[kCommandLineSize];
  const std::string output = CaptureOutput([&] {
    EXPECT_TRUE(reader.ReadLine(":) ", line));
    // The read that meets the end of the input prompts too, hence two prompts for one line.
    EXPECT_FALSE(reader.ReadLine(":) ", line));
  });
  EXPECT_EQ(output, ":) :) ");
  std::fclose(stream);
}

}  // namespace
