/*
 * Drives the assembler from source text to patched cells. The parse emits opcodes and literal
 * values into the shared `machine` store, leaves placeholders for names and expressions, and
 * records each placeholder's cell on a chain; Resolve later walks those chains and overwrites the
 * placeholders. The table-driven tests therefore look at the store either between the two steps or
 * after both. Others cover running out of cells, starting a second compile, the lifetime of
 * records in their arena, the nesting limit of expressions and an over-long path. Resolve is
 * meaningful after a successful parse, so tests assert the parse first.
 */
#include "assembler/assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/symbol.h"
#include "capture.h"
#include "foundation/byte_scan.h"
#include "machine/cell_machine.h"
#include "machine/machine_fixture.h"
#include "test_util.h"

namespace {

// The placeholders as they stand in the store until Resolve patches them.
constexpr Cell kRef = -1163018513;  // 0xBAADBEEF
// Also a legitimate resolved value: in "x: CITE 5 ADD x, ^x" the indirect reference is patched to
// -1. A cell holding -1 after Resolve is therefore not proof of an expression left unpatched.
constexpr Cell kExpr = -1;
// Written as a subtraction because 2147483648 does not fit in an int, so negating that literal
// would not give an int constant.
constexpr Cell kMin = -2147483647 - 1;
constexpr int32_t kCapacity = CellMachine::kCapacity;

// Cells 0 to kWatched - 1 are filled with kUntouched before a compile, so a
// cell written beyond the program, by the parser or by Resolve, shows.
constexpr int32_t kWatched = 48;
constexpr Cell kUntouched = 0x5EED5EED;

// One record of a chain, as the tests compare it.
struct Record {
  // An owned copy, so a list of records can outlive the arena that held the chain.
  std::string name;
  // For a label, the number of cells emitted before it; for a reference or an expression, the
  // index of the cell that holds its placeholder.
  int32_t value = 0;
  // Set for a reference written with '^'. Labels and expressions are expected with the default, so
  // their table entries leave it out.
  bool indirect = false;
  bool operator==(const Record&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Record.
// A failed comparison then shows {"x", 1, indirect} in place of raw bytes.
void PrintTo(const Record& record, std::ostream* os) {
  *os << '{' << testing::PrintToString(record.name) << ", " << record.value
      << (record.indirect ? ", indirect}" : "}");
}

// The chain from its head, in chain order (the most recent record first).
std::vector<Record> Records(const Symbol* head) {
  std::vector<Record> records;
  for (; head != nullptr; head = head->next) {
    records.push_back({head->name, head->value, head->indirect});
  }
  return records;
}

// A snapshot, so it must be taken before the next Assemble or Resolve changes the store.
std::vector<Cell> StoredCells() {
  return {machine.cells, machine.cells + kWatched};
}

// `cells` followed by untouched cells up to kWatched.
std::vector<Cell> Expected(const std::vector<Cell>& cells) {
  std::vector<Cell> expected = cells;
  // The resize would also cut a longer list short, and cells past the cut would go unchecked, so a
  // table entry must not expect more than kWatched cells.
  expected.resize(kWatched, kUntouched);
  return expected;
}

// Every test starts from a cleared store with the trace off, and assembles
// from a buffer laid out as a loaded file is: the text, then kScanPadding
// zero bytes.
class AssemblerTest : public MachineTest {
 protected:
  // Runs AssembleText over a copy of `source`; `output` receives what it
  // printed. The buffer is overwritten afterwards, as the compile command
  // releases it before resolution: records must hold their own names.
  bool Assemble(const std::string& source) {
    // Copied by iterators and not as a C string, because a source may hold a zero byte in its
    // middle, as the case TextEndsAtZeroByte does.
    text.assign(source.begin(), source.end());
    // The padding is appended anew on each call, since the previous call left '#' over the whole
    // buffer. The size passed to the parser is that of the source alone, without the padding.
    text.resize(source.size() + kScanPadding, '\0');
    bool result = false;
    output = CaptureOutput(
        [&] { result = assembler.AssembleText(text.data(), static_cast<int64_t>(source.size())); });
    std::fill(text.begin(), text.end(), '#');
    return result;
  }

  // Runs Resolve; `output` receives what it printed.
  bool Resolve() {
    bool result = false;
    // Replaces what Assemble captured, so a test that cares about the parser's output has to check
    // it before this call.
    output = CaptureOutput([&] { result = assembler.Resolve(); });
    return result;
  }

  // One instance serves the whole test, which lets a test call Assemble repeatedly and see what a
  // new compile clears.
  Assembler assembler;
  std::vector<char> text;
  std::string output;
};

// ---------------------------------------------------------------------------
// Parsing: cells emitted, chains recorded, nothing printed.

struct ParseCase {
  const char* name;
  // A std::string and not a char pointer, so that a case can embed a zero byte with an explicit
  // length.
  std::string source;
  bool ok = true;           // AssembleText's result
  std::vector<Cell> cells;  // cells 0 onwards; cellCount is their number
  // This chain and the two below are listed head first, the reverse of source order: "ADD ^ x, y"
  // expects y at cell 2 before x at cell 1.
  std::vector<Record> labels = {};
  std::vector<Record> references = {};
  std::vector<Record> expressions = {};
};

// Names the case in failure messages; without it GoogleTest would dump the bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.name;
}

class ParseTest : public AssemblerTest, public testing::WithParamInterface<ParseCase> {};

// Resolve is not run here, so the expected cells still contain kRef and kExpr. Sources that fail
// to parse go through the same checks: what was emitted and recorded before the failure stays, and
// the parser prints nothing about a syntax error.
TEST_P(ParseTest, EmitsCellsAndRecords) {
  const ParseCase& c = GetParam();
  std::fill(machine.cells, machine.cells + kWatched, kUntouched);
  EXPECT_EQ(Assemble(c.source), c.ok);
  EXPECT_EQ(output, "");
  // The count holds after a failure too. In "ADD -5, 6" the minus is read as SUB, giving 4, 5, 5;
  // the comma then fails and the count stays 3.
  EXPECT_EQ(assembler.cellCount, static_cast<int32_t>(c.cells.size()));
  EXPECT_EQ(StoredCells(), Expected(c.cells));
  EXPECT_EQ(Records(assembler.labels), c.labels);
  EXPECT_EQ(Records(assembler.references), c.references);
  EXPECT_EQ(Records(assembler.expressions), c.expressions);
}

// clang-format off
const ParseCase kStatementCases[] = {
    {.name = "StopUpper", .source = "STOP", .cells = {0}},
    {.name = "StopLower", .source = "stop", .cells = {0}},
    {.name = "StopAlias", .source = ".", .cells = {0}},
    {.name = "Add", .source = "ADD 1,2", .cells = {4, 1, 2}},
    {.name = "OperandsOverLines", .source = "add 1 ,\n 2", .cells = {4, 1, 2}},
    {.name = "TabsAndCarriageReturns", .source = "\tADD\r\n1,\t2\r\n", .cells = {4, 1, 2}},
    {.name = "TwoStatementsOnALine", .source = "COPY 1,2,3 NAND 4,5",
     .cells = {2, 1, 2, 3, 10, 4, 5}},
    {.name = "EveryName",
     .source = "STOP CITE 5 COPY 1,2,3 NORM 1,2,3 ADD 1,2 SUB 1,2 MUL 1,2 DIV 1,2 "
               "INPUT 1 OUTPUT 1 NAND 1,2",
     .cells = {0, 1, 5, 2, 1, 2, 3, 3, 1, 2, 3, 4, 1, 2, 5, 1, 2, 6, 1, 2, 7, 1, 2, 9, 1, 8, 1,
               10, 1, 2}},
    {.name = "EveryAlias",
     .source = ". \" 5 := 1,2,3 @ 1,2,3 + 1,2 - 1,2 * 1,2 / 1,2 >> 1 << 1 ~& 1,2",
     .cells = {0, 1, 5, 2, 1, 2, 3, 3, 1, 2, 3, 4, 1, 2, 5, 1, 2, 6, 1, 2, 7, 1, 2, 9, 1, 8, 1,
               10, 1, 2}},
    {.name = "NamesInAnyCase", .source = "nAnD 1,2 Output 3", .cells = {10, 1, 2, 8, 3}},
    {.name = "NumbersAsValues", .source = "5 6", .cells = {5, 6}},
    {.name = "ZeroAlone", .source = "0", .cells = {0}},
    {.name = "LastOperandMissing", .source = "5", .ok = false, .cells = {5}},
    {.name = "MnemonicLastWord", .source = "ADD", .ok = false, .cells = {4}},
    {.name = "OperandCountNotChecked", .source = "ADD 7 ADD 1,2,3,4",
     .cells = {4, 7, 4, 1, 2, 3, 4}},
    {.name = "ShiftSpellingsAreMnemonics", .source = "<< >>", .cells = {8, 9}},
    {.name = "LessOrEqualAsValue", .source = "<= 7", .cells = {4, 7}},
    {.name = "EqualEndsTheStatement", .source = "= 5 6", .cells = {0, 5, 6}},
    {.name = "NotEqualOpensACite", .source = "<> 'a'", .cells = {1, 97}},
    {.name = "ComparisonsAsOperands", .source = "CITE =, <>, <=, >=, <, >",
     .cells = {1, 0, 1, 4, 5, 2, 3}},
    {.name = "MnemonicIsAPrefixMatch", .source = "ADDRESS", .cells = {4, kRef},
     .references = {{"RESS", 1}}},
    {.name = "MnemonicAtStartOfName", .source = "copy2 subtotal", .cells = {2, 2, 5, kRef},
     .references = {{"total", 3}}},
    {.name = "MinusIsSub", .source = "ADD -5, 6", .ok = false, .cells = {4, 5, 5}},
    {.name = "NumbersWrap", .source = "CITE 2147483647, 2147483648, 4294967296, 4294967297, 007",
     .cells = {1, 2147483647, kMin, 0, 1, 7}},
    {.name = "NumberEndsAtANonDigit", .source = "CITE 12STOP", .cells = {1, 12, 0}},
    {.name = "StopThenComma", .source = "STOP, 1", .ok = false, .cells = {0}},
    {.name = "FormFeedIsNotWhitespace", .source = "STOP\f", .ok = false, .cells = {0}},
    {.name = "VerticalTabIsNotWhitespace", .source = "STOP\v", .ok = false, .cells = {0}},
    {.name = "HighByteIsNoLetter", .source = "STOP \xC8", .ok = false, .cells = {0}},
    {.name = "EmptyText", .source = "", .cells = {}},
};

// A label takes the count of cells emitted so far: in "CITE 5 lbl : STOP" two cells precede it, so
// its value is 2. A statement takes one label, so in "a: b: STOP" the b becomes a reference and
// its colon fails. After a name the colon is matched before ":=", so "x:=1 2" is label x followed
// by '=', which emits 0.
const ParseCase kLabelCases[] = {
    {.name = "Label", .source = "lbl: STOP", .cells = {0}, .labels = {{"lbl", 0}}},
    {.name = "BlankBeforeColon", .source = "CITE 5 lbl : STOP", .cells = {1, 5, 0},
     .labels = {{"lbl", 2}}},
    {.name = "LabelStartingWithDigit", .source = "7: STOP", .cells = {0}, .labels = {{"7", 0}}},
    {.name = "LabelKeepsItsCase", .source = "Loop_1: STOP", .cells = {0},
     .labels = {{"Loop_1", 0}}},
    {.name = "LabelAtTheEnd", .source = "ADD 1,2\nend:\n", .cells = {4, 1, 2},
     .labels = {{"end", 3}}},
    {.name = "ColonEqualAfterName", .source = "x:=1 2", .cells = {0, 1, 2},
     .labels = {{"x", 0}}},
    {.name = "ColonEqualIsCopy", .source = ":= 1,2,3", .cells = {2, 1, 2, 3}},
    {.name = "SecondLabel", .source = "a: b: STOP", .ok = false, .cells = {kRef},
     .labels = {{"a", 0}}, .references = {{"b", 0}}},
    {.name = "DuplicatesAreKept", .source = "a: 0 A: 0 a: 0", .cells = {0, 0, 0},
     .labels = {{"a", 2}, {"A", 1}, {"a", 0}}},
};

// A reference leaves kRef whether or not it is indirect; the record alone carries the '^'. A caret
// with no name after it fails before a cell or a record is made.
const ParseCase kReferenceCases[] = {
    {.name = "ReferenceAsFirstValue", .source = "x 1", .cells = {kRef, 1},
     .references = {{"x", 0}}},
    {.name = "IndirectAndPlain", .source = "ADD ^ x, y", .cells = {4, kRef, kRef},
     .references = {{"y", 2}, {"x", 1, true}}},
    {.name = "IndirectOverLines", .source = "CITE ^\n\tx", .cells = {1, kRef},
     .references = {{"x", 1, true}}},
    // The mark of a '^' reference in cell 0 cannot be a sign.
    {.name = "IndirectInCellZero", .source = "^x 1 x: CITE 5", .cells = {kRef, 1, 1, 5},
     .labels = {{"x", 2}}, .references = {{"x", 0, true}}},
    {.name = "ReferenceName", .source = "CITE _a1b2", .cells = {1, kRef},
     .references = {{"_a1b2", 1}}},
    {.name = "CaretWithoutName", .source = "CITE ^ 5", .ok = false, .cells = {1}},
};

// A string puts a 1 between its characters and ends with a zero: "ab" after CITE gives 1, 97, 1,
// 98, 1, 0. Quoted single characters are plain operands without the extra 1, so 'a', 'b' gives 1,
// 97, 98. Bytes are stored as signed values: 0xC8 is 200, stored as 200 - 256 = -56.
const ParseCase kLiteralCases[] = {
    {.name = "String", .source = "CITE \"ab\"", .cells = {1, 97, 1, 98, 1, 0}},
    {.name = "EmptyString", .source = "CITE \"\"", .cells = {1, 0}},
    {.name = "UnterminatedString", .source = "CITE \"ab", .cells = {1, 97, 1, 98, 1, 0}},
    {.name = "StringOverLines", .source = "CITE \"a\nb\" STOP",
     .cells = {1, 97, 1, 10, 1, 98, 1, 0, 0}},
    {.name = "StringAfterValue", .source = "CITE 5, \"a\"", .cells = {1, 5, 97, 1, 0}},
    {.name = "HighByteIsNegative", .source = "CITE \"\xC8\"", .cells = {1, -56, 1, 0}},
    {.name = "Characters", .source = "CITE 'a', 'b'", .cells = {1, 97, 98}},
    {.name = "QuoteCharacter", .source = "CITE '''", .cells = {1, 39}},
    {.name = "BlankAndDoubleQuote", .source = "CITE ' ', '\"'", .cells = {1, 32, 34}},
    {.name = "CharacterThenString", .source = "CITE 'a', \"b\"", .cells = {1, 97, 98, 1, 0}},
    {.name = "OneOpensACite", .source = "1 'a'", .cells = {1, 97}},
    {.name = "QuoteIsTheCiteAlias", .source = "\" \"x\"", .cells = {1, 120, 1, 0}},
    {.name = "NoLiteralOutsideCite", .source = "ADD 'a', 1", .ok = false, .cells = {4}},
    {.name = "NoLiteralAfterReference", .source = "x 'a'", .ok = false, .cells = {kRef},
     .references = {{"x", 0}}},
    {.name = "TwoCharactersInQuotes", .source = "CITE 'ab'", .ok = false, .cells = {1}},
};

// The parse checks the syntax of an expression and records the text between its outer parentheses
// unchanged; names and division by zero are left to Resolve, so "nowhere/0" is accepted. As the
// value is not yet known, ?(0) does not count as a lone 0 and still needs an operand, and ?(1)
// does not open a CITE that would allow literals. An EVAL without a closing parenthesis falls back
// to a reference, and the '(' then fails.
const ParseCase kCaptureCases[] = {
    {.name = "Captured", .source = "CITE ?(1+2*3)", .cells = {1, kExpr},
     .expressions = {{"1+2*3", 1}}},
    {.name = "TextKeepsItsBlanks", .source = "CITE eval ( 10 / 3 ) STOP", .cells = {1, kExpr, 0},
     .expressions = {{" 10 / 3 ", 1}}},
    {.name = "TextKeepsLineEnds", .source = "CITE ?( a +\n b )", .cells = {1, kExpr},
     .expressions = {{" a +\n b ", 1}}},
    {.name = "EvalQuestionMark", .source = "CITE EVAL?(3)", .cells = {1, kExpr},
     .expressions = {{"3", 1}}},
    {.name = "NestedParentheses", .source = "CITE ?( ( 1 ) ), ?(2)", .cells = {1, kExpr, kExpr},
     .expressions = {{"2", 2}, {" ( 1 ) ", 1}}},
    {.name = "AnyNameInSyntaxMode", .source = "CITE ?(nowhere/0)", .cells = {1, kExpr},
     .expressions = {{"nowhere/0", 1}}},
    {.name = "ExpressionAsFirstValue", .source = "?(5) 1", .cells = {kExpr, 1},
     .expressions = {{"5", 0}}},
    {.name = "ExpressionOfZeroNeedsOperand", .source = "?(0)", .ok = false, .cells = {kExpr},
     .expressions = {{"0", 0}}},
    {.name = "ExpressionOfOneTakesNoLiteral", .source = "?(1) 'a'", .ok = false,
     .cells = {kExpr}, .expressions = {{"1", 0}}},
    {.name = "EvaluateIsAReference", .source = "CITE evaluate", .cells = {1, kRef},
     .references = {{"evaluate", 1}}},
    {.name = "EvalAloneIsAReference", .source = "CITE EVAL", .cells = {1, kRef},
     .references = {{"EVAL", 1}}},
    {.name = "UnclosedAfterEval", .source = "CITE EVAL(1", .ok = false, .cells = {1, kRef},
     .references = {{"EVAL", 1}}},
    {.name = "TwoNumbers", .source = "CITE ?(1 2)", .ok = false, .cells = {1}},
    {.name = "Empty", .source = "CITE ?()", .ok = false, .cells = {1}},
    {.name = "Unclosed", .source = "CITE ?((1)", .ok = false, .cells = {1}},
    {.name = "MinusAfterTimes", .source = "CITE ?(2*-3)", .ok = false, .cells = {1}},
    {.name = "ShiftSpellings", .source = "CITE ?(<<), ?(>>)", .ok = false, .cells = {1}},
    {.name = "NameStartingWithMnemonic", .source = "CITE ?(subtotal)", .ok = false,
     .cells = {1}},
    {.name = "NoParenthesis", .source = "CITE ?x", .ok = false, .cells = {1}},
};

// Comments are blanked from ';' to the end of the line before parsing, with
// no regard to literals.
const ParseCase kCommentCases[] = {
    {.name = "AfterStatement", .source = "STOP ; the end", .cells = {0}},
    {.name = "InsideStatement", .source = "ADD 1, ; first\n 2 ; second ; third\n",
     .cells = {4, 1, 2}},
    {.name = "OnlyComments", .source = "; one\n\n   ; two\r\n\t\n;three", .cells = {}},
    {.name = "SemicolonInString", .source = "CITE \";\"\n",
     .cells = {1, 32, 1, 32, 1, 10, 1, 0}},
    {.name = "CarriageReturnBlanked", .source = "CITE \";x\r\ny\"",
     .cells = {1, 32, 1, 32, 1, 32, 1, 10, 1, 121, 1, 0}},
    {.name = "SemicolonCharacter", .source = "CITE ';'", .ok = false, .cells = {1}},
    {.name = "TextEndsAtZeroByte", .source = std::string("0\0 5;\n5", 7), .cells = {0}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Statements, ParseTest, testing::ValuesIn(kStatementCases),
                         CaseName<ParseCase>);
// Each table gets its own instantiation of the same test body, so the group shows in the test's
// full name and can be filtered on.
INSTANTIATE_TEST_SUITE_P(Labels, ParseTest, testing::ValuesIn(kLabelCases), CaseName<ParseCase>);
INSTANTIATE_TEST_SUITE_P(References, ParseTest, testing::ValuesIn(kReferenceCases),
                         CaseName<ParseCase>);
INSTANTIATE_TEST_SUITE_P(Literals, ParseTest, testing::ValuesIn(kLiteralCases),
                         CaseName<ParseCase>);
INSTANTIATE_TEST_SUITE_P(Captures, ParseTest, testing::ValuesIn(kCaptureCases),
                         CaseName<ParseCase>);
// Blanking ignores quotes, so in the source CITE ";" the semicolon and the closing quote both turn
// into spaces. The string is then unterminated and runs on through the line end, giving the
// characters 32, 32, 10 and the final zero. The carriage return before a line end is blanked as
// well, while the line end itself stays.
INSTANTIATE_TEST_SUITE_P(Comments, ParseTest, testing::ValuesIn(kCommentCases),
                         CaseName<ParseCase>);

// ---------------------------------------------------------------------------
// Expression values: each stands as the operand of a CITE, in cell 1.

struct ExpressionCase {
  const char* name;
  // The text after "CITE "; it must parse to exactly one cell, which the test asserts.
  const char* operand;
  Cell value;
};

void PrintTo(const ExpressionCase& c, std::ostream* os) {
  *os << c.name;
}

class ExpressionTest : public AssemblerTest, public testing::WithParamInterface<ExpressionCase> {};

// Runs both steps on one expression, so the text is read twice: for its syntax in the parse, and
// from its record for the value in Resolve.
TEST_P(ExpressionTest, StoresItsValue) {
  const ExpressionCase& c = GetParam();
  ASSERT_TRUE(Assemble(std::string("CITE ") + c.operand));
  ASSERT_EQ(assembler.cellCount, 2);
  // Still the placeholder at this point, even for a constant such as ?(1+2*3): the value is not
  // stored by the parse.
  EXPECT_EQ(machine.cells[1], kExpr);
  EXPECT_TRUE(Resolve());
  EXPECT_EQ(output, "");
  // A leading sign covers the whole first term, so -(2+3)*2 is -10 but -2+3 is 1. Division
  // truncates toward zero, as -7/2 gives -3. Results keep their low 32 bits: 65536*65537 is
  // 4295032832, which is 2^32 + 65536, so 65536 remains. Mnemonics stand for their opcodes:
  // OUTPUT*10+INPUT is 8*10+9 = 89.
  EXPECT_EQ(machine.cells[1], c.value);
}

// clang-format off
const ExpressionCase kExpressionCases[] = {
    {"ProductBeforeSum", "?(1+2*3)", 7},
    {"Parenthesised", "EVAL((1+2)*3)", 9},
    {"LowerCaseAndBlanks", "eval ( 10 / 3 )", 3},
    {"EvalQuestionMark", "EVAL?(3)", 3},
    {"SignOfFirstTermOnly", "?(-2+3)", 1},
    {"SignOverProduct", "?(-2*3)", -6},
    {"SignOverParentheses", "?(-(2+3)*2)", -10},
    {"NegativeQuotientTruncates", "?(-7/2)", -3},
    {"NegativeDivisorTruncates", "?(7/(-2))", -3},
    {"Difference", "?(7-10)", -3},
    {"PlusSign", "?(+5)", 5},
    {"BlankBeforeSign", "?( -5)", -5},
    {"SubtractionFromLeft", "?(10-2-3)", 5},
    {"DivisionFromLeft", "?(100/10/5)", 2},
    {"NegativeInParentheses", "?(2*(-3))", -6},
    {"SumWraps", "?(2147483647+1)", kMin},
    {"ProductKeepsLow32Bits", "?(65536*65537)", 65536},
    {"MinimumDividedByMinusOne", "?(2147483648/(-1))", kMin},
    {"NegatedMinimum", "?(-2147483648)", kMin},
    {"DeepParentheses", "?(((((1+2))))*((3)))", 9},
    {"Mnemonic", "?(ADD)", 4},
    {"MnemonicAnyCase", "?(add)", 4},
    {"MnemonicAlias", "?(*)", 6},
    {"OutputAfterInput", "?(OUTPUT*10+INPUT)", 89},
    {"NotEqual", "?(<>)", 1},
    {"Equal", "?(=)", 0},
    {"ComparisonsBeforeAliases", "?(<=*10+>=)", 45},
    {"LessAndGreater", "?(<*10+>)", 23},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Values, ExpressionTest, testing::ValuesIn(kExpressionCases),
                         CaseName<ExpressionCase>);

// An expression is read again from its record at resolution, with blank
// runs skipped many bytes at a time: a record larger than an arena block has
// an allocation of its own, so that a read past its zero bytes leaves it.
TEST_F(AssemblerTest, LongBlankRunsInARecordedExpressionStayInsideIt) {
  // Varying the length by one byte at a time over a full padding width makes the run of blanks end
  // at a different offset from the scan's steps in each round.
  for (size_t extra = 0; extra < kScanPadding; ++extra) {
    // Adds the current length to a failure message, since the assertions below are the same in
    // each round.
    SCOPED_TRACE(extra);
    // The blanks follow the 1 inside the parentheses, so they are part of the recorded text and
    // the skip has to stop at the end of the record.
    ASSERT_TRUE(Assemble("CITE ?(1" + std::string(Arena::kBlockSize + extra, ' ') + ")"));
    EXPECT_TRUE(Resolve());
    EXPECT_EQ(machine.cells[1], 1);
  }
}

// ---------------------------------------------------------------------------
// Resolution: placeholders patched, first failure reported.

struct ResolveCase {
  const char* name;
  std::string source;
  bool ok = true;           // Resolve's result; the parse must succeed
  std::vector<Cell> cells;  // cells 0 onwards after Resolve
  // Empty by default, so a case that names no message expects Resolve to print nothing.
  std::string output = "";
};

void PrintTo(const ResolveCase& c, std::ostream* os) {
  *os << c.name;
}

class ResolveTest : public AssemblerTest, public testing::WithParamInterface<ResolveCase> {};

// A plain reference is patched with its label's cell plus one, an indirect one with the negative
// of that, while a label inside an expression is its own cell: with x at cell 4, x gives 5 and
// ?(x) gives 4. Names match in any case and the latest definition wins, even one spelt in another
// case.
TEST_P(ResolveTest, PatchesPlaceholders) {
  const ResolveCase& c = GetParam();
  std::fill(machine.cells, machine.cells + kWatched, kUntouched);
  // Fatal on failure, because the cells and messages expected below assume that the whole source
  // was parsed.
  ASSERT_TRUE(Assemble(c.source)) << output;
  // Checked before Resolve, which replaces `output`.
  ASSERT_EQ(output, "");
  // References go first, from the chain's head, then expressions, and the first failure ends the
  // work. In "CITE x, p, x, ?(1) x: 0" the x in cell 3 is patched to 6, p in cell 2 fails, and
  // cells 1 and 4 keep their placeholders.
  EXPECT_EQ(Resolve(), c.ok);
  EXPECT_EQ(output, c.output);
  EXPECT_EQ(assembler.cellCount, static_cast<int32_t>(c.cells.size()));
  EXPECT_EQ(StoredCells(), Expected(c.cells));
}

// clang-format off
const ResolveCase kResolveCases[] = {
    {.name = "PlainAndIndirect", .source = "x: CITE 5 ADD x, ^x", .cells = {1, 5, 4, 1, -1}},
    {.name = "IndirectInCellZero", .source = "^x 1 x: CITE 5", .cells = {-3, 1, 1, 5}},
    {.name = "ForwardToLabelAtTheEnd", .source = "CITE end, ^end end:", .cells = {1, 4, -4}},
    {.name = "LaterDefinitionWins", .source = "CITE a, ?(a) a: 0 0 0 0 0 0 a: CITE a",
     .cells = {1, 10, 9, 0, 0, 0, 0, 0, 0, 1, 10}},
    {.name = "NamesMatchAnyCase", .source = "Loop: CITE LOOP, ?(lOOp)", .cells = {1, 1, 0}},
    {.name = "LaterDefinitionInOtherCaseWins", .source = "a: CITE A A: CITE a",
     .cells = {1, 3, 1, 3}},
    {.name = "LabelInExpressionIsItsOwnCell", .source = "COPY 1,2,3 x: CITE ?(x), x, ?(x+1)",
     .cells = {2, 1, 2, 3, 1, 4, 5, 5}},
    {.name = "ExpressionBeforeLabels",
     .source = "CITE ?(end-start) " + Repeat("0 ", 8) + "start: " + Repeat("0 ", 15) + "end: 0",
     .cells = [] {
       // CITE and the expression take cells 0 and 1 and eight zeros follow, so start is 10.
       // Fifteen more zeros put end at 25, and its own zero makes 26 cells; end-start is 15.
       std::vector<Cell> cells(26, 0);
       cells[0] = 1;
       cells[1] = 15;
       return cells;
     }()},
    {.name = "ExpressionAfterLabels",
     .source = Repeat("0 ", 10) + "start: " + Repeat("0 ", 15) + "end: CITE ?(end-start)",
     .cells = [] {
       // Ten zeros put start at 10 and fifteen more put end at 25, the cell of the CITE itself.
       // The expression is in cell 26 and again gives 25 - 10 = 15.
       std::vector<Cell> cells(27, 0);
       cells[25] = 1;
       cells[26] = 15;
       return cells;
     }()},
    {.name = "WordsBeginningWithEval", .source = "CITE evaluate, EVAL evaluate: 0 EVAL: 0",
     .cells = {1, 4, 5, 0, 0}},
    {.name = "LastUnresolvedReferenceReported", .source = "CITE p, q", .ok = false,
     .cells = {1, kRef, kRef}, .output = "*** ERROR, unable to resolve label q\n"},
    {.name = "NameAsSpelt", .source = "x: CITE X, MiSsInG", .ok = false, .cells = {1, kRef, kRef},
     .output = "*** ERROR, unable to resolve label MiSsInG\n"},
    {.name = "ReferencesBeforeExpressions", .source = "CITE ?(1/0), p", .ok = false,
     .cells = {1, kExpr, kRef}, .output = "*** ERROR, unable to resolve label p\n"},
    {.name = "StopsAtFailingReference", .source = "CITE x, p, x, ?(1) x: 0", .ok = false,
     .cells = {1, kRef, kRef, 6, kExpr, 0},
     .output = "*** ERROR, unable to resolve label p\n"},
    {.name = "UndefinedNameInExpression", .source = "CITE ?(x)", .ok = false,
     .cells = {1, kExpr}, .output = "*** ERROR, unable to resolve expression x\n"},
    {.name = "OneNameMissing", .source = "x: CITE ?(x+y)", .ok = false, .cells = {1, kExpr},
     .output = "*** ERROR, unable to resolve expression x+y\n"},
    {.name = "DivisionByZero", .source = "CITE ?(1/0)", .ok = false, .cells = {1, kExpr},
     .output = "*** ERROR, unable to resolve expression 1/0\n"},
    {.name = "DivisorComputedZero", .source = "z: CITE ?(5/(z-z))", .ok = false,
     .cells = {1, kExpr}, .output = "*** ERROR, unable to resolve expression 5/(z-z)\n"},
    {.name = "MessageKeepsTextAsWritten", .source = "CITE ?( a +\n b )", .ok = false,
     .cells = {1, kExpr}, .output = "*** ERROR, unable to resolve expression  a +\n b \n"},
    {.name = "LastFailingExpressionReported", .source = "CITE ?(p), ?(q)", .ok = false,
     .cells = {1, kExpr, kExpr}, .output = "*** ERROR, unable to resolve expression q\n"},
    {.name = "StopsAtFailingExpression", .source = "CITE ?(p), ?(2), x x: 0", .ok = false,
     .cells = {1, kExpr, 2, 5, 0}, .output = "*** ERROR, unable to resolve expression p\n"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Programs, ResolveTest, testing::ValuesIn(kResolveCases),
                         CaseName<ResolveCase>);

// Each compile starts afresh: no label of an earlier one is known, and the
// cells beyond the new program keep what the earlier one left there.
TEST_F(AssemblerTest, RecompileForgetsLabelsAndKeepsLaterCells) {
  // Fills six cells with 4, 1, 2, 4, 3, 4. The next program has four, so the 3 and 4 in cells 4
  // and 5 must survive it, and cell 6 is still the zero of the cleared store.
  ASSERT_TRUE(Assemble("x: ADD 1,2 ADD 3,4"));
  ASSERT_TRUE(Resolve());
  ASSERT_TRUE(Assemble("STOP CITE x, ?(x)"));
  EXPECT_EQ(assembler.cellCount, 4);
  EXPECT_EQ(Records(assembler.labels), std::vector<Record>{});
  // The reference fails first, so the expression is not evaluated and cell 3 keeps kExpr.
  EXPECT_FALSE(Resolve());
  EXPECT_EQ(output, "*** ERROR, unable to resolve label x\n");
  EXPECT_EQ(std::vector<Cell>(machine.cells, machine.cells + 7),
            (std::vector<Cell>{0, 1, kRef, kExpr, 3, 4, 0}));
}

// ---------------------------------------------------------------------------
// Programs larger than the store.

struct OverflowCase {
  const char* name;
  int32_t filled;  // "0" statements, one cell each, before `tail`
  const char* tail;
  bool ok;                   // AssembleText's result
  // Its length decides how many cells the test compares, and it must not exceed the eight that are
  // marked beforehand.
  std::vector<Cell> ending;  // the last cells of the store afterwards
};

void PrintTo(const OverflowCase& c, std::ostream* os) {
  *os << c.name;
}

class AssemblerCapacityTest : public AssemblerTest,
                              public testing::WithParamInterface<OverflowCase> {};

// Fills the store to within a few cells of its end and lets `tail` cross or just reach it. With
// four cells left, CITE "abc" stores 1, 97, 1, 98 and is then refused. A label on its own takes no
// cell, so "end:" after a full store is accepted.
TEST_P(AssemblerCapacityTest, StopsAtTheLastCell) {
  const OverflowCase& c = GetParam();
  ASSERT_EQ(machine.capacity, kCapacity);
  // Marks the tail of the store, so that the expected values can only come from this compile and
  // not from earlier contents.
  std::fill(machine.cells + kCapacity - 8, machine.cells + kCapacity, kUntouched);
  EXPECT_EQ(Assemble(Repeat("0 ", c.filled) + c.tail), c.ok);
  // The message spells the capacity out in digits, so a change of CellMachine::kCapacity has to be
  // followed here.
  EXPECT_EQ(output, c.ok ? "" : "*** ERROR, program does not fit in 131072 cells\n");
  // Holds for refused programs as well: cells that did fit are kept and counted, and the count
  // stops at the capacity.
  EXPECT_EQ(assembler.cellCount, kCapacity);
  const int32_t from = kCapacity - static_cast<int32_t>(c.ending.size());
  EXPECT_EQ(std::vector<Cell>(machine.cells + from, machine.cells + kCapacity), c.ending);
  // A record pointing outside the store would have Resolve write there.
  for (const Symbol* r = assembler.references; r != nullptr; r = r->next) {
    EXPECT_TRUE(r->value >= 0 && r->value < kCapacity) << r->name << " at " << r->value;
  }
  for (const Symbol* e = assembler.expressions; e != nullptr; e = e->next) {
    EXPECT_TRUE(e->value >= 0 && e->value < kCapacity) << e->name << " at " << e->value;
  }
}

// clang-format off
const OverflowCase kOverflowCases[] = {
    {"ExactlyFull", kCapacity - 1, "STOP", true, {0, 0}},
    {"LabelAfterFullStore", kCapacity, "end:", true, {0}},
    {"ReferenceInLastCell", kCapacity - 2, "CITE x x:", true, {1, kRef}},
    {"StatementAfterFullStore", kCapacity, "STOP STOP", false, {0}},
    {"OperandPastTheEnd", kCapacity - 1, "CITE 5", false, {1}},
    {"ComparisonPastTheEnd", kCapacity - 1, "CITE <>", false, {1}},
    {"ReferencePastTheEnd", kCapacity - 1, "CITE x x: 0", false, {1}},
    {"ReferenceFirstPastTheEnd", kCapacity, "x 1", false, {0}},
    {"ExpressionPastTheEnd", kCapacity - 1, "CITE ?(1)", false, {1}},
    {"ExpressionFirstPastTheEnd", kCapacity, "?(1) 2", false, {0}},
    {"StringPastTheEnd", kCapacity - 4, "CITE \"abc\"", false, {1, 97, 1, 98}},
    {"StringEndPastTheEnd", kCapacity - 3, "CITE \"a\"", false, {1, 97, 1}},
    {"CharacterPastTheEnd", kCapacity - 2, "CITE 'a', 'b'", false, {1, 97}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Store, AssemblerCapacityTest, testing::ValuesIn(kOverflowCases),
                         CaseName<OverflowCase>);

// An overflow must not carry over: the count, the chains and the failure itself are cleared by the
// next compile.
TEST_F(AssemblerTest, CompileAfterOverflowStartsAfresh) {
  ASSERT_FALSE(Assemble(Repeat("0 ", kCapacity + 5)));
  EXPECT_EQ(output, "*** ERROR, program does not fit in 131072 cells\n");
  EXPECT_TRUE(Assemble("x: CITE x"));
  EXPECT_EQ(output, "");
  EXPECT_EQ(assembler.cellCount, 2);
  EXPECT_TRUE(Resolve());
  // Label x is cell 0, and a plain reference stores that plus one.
  EXPECT_EQ(machine.cells[1], 1);
}

// ---------------------------------------------------------------------------
// Chains and their arena.

void Lengthen(Arena& arena, Symbol** head, int32_t records) {
  for (int32_t i = 0; i < records; ++i) {
    // A failed assertion here returns from this helper and not from the test that called it;
    // ASSERT macros also require the function to return void.
    ASSERT_NE(Symbol::Record(arena, head, "r", i), nullptr);
  }
}

TEST(AssemblerChainTest, RecordCopiesItsNameAndBecomesTheHead) {
  Arena arena;
  Symbol* head = nullptr;
  std::string name = "first";
  Symbol* first = Symbol::Record(arena, &head, name, 3);
  // Same length as "first", so the string can change its bytes in place; a record that had kept a
  // pointer to them would now read "xxxxx".
  name = "xxxxx";
  Symbol* second = Symbol::Record(arena, &head, "second", -4);
  EXPECT_EQ(head, second);
  EXPECT_EQ(second->next, first);
  EXPECT_EQ(first->next, nullptr);
  EXPECT_EQ(Records(head), (std::vector<Record>{{"second", -4}, {"first", 3}}));
  // A name longer than an arena block gets a block of its own.
  const std::string longName(3 * Arena::kBlockSize, 'n');
  Symbol* third = Symbol::Record(arena, &head, longName, 5);
  // Fatal, because the lines below read through the pointer.
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->name, longName);
  EXPECT_EQ(third->next, second);
}

// A release that recursed once per record would need a million nested calls here. After Release
// the head no longer points at a live record, so nothing reads it.
TEST(AssemblerChainTest, ReleasingTheArenaReleasesALongChain) {
  Arena arena;
  Symbol* head = nullptr;
  Lengthen(arena, &head, 1000000);
  arena.Release();
}

TEST_F(AssemblerTest, ResetAndDestructionReleaseLongChains) {
  // 40000 statements with a label, a reference and an expression each.
  const std::string many = Repeat("l: CITE r, ?(1) ", 40000);
  // Three cells a statement makes 120000 cells, which stays below the capacity of 131072; a larger
  // count would fail for lack of room instead.
  ASSERT_TRUE(Assemble(many));
  EXPECT_NE(assembler.labels, nullptr);
  // STOP records nothing, so all three heads being null shows that the new compile dropped the old
  // chains.
  ASSERT_TRUE(Assemble("STOP"));
  EXPECT_EQ(assembler.labels, nullptr);
  EXPECT_EQ(assembler.references, nullptr);
  EXPECT_EQ(assembler.expressions, nullptr);

  // On the heap, so that its destructor runs at a chosen point with the chains still full. The
  // Assemble helper is tied to the fixture's own assembler, so the padded buffer is built by hand
  // below.
  auto other = std::make_unique<Assembler>();
  std::vector<char> source(many.begin(), many.end());
  source.resize(many.size() + kScanPadding, '\0');
  ASSERT_TRUE(other->AssembleText(source.data(), static_cast<int64_t>(many.size())));
  EXPECT_NE(other->expressions, nullptr);
  other.reset();
}

// A full store of references and labels parses, resolves and is released.
TEST_F(AssemblerTest, FullStoreOfReferences) {
  // Two cells a statement, so kCapacity / 2 repeats fill the store exactly, with as many
  // definitions of the same name.
  ASSERT_TRUE(Assemble(Repeat("a: CITE a ", kCapacity / 2)));
  EXPECT_EQ(assembler.cellCount, kCapacity);
  ASSERT_TRUE(Resolve());
  // The first reference gets the last definition: that label is cell 131070, and adding one gives
  // 131071, the same value the last reference receives.
  EXPECT_EQ(machine.cells[1], kCapacity - 1);
  EXPECT_EQ(machine.cells[kCapacity - 1], kCapacity - 1);
}

}  // namespace

namespace {

// Parentheses nest up to a fixed depth; deeper text is no expression, so the
// evaluator's recursion stays bounded whatever the source holds.
TEST_F(AssemblerTest, ExpressionNestingIsBounded) {
  // `depth` counts the parentheses inside those of ?( ), which are themselves not part of the
  // limit tested.
  const auto nested = [](int depth) {
    return "CITE ?(" + std::string(static_cast<size_t>(depth), '(') + "7" +
           std::string(static_cast<size_t>(depth), ')') + ")";
  };
  ASSERT_TRUE(Assemble(nested(1000)));
  EXPECT_TRUE(Resolve());
  EXPECT_EQ(machine.cells[1], 7);
  // The depth is checked in the parse, so a text nested too deeply gets no as far as a record for
  // Resolve to evaluate.
  EXPECT_FALSE(Assemble(nested(1001)));
  // Nothing closes these parentheses, so the limit has to take effect on the way in and not when a
  // pair is matched.
  EXPECT_FALSE(Assemble("CITE ?(" + std::string(200000, '(')));
  EXPECT_EQ(output, "");
}

}  // namespace

namespace {

// A path too long for the intermediate file's name to hold is refused before
// anything is written.
TEST(CompileFileTest, PathTooLongForTheIntermediateName) {
  const std::string path(10479, 'a');
  Assembler assembler;
  // Starts as true, so that the false expected below has to come from CompileFile.
  bool result = true;
  const std::string printed = CaptureOutput([&] { result = assembler.CompileFile(path.c_str()); });
  EXPECT_FALSE(result);
  // The message names the intermediate file, the path with ",opp" appended, and gives the path in
  // full; unlike the assembler's other messages here it ends without a line break.
  EXPECT_EQ(printed, "*** ERROR, unable to open file " + path + ",opp for writing");
}

}  // namespace
