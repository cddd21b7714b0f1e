// Conditions on environment variables and the conditional directives.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "preprocessor/preprocessor.h"
#include "preprocessor/preprocessor_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// Conditions

struct EvaluateCase {
  // Variables set for this case; {} leaves them unset, which is not the same as an empty value: an
  // unset variable is false, one set to "" is true.
  Environment environment;
  const char* condition;
  bool value;
};

// In a condition ~ negates an operand, the dot joins two operands by AND, and an empty name is
// false. So ~(~PP_X.~).~ is PP_X itself, and ~(~PP_X.~PP_Y).~ is PP_X OR PP_Y: with only PP_Y set
// to yes, the inner pair is true AND false, and its negation is true. A variable is false when
// unset, when its value begins with 0, or when it spells false in upper, lower or mixed case;
// FALSE with a trailing blank is true.
TEST_F(ConditionTest, EvaluateReadsTheEnvironment) {
  const std::vector<EvaluateCase> cases = {
      {{}, "~.~PP_X", true},
      {{{"PP_X", "1"}}, "~.~PP_X", false},
      {{{"PP_X", ""}}, "~.~PP_X", false},
      {{{"PP_X", "0"}}, "~.~PP_X", true},
      {{{"PP_X", "00"}}, "~.~PP_X", true},
      {{{"PP_X", "0abc"}}, "~.~PP_X", true},
      {{{"PP_X", "false"}}, "~.~PP_X", true},
      {{{"PP_X", "FaLsE"}}, "~.~PP_X", true},
      {{{"PP_X", "FALSE "}}, "~.~PP_X", false},
      {{{"PP_X", "no"}}, "~.~PP_X", false},
      {{{"PP_X", "1"}}, "~.~", true},
      {{}, "~.~", true},
      {{{"PP_X", "1"}}, "~(~PP_X.~).~", true},
      {{}, "~(~PP_X.~).~", false},
      {{{"PP_X", "1"}}, "~(~PP_X.~).~(~PP_Y.~)", false},
      {{{"PP_X", "1"}, {"PP_Y", "1"}}, "~(~PP_X.~).~(~PP_Y.~)", true},
      {{{"PP_Y", "yes"}}, "~(~PP_X.~PP_Y).~", true},
      {{}, "~(~PP_X.~PP_Y).~", false},
      {{}, "~PP_X.~PP_Y", true},
      {{{"PP_Y", "1"}}, "~PP_X.~PP_Y", false},
  };
  for (const EvaluateCase& c : cases) {
    std::string trace = c.condition;
    for (const auto& [name, value] : c.environment) {
      trace += std::string(" ") + name + "='" + value + "'";
      SetEnv(name, value);
    }
    SCOPED_TRACE(trace);
    std::string text = c.condition;
    char* cursor = text.data();
    const std::unique_ptr<Condition> condition = Preprocessor::ParseCondition(cursor);
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(*cursor, '\0');
    EXPECT_EQ(condition->Evaluate(), c.value);

    // The same condition as a directive keeps or drops its section.
    const Outcome outcome = Run("##" + text + "\nkept\n##.");
    // Three line ends come out either way, since directive lines and dropped lines keep theirs;
    // the output stays in step with the source's line numbers.
    EXPECT_EQ(outcome.intermediate, c.value ? "\nkept\n\n" : "\n\n\n");
    EXPECT_EQ(outcome.printed, "");
    // Without this, PP_X=1 from one case would reach the next one that expects it unset.
    for (const char* name : kVariables)
      SetEnv(name, nullptr);
  }
}

struct ParseCase {
  const char* text;
  bool parses;
  // What the cursor must point at after a successful parse; not read when parses is false.
  const char* rest = "";
};

// A plain name runs up to a dot, a closing parenthesis or the end of the text, so a blank does not
// end it. A parenthesised operand ends at its own closing parenthesis: in ~A.~(~B.~C)) the first )
// closes the operand and the second is left as the rest.
TEST(ConditionParseTest, ConditionsEndWhereTheirLastOperandEnds) {
  const std::vector<ParseCase> cases = {
      {"~A.~B.rest", true, ".rest"},
      {"~A.~B rest", true, ""},
      {"~A.~(~B.~C)x", true, "x"},
      {"~A.~B)x", true, ")x"},
      {"~A.~(~B.~C))", true, ")"},
      {"~.~", true, ""},
      {"~((~A.~).~).~", false},
      {"~(~(~A.~).~).~", true, ""},
      {"~A", false},
      {"~A.B", false},
      {"A.~B", false},
      {"~(~A.~B", false},
      {"~(~A.~B.", false},
      {"~(~A.~B..~C", false},
      {"~A.~(B)", false},
      {"~", false},
      {"", false},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    char* cursor = text.data();
    const std::unique_ptr<Condition> condition = Preprocessor::ParseCondition(cursor);
    ASSERT_EQ(condition != nullptr, c.parses);
    if (c.parses) {
      EXPECT_STREQ(cursor, c.rest);
    } else {
      // A failed parse leaves the cursor at the start, even for ~(~A.~B, which fails only at the
      // end of the text. The directive tests expect an error that quotes the condition from there.
      EXPECT_EQ(cursor, text.data());
    }
  }
}

