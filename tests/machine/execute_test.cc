#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "capture.h"
#include "machine/machine_fixture.h"
#include "test_util.h"

namespace {

using Cells = std::vector<std::pair<int32_t, Cell>>;

// One instruction with its surroundings. A case lists only the cells that matter:
// StopStaysOnItsCell stores nothing and still runs, because the zero in cell 0 is a STOP.
struct StepCase {
  const char* name;
  // An operand n that names a cell means cell n, while -n means the cell whose index is held in
  // cell n. In OutputIndirectTraced the operand -3 finds 10 in cell 3, and cell 10 holds 72,
  // printed as H.
  Cells cells;  // (index, value) stored before the step
  int32_t ip;   // where the step starts
  // A traced step starts its line with ip, padded to three places: "  0: " but "1000: ". Errors
  // are printed with or without the trace.
  bool trace;
  const char* output;  // everything the step prints
  bool result;
  // A failed step may still have moved ip. Once the operands are read, ip is past them, as in
  // DivByZero, which ends at 3; an unknown opcode, or operands that do not fit in the store, leave
  // it on the instruction.
  int32_t ipAfter;
  // Cells that are not listed are not compared, so a case that guards against a write too far
  // names that cell: CopyCountFromCell copies 3 cells to 11 and up, and expects 0 in cell 14.
  Cells expected;  // (index, value) after the step
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const StepCase& c, std::ostream* os) {
  *os << c.name;
}

class StepTest : public MachineTest, public testing::WithParamInterface<StepCase> {};

TEST_P(StepTest, PrintsMovesAndStores) {
  const StepCase& c = GetParam();
  for (const auto& [index, value] : c.cells)
    machine.cells[index] = value;
  machine.ip = c.ip;
  machine.debugMode = c.trace;
  bool result = false;
  EXPECT_EQ(CaptureOutput([&] { result = machine.Step(); }), c.output);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(machine.ip, c.ipAfter);
  for (const auto& [index, value] : c.expected)
    EXPECT_EQ(machine.cells[index], value) << index;
}

// The highest valid index, 131071. An ADD at kLast - 1 has room for only one of its two operands,
// which is how OperandsPastTheEnd runs out of memory.
constexpr int32_t kLast = CellMachine::kCapacity - 1;

// clang-format off
const StepCase kStepCases[] = {
    {"StopStaysOnItsCell", {}, 0, false, "STOP\n", true, 0, {}},
    {"StopTraced", {}, 0, true, "  0: STOP\n", true, 0, {}},
    {"AddTraced", {{0, 4}, {1, 5}, {2, 6}, {5, 10}, {6, 20}}, 0, true,
     "  0: Add cell 5 to cell 6\n", true, 3, {{6, 30}}},
    {"AddWraps", {{0, 4}, {1, 5}, {2, 6}, {5, 1}, {6, 2147483647}}, 0, false, "", true, 3,
     {{6, -2147483647 - 1}}},
    {"AddSameCellDoubles", {{0, 4}, {1, 7}, {2, 7}, {7, 21}}, 0, false, "", true, 3, {{7, 42}}},
    {"SubSameCellClears", {{0, 5}, {1, 7}, {2, 7}, {7, 21}}, 0, false, "", true, 3, {{7, 0}}},
    {"MulNamesReceiverFirst", {{0, 6}, {1, 5}, {2, 6}, {5, 10}, {6, 20}}, 0, true,
     "  0: Multiply cell 6 with cell 5\n", true, 3, {{6, 200}}},
    {"MulKeepsLow32Bits", {{0, 6}, {1, 5}, {2, 6}, {5, 65536}, {6, 65537}}, 0, false, "", true, 3,
     {{6, 65536}}},
    {"DivTruncatesTowardZero", {{0, 7}, {1, 5}, {2, 6}, {5, 2}, {6, -7}}, 0, false, "", true, 3,
     {{6, -3}}},
    {"DivOfMinByMinusOneWraps", {{0, 7}, {1, 5}, {2, 6}, {5, -1}, {6, -2147483647 - 1}}, 0, false,
     "", true, 3, {{6, -2147483647 - 1}}},
    {"DivByZero", {{0, 7}, {1, 5}, {2, 6}, {6, 9}}, 0, true,
     "  0: Divide cell 6 by cell 5\n*** ERROR, DIVISION BY ZERO AT IP 2\n", false, 3, {{6, 9}}},
    {"NandIsComplementOfOr", {{0, 10}, {1, 5}, {2, 6}, {5, 12}, {6, 10}}, 0, true,
     "  0: Nand cell 6 with cell 5\n", true, 3, {{6, -15}}},
    {"NandSameCellComplements", {{0, 10}, {1, 7}, {2, 7}, {7, 5}}, 0, false, "", true, 3,
     {{7, -6}}},
    {"CiteTraced", {{0, 1}, {1, -4}}, 0, true, "  0: cite -4\n", true, 2, {}},
    {"CiteSilent", {{0, 1}, {1, 9}}, 0, false, "", true, 2, {}},
    {"InputPrintsAlways", {{0, 9}, {1, 12}}, 0, false, "Input character to cell 12\n", true, 2,
     {{12, 0}}},
    {"OutputLow8Bits", {{0, 8}, {1, 5}, {5, 321}}, 0, false, "A", true, 2, {}},
    {"OutputIndirectTraced", {{0, 8}, {1, -3}, {3, 10}, {10, 72}}, 0, true,
     "  0: Output character from cell -3\nH\n", true, 2, {}},
    {"CopyCountFromCell", {{0, 2}, {1, 10}, {2, 11}, {3, 20}, {10, 7}, {20, 3}}, 0, true,
     "  0: Copy 3 cells from 10 to 11\n", true, 4, {{10, 7}, {11, 7}, {12, 7}, {13, 7}, {14, 0}}},
    {"CopyNothingForNegativeCount", {{0, 2}, {1, 10}, {2, 11}, {3, 20}, {10, 7}, {20, -3}}, 0, false,
     "", true, 4, {{11, 0}}},
    {"CopyDownwards", {{0, 2}, {1, 11}, {2, 10}, {3, 20}, {11, 1}, {12, 2}, {13, 3}, {20, 3}}, 0,
     false, "", true, 4, {{10, 1}, {11, 2}, {12, 3}, {13, 3}}},
    {"CopyOverlapRepeatsPattern",
     {{0, 2}, {1, 10}, {2, 12}, {3, 20}, {10, 1}, {11, 2}, {20, 5}}, 0, false, "", true, 4,
     {{12, 1}, {13, 2}, {14, 1}, {15, 2}, {16, 1}, {17, 0}}},
    {"NormPassesTakesFactor", {{0, 3}, {1, 2}, {2, 10}, {3, 11}, {10, -5}, {11, 42}}, 0, true,
     "  0: Evaluate -5 using code 2, factor 42\nEvaluates to 42\n", true, 4, {{10, 42}}},
    {"NormFailsGivesZero", {{0, 3}, {1, 2}, {2, 10}, {3, 11}, {10, 5}, {11, 42}}, 0, false, "", true,
     4, {{10, 0}}},
    {"NormCodeFromIndirection", {{0, 3}, {1, -4}, {2, 9}, {3, 6}, {4, 0}, {6, 8}}, 0, false, "",
     true, 4, {{9, 8}}},
    {"NormUnknownCodeHasNoLineEnd", {{0, 3}, {1, 9}, {2, 10}, {3, 11}, {10, 5}}, 0, false,
     "*** ERROR, UNKNOWN NORMCODE 9 AT IP 2", false, 4, {{10, 5}}},
    {"UnknownOpcode", {{0, 11}}, 0, true, "  0: *** ERROR, UNKNOWN INSTRUCTION 11 AT IP 0\n", false,
     0, {}},
    {"NegativeOpcode", {{0, -1}}, 0, false, "*** ERROR, UNKNOWN INSTRUCTION -1 AT IP 0\n", false, 0,
     {}},
    {"WidePrefix", {{1000, 1}}, 1000, true, "1000: cite 0\n", true, 1002, {}},
    {"IpAtCapacity", {}, CellMachine::kCapacity, true, "*** ERROR, RAN OUT OF MEMORY\n", false,
     CellMachine::kCapacity, {}},
    {"OperandsPastTheEnd", {{kLast - 1, 4}}, kLast - 1, true,
     "131070: *** ERROR, RAN OUT OF MEMORY\n", false, kLast - 1, {}},
    {"IndirectionOutside", {{0, 4}, {1, -200000}, {2, 6}}, 0, true,
     "  0: *** ERROR, CELL 200000 OUTSIDE MEMORY AT IP 0\n", false, 3, {}},
    {"IndirectionOfMinimum", {{0, 8}, {1, -2147483647 - 1}}, 0, false,
     "*** ERROR, CELL 2147483648 OUTSIDE MEMORY AT IP 0\n", false, 2, {}},
    {"ResolvedIndexNegative", {{0, 4}, {1, -5}, {2, 6}, {5, -3}}, 0, false,
     "*** ERROR, CELL -3 OUTSIDE MEMORY AT IP 0\n", false, 3, {}},
    {"SecondOperandChecked", {{0, 5}, {1, 6}, {2, 131072}}, 0, false,
     "*** ERROR, CELL 131072 OUTSIDE MEMORY AT IP 0\n", false, 3, {}},
    {"CopyCountCellOutside", {{0, 2}, {1, 10}, {2, 11}, {3, -7}}, 0, false,
     "*** ERROR, CELL -7 OUTSIDE MEMORY AT IP 0\n", false, 4, {}},
    {"CopySourceNegative", {{0, 2}, {1, -5}, {2, 11}, {3, 20}, {5, -2}, {20, 3}}, 0, false,
     "*** ERROR, CELL -2 OUTSIDE MEMORY AT IP 0\n", false, 4, {{11, 0}}},
    {"CopyDestinationRunsPastEnd", {{0, 2}, {1, 10}, {2, 131070}, {3, 20}, {10, 9}, {20, 3}}, 0,
     true, "  0: *** ERROR, CELL 131072 OUTSIDE MEMORY AT IP 0\n", false, 4, {{131070, 0}}},
    {"CopyZeroCountChecksNoRange", {{0, 2}, {1, -8}, {2, 500000}, {3, 20}, {8, 0}}, 0, false, "",
     true, 4, {}},
    {"NormTestedCellOutside", {{0, 3}, {1, 0}, {2, 140000}, {3, 11}}, 0, false,
     "*** ERROR, CELL 140000 OUTSIDE MEMORY AT IP 0\n", false, 4, {}},
    {"NormFactorCellOutside", {{0, 3}, {1, 0}, {2, 10}, {3, -1}}, 0, false,
     "*** ERROR, CELL -1 OUTSIDE MEMORY AT IP 0\n", false, 4, {}},
    {"OutputCellOutside", {{0, 8}, {1, -5}, {5, 999999}}, 0, false,
     "*** ERROR, CELL 999999 OUTSIDE MEMORY AT IP 0\n", false, 2, {}},
};

// clang-format on

INSTANTIATE_TEST_SUITE_P(Instructions, StepTest, testing::ValuesIn(kStepCases), CaseName<StepCase>);

using RunTest = MachineTest;

TEST_F(RunTest, StopsBeforeZeroAndEndsTheLine) {
  // ADD cell 5 to cell 6 gives 10 + 20 = 30; the zero in cell 3 then ends the run.
  Load(0, {4, 5, 6, 0, 0, 10, 20});
  // Run has to start at cell 0 by itself. Starting from 77, it would meet a zero cell at once and
  // leave ip there.
  machine.ip = 77;
  bool result = false;
  EXPECT_EQ(CaptureOutput([&] { result = machine.Run(); }), "\r\n");
  EXPECT_TRUE(result);
  EXPECT_EQ(machine.ip, 3);
  EXPECT_EQ(machine.cells[6], 30);
  // Run stops in front of the zero without printing STOP; only a step onto that cell prints it.
  EXPECT_EQ(CaptureOutput([] { machine.Step(); }), "STOP\n");
}

TEST_F(RunTest, StopsAtTheFirstError) {
  Load(0, {11});
  // Starts as true, so the false expected below can only come from Run.
  bool result = true;
  EXPECT_EQ(CaptureOutput([&] { result = machine.Run(); }),
            "*** ERROR, UNKNOWN INSTRUCTION 11 AT IP 0\n");
  EXPECT_FALSE(result);
  EXPECT_EQ(machine.ip, 0);
}

TEST_F(RunTest, RunningOffTheEndOfTheStore) {
  // Fills the store with cites of 0, two cells each. The capacity is even, so the last one ends
  // exactly at the end and ip stops at the capacity.
  for (int32_t i = 0; i < machine.capacity; i += 2)
    machine.cells[i] = 1;
  bool result = true;
  EXPECT_EQ(CaptureOutput([&] { result = machine.Run(); }), "*** ERROR, RAN OUT OF MEMORY\n");
  EXPECT_FALSE(result);
  EXPECT_EQ(machine.ip, machine.capacity);
}

// A loop by self-replication: the COPY repeats its own four cells through the
// next 40, so ten copies of it run after it, each doing the same.
TEST_F(RunTest, CopyReplicatesItsOwnCodeAhead) {
  Load(0, {2, 0, 4, 100});
  machine.cells[100] = 40;
  machine.debugMode = true;
  std::string expected;
  // The copies stand at 0, 4 and so on up to 40, eleven in all. Every one has the same operands,
  // so the trace lines differ only in ip, padded to three places.
  for (int32_t p = 0; p <= 40; p += 4) {
    expected += (p < 10 ? "  " : " ") + std::to_string(p) + ": Copy 40 cells from 0 to 4\n";
  }
  EXPECT_EQ(CaptureOutput([] { machine.Run(); }), expected + "\r\n");
  // The first copy fills cells 4 to 43, so cell 44 is the first zero after the code.
  EXPECT_EQ(machine.ip, 44);
}

// Upward copies over an overlap are done in block moves: 32000 copies of 65536
// cells each must take seconds, not minutes. The code is 32000 identical
// instructions, so copying it four cells up leaves it unchanged.
TEST_F(RunTest, ManyLargeOverlappingCopiesAreFast) {
  constexpr int32_t kCopies = 32000;
  for (int32_t i = 0; i < kCopies; ++i)
    Load(i * 4, {2, 0, 4, 131071});
  // The count lies in the last cell, beyond the 128000 cells of code and beyond cell 65539, the
  // last one a copy writes. No copy can change the count.
  machine.cells[131071] = 65536;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CaptureOutput([] { machine.Run(); }), "\r\n");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(machine.ip, kCopies * 4);
  // This is the source operand of the last instruction, in cell 127997, which must still be 0.
  EXPECT_EQ(machine.cells[kCopies * 4 - 3], 0);
  // A wide bound, meant to tell block moves from copying cell by cell and not to measure speed.
  EXPECT_LT(seconds, 30.0);
  RecordProperty("seconds", std::to_string(seconds));
}

