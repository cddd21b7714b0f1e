/*
 * Checks the listing that machine.List prints for a range of cells, one table row per test. Each
 * row writes its few cells into the store that the fixture has cleared, so unnamed cells hold 0
 * and list as STOP. The test then compares the captured text and the returned flag with the row,
 * and checks that listing leaves the machine's ip alone.
 */
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "capture.h"
#include "machine/machine_fixture.h"
#include "test_util.h"

namespace {

struct ListCase {
  const char* name;
  std::vector<std::pair<int32_t, Cell>> cells;
  int32_t from;
  // Counts cells, not instructions, and only bounds where an instruction may start: from 0 with
  // size 1 still prints a NORM that fills cells 0 to 3. Zero or less prints nothing and succeeds.
  int32_t size;
  const char* output;
  // An operand shown as ? still counts as success; false goes with an error line.
  bool result;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ListCase& c, std::ostream* os) {
  *os << c.name;
}

class ListTest : public MachineTest, public testing::WithParamInterface<ListCase> {};

TEST_P(ListTest, Prints) {
  const ListCase& c = GetParam();
  for (const auto& [index, value] : c.cells)
    machine.cells[index] = value;
  // Not 0, so that an ip reset by List would show.
  machine.ip = 3;
  // Starts as the opposite of the expected flag, so the test fails if the call never assigns it.
  bool result = !c.result;
  EXPECT_EQ(CaptureOutput([&] { result = machine.List(c.from, c.size); }), c.output);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(machine.ip, 3);
}

// As both from and size it sums to 4294967294, which wraps to -2 in 32 bits and would look like an
// end before the start.
constexpr int32_t kMax = 2147483647;
constexpr int32_t kMin = -2147483647 - 1;

// clang-format off
const ListCase kListCases[] = {
    {"EmptyRange", {}, 0, 0, "", true},
    {"NegativeSize", {}, 0, -5, "", true},
    {"Zeros", {}, 0, 3, "    0: STOP\n    1: STOP\n    2: STOP\n", true},
    {"CopyResolvesAndShowsCount", {{0, 2}, {1, 5}, {2, -6}, {3, 7}, {6, 9}, {7, 3}}, 0, 5,
     "    0: COPY 5,9,3\n    4: STOP\n", true},
    {"NormListedWholePastTheRange", {{0, 3}, {1, 4}, {2, -5}, {3, 6}, {5, 7}, {6, 8}, {7, 11}}, 0,
     1, "    0: NORM 4,11,8\n", true},
    {"CiteNotResolved", {{0, 1}, {1, -4}}, 0, 2, "    0: CITE -4\n", true},
    {"EveryMnemonic",
     {{0, 4}, {1, 1}, {2, 2}, {3, 5}, {4, 1}, {5, 2}, {6, 6}, {7, 1}, {8, 2}, {9, 7}, {10, 1},
      {11, 2}, {12, 10}, {13, 1}, {14, 2}, {15, 8}, {16, 15}, {17, 9}, {18, -16}},
     0, 19,
     "    0: ADD 1,2\n    3: SUB 1,2\n    6: MUL 1,2\n    9: DIV 1,2\n   12: NAND 1,2\n"
     "   15: OUTPUT 8\n   17: INPUT 8\n",
     true},
    {"UnknownOpcodeEnds", {{0, 1}, {2, 99}}, 0, 10,
     "    0: CITE 0\n    2: *** ERROR, UNKNOWN INSTRUCTION 99 AT IP 2\n", false},
    {"NegativeOpcode", {{0, -1}}, 0, 1, "    0: *** ERROR, UNKNOWN INSTRUCTION -1 AT IP 0\n", false},
    {"EndOfStore", {}, 131070, 5, "131070: STOP\n131071: STOP\n*** ERROR, RAN OUT OF MEMORY\n",
     false},
    {"FromPastTheStore", {}, 131072, 1, "*** ERROR, RAN OUT OF MEMORY\n", false},
    {"NegativeFrom", {}, -5, 10, "*** ERROR, CELL -5 OUTSIDE MEMORY\n", false},
    {"EndComputedWithoutWrap", {{131071, 1}}, kMax, kMax, "*** ERROR, RAN OUT OF MEMORY\n", false},
    {"MinimumFrom", {}, kMin, kMax, "*** ERROR, CELL -2147483648 OUTSIDE MEMORY\n", false},
    {"OperandCellsPastTheEnd", {{131070, 2}}, 131070, 1, "131070: COPY 0,?,?\n", true},
    {"IndirectionOutside", {{0, 4}, {1, -200000}, {2, -2147483647 - 1}}, 0, 3, "    0: ADD ?,?\n",
     true},
    {"ContentOutside", {{0, 8}, {1, 140000}, {2, 3}, {3, 0}, {4, -9}, {5, 200000}, {9, -4}}, 0, 7,
     "    0: OUTPUT ?\n    2: NORM 0,?,?\n    6: STOP\n", true},
};

// clang-format on

INSTANTIATE_TEST_SUITE_P(Listing, ListTest, testing::ValuesIn(kListCases), CaseName<ListCase>);

}  // namespace