TEST(ConditionParseTest, NamesHoldBlanksAndTildes) {
  std::string text = "~ A~.~x y";
  char* cursor = text.data();
  const std::unique_ptr<Condition> condition = Preprocessor::ParseCondition(cursor);
  ASSERT_NE(condition, nullptr);
  // The two operands are nodes of the condition's own list, the first at head and the second at
  // tail; the casts below rely on that.
  ASSERT_EQ(condition->count, 2);
  EXPECT_STREQ(static_cast<const Condition*>(condition->head)->name.CStr(), " A~");
  EXPECT_STREQ(static_cast<const Condition*>(condition->tail)->name.CStr(), "x y");
}

// A false condition starts a level of skipping, a true one starts none, and ##. ends one. So in a
// dropped section the ##. after a true condition already ends the outer section, and c is kept.
// ##@ ends the level and tests its own condition, whatever the earlier sections did: with PP_X=1
// both one and three come out. A line whose directive fails is not written, not even the text
// before the directive.
TEST_F(ConditionTest, ConditionalDirectives) {
  const std::string invalid = "*** ERROR, invalid syntax for conditional compilation statement ";
  Check({
      {"no second operand", "before\n##~PP_A\nafter", "before\n", invalid + "~PP_A", false},
      {"no tilde after the dot", "##~A.B", "", invalid + "~A.B", false},
      {"no tilde after the next-section directive", "##@A.~B", "", invalid + "A.~B", false},
      {"no closing parenthesis", "##~(~A.~B", "", invalid + "~(~A.~B", false},
      {"at the end of a line", "x ##~", "", invalid + "~", false},
      {"next section at the end of a line", "##@", "", invalid, false},
      {"text after a condition ending at a dot", "##~PP_A.~PP_B.rest\nnext\n##.",
       ".rest\nnext\n\n"},
      {"the same text in a dropped section",
       "##~PP_A.~PP_B.rest\nnext\n##.",
       "\n\n\n",
       "",
       true,
       {},
       {{"PP_A", "1"}}},
      {"text after a parenthesised last operand", "##~.~(~(~PP_X.~).~) tail", " tail\n"},
      {"the same text in a dropped section",
       "##~.~(~(~PP_X.~).~) tail",
       "\n",
       "",
       true,
       {},
       {{"PP_X", "1"}}},
      {"directives act within a dropped line", "##~(~PP_X.~).~.dropped##.kept", "kept\n"},
      {"an end without a section does nothing", "##.\nkept\n##.##.##.x", "\nkept\nx\n"},
      {"a section left open is no error", "##~(~PP_X.~).~\ntext", "\n\n"},
      {"a true condition inside a dropped section adds no level",
       "##~(~PP_X.~).~\na\n##~.~PP_Y\nb\n##.\nc\n##.\nd", "\n\n\n\n\nc\n\nd\n"},
      {"a chain lets through each section whose own condition is true",
       "##~(~PP_X.~).~\none\n##@~(~PP_Y.~).~\ntwo\n##@~.~PP_Y\nthree\n##.\nafter",
       "\none\n\n\n\nthree\n\nafter\n",
       "",
       true,
       {},
       {{"PP_X", "1"}}},
      {"a chain whose first section is dropped", "##~(~PP_X.~).~\none\n##@~.~PP_X\ntwo\n##.",
       "\n\n\ntwo\n\n"},
  });
}

TEST_F(ConditionTest, NextSectionLeavesItsLevelBeforeItsConditionFails) {
  Write("prog.asm", "##~(~PP_X.~).~\n##@bad");
  // Declared here so that skipDepth can be read after the run.
  Preprocessor preprocessor;
  const Outcome outcome = RunOn(preprocessor, "prog.asm", "prog.asm,opp");
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.printed, "*** ERROR, invalid syntax for conditional compilation statement bad");
  EXPECT_EQ(outcome.intermediate, "\n");
  // The false first condition raised the depth to 1, and ##@ took it back to 0 before bad was
  // parsed. Parsing first would leave 1 here.
  EXPECT_EQ(preprocessor.skipDepth, 0);
}

}  // namespace