// The machine's two streams: program bytes on one, everything else on the
// other. Each test points them at two scratch files.
class StreamsTest : public MachineTest {
 protected:
  // The machine is given the bare FILE pointers, while the fixture keeps them and closes them in
  // TearDown.
  void SetUp() override {
    MachineTest::SetUp();
    bytes = std::tmpfile();
    text = std::tmpfile();
    ASSERT_NE(bytes, nullptr);
    ASSERT_NE(text, nullptr);
    machine.output = bytes;
    machine.messages = text;
  }
  // The files are closed last, so that they are still open while the base fixture is torn down.
  void TearDown() override {
    MachineTest::TearDown();
    std::fclose(bytes);
    std::fclose(text);
  }

  FILE* bytes = nullptr;
  FILE* text = nullptr;
};

// Prints "Hi" with a NUL between and a byte above 127 after: OUTPUT 7,
// OUTPUT 8, OUTPUT 9, OUTPUT 10, then the data.
void LoadGreeting() {
  // Four OUTPUT instructions for cells 20 to 23, then a STOP in cell 8, where ip comes to rest.
  const Cell program[] = {8, 20, 8, 21, 8, 22, 8, 23, 0};
  for (int32_t i = 0; i < 9; ++i)
    machine.cells[i] = program[i];
  machine.cells[20] = 'H';
  machine.cells[21] = 256;  // the low 8 bits: a NUL
  machine.cells[22] = 'i';
  machine.cells[23] = -2;  // the low 8 bits: 0xFE
}

