#ifndef VELDRIN_ASSEMBLER_ASSEMBLER_H_
#define VELDRIN_ASSEMBLER_ASSEMBLER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/label_index.h"
#include "assembler/symbol.h"
#include "diagnostics/debug_map.h"
#include "diagnostics/diagnostics.h"
#include "foundation/byte_block.h"
#include "foundation/file_overlay.h"
#include "machine/cell_machine.h"
#include "preprocessor/macro_table.h"

// Placeholder of a pending reference until Resolve patches it.
inline constexpr Cell kReferencePlaceholder = static_cast<Cell>(0xBAADBEEFu);
// Placeholder of a deferred expression until Resolve stores its value.
inline constexpr Cell kExpressionPlaceholder = -1;

// Turns source text into cells of `machine`, from cell 0 upwards, in two
// passes: parsing (CompileFile, AssembleText) and resolution (Resolve).
class Assembler {
 public:
  // Prints its messages and diagnostics where `output` says; by default the
  // messages on standard output and the diagnostics on standard error.
  explicit Assembler(const CompileOutput& output = CompileOutput());
  Assembler(const Assembler&) = delete;
  Assembler& operator=(const Assembler&) = delete;
  // Releases the three chains.
  ~Assembler();

  // Preprocesses the file `path` into "<path>,opp", loads that file and parses
  // it into the store. Returns true when every statement was parsed; false
  // after the failing stage's message, or without a message for an empty
  // intermediate file or a statement that cannot be parsed. Every failure
  // writes its located diagnostic.
  bool CompileFile(const char* path);

  // The in-memory steps of a compile: blanks the comments of `text` (its
  // first `size` bytes, followed by at least kScanPadding zero bytes, as
  // byte_scan.h says) in place, resets the parse state and parses every
  // statement. Returns false at the first statement that fails. The text
  // comes from no file, so its diagnostics carry no location.
  bool AssembleText(char* text, int64_t size);

  // Patches every pending reference with its label's position, then stores
  // every deferred expression's value. Returns false after printing the
  // message (and the diagnostic) for the first record that cannot be
  // resolved.
  bool Resolve();

  // Releases the chains and sets cellCount to 0.
  void Reset();

  // Records the label `name` for the cell `value`: a record at the head of
  // `labels` and its entry in the index, or neither; an earlier label of the
  // name that it replaces in the index is given in `*replaced` when asked.
  // Returns false after the out-of-memory message when memory runs out.
  bool RecordLabel(std::string_view name, int32_t value, const Symbol** replaced = nullptr);

  // Parse steps, all reading at `cursor`. Those returning a boolean leave
  // `cursor` after what they recognised on true, and where it was on false
  // (ParseValue and ParseStatement may leave it anywhere on false).
  void SkipWhitespace();
  bool ScanLetter(char* letter);
  bool ScanDigit(int32_t* digit);
  // A decimal number, wrapping modulo 2^32.
  bool ParseNumber(int32_t* number);
  // A letter followed by letters and digits; `name` views the source text.
  bool ParseIdentifier(std::string_view* name);
  // An instruction name or its symbol alias (prefix match, any case).
  bool MatchMnemonic(int32_t* value);
  // A comparison token, giving its NORM code.
  bool MatchComparison(int32_t* value);
  // An optional label definition. Returns false only when memory ran out.
  bool ParseLabel();
  // One value, emitted as one cell.
  bool ParseValue();
  // A string or character literal of a cite statement, emitted as cells.
  bool ParseLiteral();
  // One whole statement.
  bool ParseStatement();

  // An "EVAL(...)" or "?(...)" value: records the text, emits a placeholder.
  // On false nothing is consumed, made or emitted. Parentheses nested more
  // than 1000 levels deep do not form an expression, which bounds the
  // evaluator's recursion.
  bool CaptureExpression();
  // Expression levels. With `result` null they only recognise (any name is
  // accepted); otherwise they compute into `*result`, failing on a name that
  // no label has or a division by 0.
  bool EvaluateSum(int32_t* result);
  bool EvaluateTerm(int32_t* result);
  bool EvaluateFactor(int32_t* result);
  bool EvaluatePrimary(int32_t* result);

  int32_t cellCount = 0;
  // The chains, most recent record first, are for reading: a label joins
  // `labels` only through RecordLabel, which gives it its index entry.
  Symbol* labels = nullptr;
  Symbol* references = nullptr;
  Symbol* expressions = nullptr;
  char* cursor = nullptr;

  // Set by the compile entry before CompileFile: files in memory that take the
  // place of files on disk (and may receive the intermediate file), the debug
  // map to record into, and whether a source that cannot be opened still
  // leaves an empty intermediate file. Null, null, true: the monitor's
  // compile.
  FileOverlay* overlay = nullptr;
  DebugMap* debugMap = nullptr;
  // Where includes are looked for after the working directory; null: the
  // working directory only.
  const std::vector<std::string>* includeDirectories = nullptr;
  bool intermediateForMissingSource = true;
  // Where the diagnostics of the compile are also kept as records; null: not
  // kept.
  std::vector<DiagnosticRecord>* records = nullptr;
  // Set once CompileFile has loaded the text and parsing began: the debug map
  // then holds what was parsed.
  bool parsed = false;

 private:
  // The steps of AssembleText, with the source map of the compile kept.
  bool Assemble(char* text, int64_t size);
  // Writes `value` into the next cell. Fails with a message when the store is
  // full.
  bool Emit(Cell value);
  // Warns of the label that the statement just parsed defined again, unless
  // it labels the same statement as before and a definition is marked as
  // shared ("; shared" on its line).
  void WarnRedefinition();
  // True when diagnostics are written or kept: only then are the places
  // that a decision needs worth looking up.
  bool DiagnosticsWanted() const;
  // The macro invocation that made the text at `place`, as its source line
  // writes it ("PAIR(a, b)"); empty when the line was not rewritten.
  std::string InvocationAt(const Place& place);
  // Warns of a label at `at` spelt like `instruction`, which no reference
  // can name.
  void WarnInstructionLabel(std::string_view name, const char* instruction, const char* at);
  // Warns of the number from `start` to `cursor`, which does not fit a cell
  // and is stored as `stored`.
  void WarnNumberWraps(const char* start, int32_t stored);
  // Warns of the string opened at `quote` that runs to the end of the text.
  void WarnUnterminatedString(const char* quote);
  // Adds the note on the first string that ran over line ends, when it
  // begins before the failure at `failure` (an offset of the text).
  void NoteLongString(int64_t failure, Diagnostic* diagnostic);
  // Words the failure at a "'" that is no character literal.
  void ExplainCharacterLiteral(const char* at, Diagnostic* diagnostic);
  // Adds the note on a number after "-" or "+" when the statement at `start`
  // begins with one; returns whether it did.
  bool NoteSignedNumber(const char* start, Diagnostic* diagnostic);
  // Adds the note naming the macro that an invocation of the unknown `stem`
  // most likely meant.
  void NoteMacroSuggestion(std::string_view stem, Diagnostic* diagnostic);
  // Adds the note on a ',' that ends the line before the failing statement.
  void NoteTrailingComma(const char* at, Diagnostic* diagnostic);
  // Reports the statement that failed to parse; returns false.
  bool Unparsable();
  // The diagnostic of the statement that failed to parse, with its hints.
  Diagnostic ParseFailure();
  // The diagnostic of an unresolved reference: at the first use of an
  // undefined name, with the label or instruction it may have meant.
  Diagnostic UnresolvedReference(bool textKept);
  // The failing deferred expression that stands first in the source, with
  // the evaluation state left as its evaluation leaves it.
  const Symbol& FirstFailingExpression();
  // The diagnostic of the deferred expression that failed to evaluate.
  Diagnostic ExpressionFailure(const Symbol& expression);
  // When `at` stands inside a word, adds the note that the word's beginning
  // was read as an instruction.
  void NoteMnemonicPrefix(const char* at, Diagnostic* diagnostic);
  // The place of `at`, a position in the compiled text.
  Place PlaceOf(const char* at);
  Place PlaceOf(int64_t offset);
  // Offset of `at` in the compiled text.
  int64_t OffsetOf(const char* at) const { return at - text_; }
  // Prints the message for a record that cannot be allocated.
  bool OutOfMemory();
  // The label that a walk of `labels` from its head would find first.
  const Symbol* FindLabel(std::string_view name) const;
  // Record in debugMap the label `name` just parsed at `at`, the statement
  // after it beginning at `cursor`, and the statement just parsed, whose
  // cells begin at `firstCell`. Return false after the out-of-memory message.
  bool RecordDebugLabel(std::string_view name, const char* at);
  bool RecordDebugStatement(int32_t firstCell);

  // Set once a message has been printed: the compile is over, and no other
  // reading of the text may be tried.
  bool failed_ = false;
  // Parenthesis nesting of the expression being read.
  int32_t nesting_ = 0;
  // The records of the three chains and their names; Reset releases them.
  Arena records_;
  // The records of `labels` by name; RecordLabel keeps the two in step.
  LabelIndex labelIndex_;

  Diagnostics diagnostics_;
  // The loaded intermediate text, kept until the next compile so that the
  // records' positions can be located when Resolve fails.
  ByteBlock loaded_;
  const char* text_ = nullptr;
  int64_t textSize_ = 0;
  // Where the statement being parsed begins.
  const char* statementStart_ = nullptr;
  // Where the labelled statement being parsed has its first value, once the
  // debug map holds its label; else null.
  const char* labelledValue_ = nullptr;
  // The earlier label that the current statement's label replaced, and where
  // that statement begins after the label.
  const Symbol* redefined_ = nullptr;
  const char* redefinedStatement_ = nullptr;
  // Set when a statement failed where an operand was due.
  bool operandDue_ = false;
  // The macros of the preprocessing while its text is parsed; null: none
  // known.
  const MacroTable* macros_ = nullptr;
  // Where the statement before the current one begins.
  const char* previousStatementStart_ = nullptr;
  // Set by ParseNumber for a number larger than the largest cell.
  bool numberTooLarge_ = false;
  // The opening and closing quote of the first string that runs over a line
  // end, as offsets of the text; -1: none.
  int64_t longString_ = -1;
  int64_t longStringEnd_ = -1;
  // The last "?" or "EVAL" whose parentheses held no expression: the
  // introducer, its "(" and where the expression stopped.
  const char* badIntroducer_ = nullptr;
  const char* badParen_ = nullptr;
  const char* badStop_ = nullptr;
  // Where the failing evaluation of Resolve stopped: an unknown name or a
  // zero divisor, in the record's text.
  const char* evaluationStop_ = nullptr;
  bool divisionByZero_ = false;
};

#endif  // VELDRIN_ASSEMBLER_ASSEMBLER_H_