TEST_F(StreamsTest, ProgramBytesAndTraceGoApart) {
  LoadGreeting();
  machine.debugMode = true;
  EXPECT_TRUE(machine.Run());
  // The length is given because the second byte is a NUL, at which a string made from the bare
  // literal would end.
  EXPECT_EQ(ReadBack(bytes), std::string("H\0i\xFE", 4));
  // Each OUTPUT ends its trace line and then writes another line end after the character. With the
  // character on the other stream, that leaves an empty line here.
  EXPECT_EQ(ReadBack(text),
            "  0: Output character from cell 20\n\n"
            "  2: Output character from cell 21\n\n"
            "  4: Output character from cell 22\n\n"
            "  6: Output character from cell 23\n\n"
            "\r\n");
}

TEST_F(StreamsTest, RunToRestPrintsNoLineEnd) {
  LoadGreeting();
  // Unlike Run, this adds no "\r\n" to the messages, so a program that neither fails nor is traced
  // leaves them empty.
  EXPECT_TRUE(machine.RunToRest());
  EXPECT_EQ(ReadBack(bytes), std::string("H\0i\xFE", 4));
  EXPECT_EQ(ReadBack(text), "");
  EXPECT_EQ(machine.ip, 8);
}

TEST_F(StreamsTest, ErrorsListingAndDumpGoToMessages) {
  // OUTPUT cell 20, then DIV at cell 2, which divides cell 6 (9) by cell 5 (0). The error names IP
  // 4, the last operand of the DIV, and not the cell where the instruction starts.
  Load(0, {8, 20, 7, 5, 6, 0, 9});
  machine.cells[20] = 'A';
  EXPECT_FALSE(machine.Run());
  // The listing shows what the operand's cell holds, not its index: cell 20 holds 'A', so the line
  // reads OUTPUT 65.
  EXPECT_TRUE(machine.List(0, 2));
  EXPECT_TRUE(machine.Dump(5, 2));
  // Only one of the two cells exists. Its value is printed before the error, so a failed dump
  // still leaves output.
  EXPECT_FALSE(machine.Dump(131071, 2));
  EXPECT_EQ(ReadBack(bytes), "A");
  EXPECT_EQ(ReadBack(text),
            "*** ERROR, DIVISION BY ZERO AT IP 4\n"
            "    0: OUTPUT 65\n"
            "0, 9, \n"
            "0, \n*** ERROR, RAN OUT OF MEMORY\n");
}

// Four ADDs in a row; the step limit lets through at most that many.
TEST_F(StreamsTest, StepLimit) {
  struct Case {
    int64_t limit;
    bool result;
    int32_t ipAfter;
    Cell sum;
    const char* messages;
  };
  // The STOP does not count as a step: a limit of 4 lets all four ADDs run and the program end
  // normally. With 3, the run fails before the fourth ADD, with ip on it at 9 and a sum of 3.
  const Case cases[] = {
      {CellMachine::kNoStepLimit, true, 12, 4, ""},
      {4, true, 12, 4, ""},
      {3, false, 9, 3, "*** ERROR, STEP LIMIT 3 REACHED AT IP 9\n"},
      {0, false, 0, 0, "*** ERROR, STEP LIMIT 0 REACHED AT IP 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // Cell 21 collects the sum and has to start from zero in every case.
    Reset();
    std::fclose(text);
    // A fresh file keeps the messages of earlier cases out of the comparison. The machine must
    // then be pointed at it, since the old stream is closed; TearDown closes the last one.
    text = std::tmpfile();
    ASSERT_NE(text, nullptr);
    machine.messages = text;
    for (int32_t i = 0; i < 12; i += 3)
      Load(i, {4, 20, 21});
    machine.cells[20] = 1;
    machine.stepLimit = c.limit;
    EXPECT_EQ(machine.RunToRest(), c.result);
    EXPECT_EQ(machine.ip, c.ipAfter);
    EXPECT_EQ(machine.cells[21], c.sum);
    EXPECT_EQ(ReadBack(text), c.messages);
  }
}

// Ctrl-C, as the monitor's handler delivers it, arrives while the machine
// writes: the stream below asks for an interrupt at its first byte and keeps
// what it is given.
// INPUT with an input stream: one byte per instruction into the cell the
// operand names as stored, -1 once the input is used up; its line belongs to
// the trace then, and its cell is checked like any other.
TEST_F(StreamsTest, InputReadsBytesThenMinusOne) {
  FILE* input = std::tmpfile();
  ASSERT_NE(input, nullptr);
  std::fputs("A\xFF", input);
  std::rewind(input);
  machine.input = input;
  struct Case {
    bool trace;
    Cell stored;
    const char* messages;
  };
  const Case cases[] = {
      {false, 'A', ""},
      {true, 255, "  0: Input character to cell 30\n"},
      {false, -1, ""},
      {false, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::fclose(text);
    text = std::tmpfile();
    ASSERT_NE(text, nullptr);
    machine.messages = text;
    Load(0, {9, 30});
    machine.cells[30] = 7;
    machine.ip = 0;
    machine.debugMode = c.trace;
    EXPECT_TRUE(machine.Step());
    EXPECT_EQ(machine.ip, 2);
    EXPECT_EQ(machine.cells[30], c.stored);
    EXPECT_EQ(ReadBack(text), c.messages);
  }

  // An operand outside the store, the indirect form included, fails.
  for (const Cell operand : {Cell{CellMachine::kCapacity}, Cell{-3}}) {
    std::fclose(text);
    text = std::tmpfile();
    ASSERT_NE(text, nullptr);
    machine.messages = text;
    machine.debugMode = false;
    Load(0, {9, operand});
    machine.ip = 0;
    EXPECT_FALSE(machine.Step());
    EXPECT_EQ(ReadBack(text),
              "*** ERROR, CELL " + std::to_string(operand) + " OUTSIDE MEMORY AT IP 0\n");
  }
  machine.input = nullptr;
  std::fclose(input);
}

// With flushBeforeInput the bytes written before an INPUT are out of the
// stream's buffer when it reads (a prompt shows before its answer is typed).
TEST_F(StreamsTest, InputFlushesOutputWhenAsked) {
  FILE* input = std::tmpfile();
  ASSERT_NE(input, nullptr);
  for (const bool flush : {false, true}) {
    SCOPED_TRACE(flush);
    std::fclose(bytes);
    bytes = std::tmpfile();
    ASSERT_NE(bytes, nullptr);
    machine.output = bytes;
    machine.input = input;
    machine.flushBeforeInput = flush;
    Load(0, {8, 20, 9, 21});
    machine.cells[20] = 'P';
    machine.ip = 0;
    EXPECT_TRUE(machine.Step());
    EXPECT_TRUE(machine.Step());
    char written[4] = {};
    EXPECT_EQ(pread(fileno(bytes), written, sizeof written, 0), flush ? 1 : 0);
  }
  machine.input = nullptr;
  std::fclose(input);
}

// Ctrl-C, as the monitor's handler delivers it, arrives while the machine
// writes: the stream below asks for an interrupt at its first byte and keeps
// what it is given.
class InterruptTest : public StreamsTest {
 protected:
  void SetUp() override {
    StreamsTest::SetUp();
    cookie_io_functions_t io = {};
    // The lambda captures nothing, as a C callback requires, and reaches the string through the
    // cookie. Returning the full size tells the stream that everything was taken.
    io.write = [](void* cookie, const char* data, size_t size) -> ssize_t {
      machine.interruptRequested = 1;
      static_cast<std::string*>(cookie)->append(data, size);
      return static_cast<ssize_t>(size);
    };
    interrupting = fopencookie(&written, "w", io);
    ASSERT_NE(interrupting, nullptr);
    // Without a buffer the callback runs during the output instruction itself. With one, the byte
    // could wait until the stream is closed, and the interrupt would come after the run.
    std::setvbuf(interrupting, nullptr, _IONBF, 0);
  }
  void TearDown() override {
    // Closed while the string it writes to still exists, and before the base fixture closes its
    // own files.
    std::fclose(interrupting);
    StreamsTest::TearDown();
  }

  std::string written;
  FILE* interrupting = nullptr;
};

// OUTPUT 20, then two ADDs of cell 21 to cell 22; the interrupt comes with
// the output byte. The run stops before the first ADD, with ip on it, and a
// step then carries on from there.
TEST_F(InterruptTest, RunStopsAtTheNextInstruction) {
  Load(0, {8, 20, 4, 21, 22, 4, 21, 22});
  Load(20, {'A', 5, 1});
  machine.output = interrupting;
  // The notice of an interrupt goes to stderr and not to the message stream, which the test
  // expects to stay empty.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(machine.Run());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nRun interrupted at IP 2\n");
  EXPECT_EQ(written, "A");
  EXPECT_EQ(ReadBack(text), "");  // no end of run
  EXPECT_EQ(machine.ip, 2);
  EXPECT_EQ(machine.cells[22], 1);

  // Withdraws the request before going on. The step then runs the first ADD, 1 + 5 = 6, and moves
  // ip from 2 to 5.
  machine.interruptRequested = 0;
  EXPECT_TRUE(machine.Step());
  EXPECT_EQ(machine.ip, 5);
  EXPECT_EQ(machine.cells[22], 6);
}

// The listing stops after the line being printed when the interrupt came.
TEST_F(InterruptTest, ListingStopsAtTheNextInstruction) {
  // Three instructions, at cells 0, 2 and 4. The request comes with the first write of the first
  // line, which is still printed in full; cell 20 is not set, so it reads OUTPUT 0.
  Load(0, {8, 20, 1, 7, 1, 9});
  machine.messages = interrupting;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(machine.List(0, 6));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nListing interrupted at cell 2\n");
  EXPECT_EQ(written, "    0: OUTPUT 0\n");
}

}  // namespace
