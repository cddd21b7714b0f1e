#ifndef VELDRIN_PREPROCESSOR_PREPROCESSOR_H_
#define VELDRIN_PREPROCESSOR_PREPROCESSOR_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics/debug_map.h"
#include "diagnostics/diagnostics.h"
#include "foundation/byte_block.h"
#include "foundation/file_overlay.h"
#include "foundation/input_file.h"
#include "foundation/list_node.h"
#include "foundation/output_file.h"
#include "preprocessor/condition.h"
#include "preprocessor/expansion_recorder.h"
#include "preprocessor/line_output.h"
#include "preprocessor/macro.h"
#include "preprocessor/macro_table.h"

// Rewrites a source file line by line into the intermediate file: carries out
// "##" directives, expands macros, drops the text of false conditional
// sections and processes included files in place. Every message it prints
// ends without a line break; each goes with a located diagnostic, and the
// source map of the diagnostics records where the written lines come from.
class Preprocessor {
 public:
  // Size of each line area: at most 10239 characters and a NUL. A build may
  // make it smaller (the fuzz targets do: a line that fills the area costs
  // every pass over it, and a smaller one reaches its bound sooner).
#ifndef VELDRIN_LINE_SIZE
#define VELDRIN_LINE_SIZE 10240
#endif
  static constexpr int32_t kLineSize = VELDRIN_LINE_SIZE;
  // Passes over one line before it is taken for an endless expansion. A
  // build may lower it (the fuzz targets do, so that each input costs little).
#ifndef VELDRIN_MAX_PASSES
#define VELDRIN_MAX_PASSES 1000
#endif
  static constexpr int32_t kMaxPasses = VELDRIN_MAX_PASSES;
  // Files open at once: the source and its nested includes.
  static constexpr int32_t kMaxOpenFiles = 64;
  // Characters looked at and compared in search of macro invocations, and
  // the argument lists and bodies of the macros expanded, while one line is
  // processed, over all its passes, before the line counts as an
  // endless expansion. The search is linear in the line but for names that
  // share their beginnings, which all have to be compared wherever that
  // beginning stands; the bound lets such a line take about a second. A build
  // may lower it (the fuzz targets do, to find slow inputs quickly).
#ifndef VELDRIN_MAX_MATCH_WORK
#define VELDRIN_MAX_MATCH_WORK (int64_t{1} << 30)
#endif
  static constexpr int64_t kMaxMatchWork = VELDRIN_MAX_MATCH_WORK;
  // Macros one preprocessing may define.
  static constexpr int32_t kMaxMacros = MacroTable::kMaxMacros;
  // Bytes of names and bodies that the macros of one preprocessing may hold
  // together (256 MiB).
  static constexpr int64_t kMaxMacroBytes = int64_t{256} << 20;
  // Bytes one preprocessing may write to the intermediate file (1 GiB).
  static constexpr int64_t kMaxOutputBytes = int64_t{1} << 30;
  // Files one preprocessing may open, the source and every include counted
  // each time they are opened: includes that double at every level would
  // otherwise run for days.
  static constexpr int32_t kMaxFilesOpened = 100000;

  // Reports to `diagnostics`, which must outlive the preprocessor; without
  // one, to a sink of its own with the default destinations.
  explicit Preprocessor(Diagnostics* diagnostics = nullptr);
  Preprocessor(const Preprocessor&) = delete;
  Preprocessor& operator=(const Preprocessor&) = delete;
  // Releases the line areas and every macro.
  ~Preprocessor() = default;

  // Writes the preprocessed copy of `sourcePath` to `outputPath`, restarting
  // the source map. Returns true when every line of the source and of every
  // included file was processed and written; false after the message of the
  // failure. The file is written new and renamed over `outputPath`, which
  // therefore names it afterwards whatever the outcome (unless it could not
  // be created at all). With `written`, the file is written through it and
  // stays open in it, so that the caller can read back exactly what was
  // written. Files are read from `overlay` where it holds them, and the
  // intermediate file goes into it when it writes in memory.
  bool Preprocess(const char* sourcePath, const char* outputPath, OutputFile* written = nullptr);

  // The file loop for one file: each line (a piece of at most 10239
  // characters) is processed and written. Restarts the line number and brace
  // counts. Returns false when the file cannot be opened or a line fails.
  bool ProcessFile(const char* path);

  // Gives back the blocks of the files read, when the preprocessor is kept
  // past Preprocess for its macros only.
  void ReleaseFiles() {
    for (InputFile& file : inputs_)
      file.Release();
  }

  // Processes `lineBuffer`, in passes until one expands no macro, and writes
  // the result as one line of the intermediate file (an include writes the
  // output before the directive, then the included file's lines). Returns
  // false after the message of a faulty line.
  bool ProcessLine();

  // Translates the text after "##<" into a file path: "\\" gives "..", "//"
  // gives two backslashes, ".." gives a backslash, "\." gives ".", and a single
  // "." or the end of the line ends the path. Gives where the path ends in
  // `*end` when asked.
  static std::string IncludePath(const char* text, const char** end = nullptr);

  // The "##:" directive at `cursor` (just after it): defines a macro from the
  // rest of the line and moves `cursor` to its end. A second definition of a
  // name, which could never expand, is dropped. Returns false after printing
  // the message when the rest of the line holds no space, when one macro too
  // many is defined or when memory runs out.
  bool DefineMacro(char*& cursor);

  // Tries the macros at `cursor`, first defined first. Returns true when one
  // matched and expanded, both positions moved past. Returns false when none
  // matched (nothing moved), when the line's matching work is used up, or when
  // the expansion failed (`cursor` moved past the invocation, `output` not).
  // With kRecording, records the use expanded in debugMap, which is set.
  template <bool kRecording = false>
  bool ExpandMacro(LineOutput& output, char*& cursor);

  // Parses "~A.~B" at `cursor`, moving it past the condition. Returns the
  // tree, or null when the text is no condition or memory runs out (then
  // `*outOfMemory`, when given, is set). Prints nothing.
  static std::unique_ptr<Condition> ParseCondition(char*& cursor, bool* outOfMemory = nullptr);
  // Parses one operand: a condition in parentheses or a name.
  static std::unique_ptr<Condition> ParseOperand(char*& cursor, bool* outOfMemory = nullptr);

  // The line processor acts itself on "#" (directives) and the braces it
  // counts; every other byte that starts no invocation is copied at once.
  MacroTable macros{"#{}"};
  // The bounds in force: the values above unless the owner lowers them.
  int64_t maxMacroBytes = kMaxMacroBytes;
  int64_t maxOutputBytes = kMaxOutputBytes;
  int32_t maxFilesOpened = kMaxFilesOpened;
  // Files in memory that take the place of files on disk, and receive the
  // intermediate file when they say so; null: the disk only.
  FileOverlay* overlay = nullptr;
  // Records the macros defined and the uses expanded, when set.
  DebugMap* debugMap = nullptr;
  // The directories an include is looked for in, in order, when its path is
  // relative and names no file from the working directory.
  std::vector<std::string> includeDirectories;
  // A source that cannot be opened still leaves an empty intermediate file
  // (the intermediate file is created before the source is opened); false:
  // the source is opened first, and nothing is created when it cannot be.
  bool createForMissingSource = true;
  // The intermediate file while Preprocess runs, else null.
  OutputFile* outputFile = nullptr;
  // The two line areas of one zero-filled block: the output area follows the
  // line area, so the scans of a line may read past its terminator.
  char* lineBuffer = nullptr;
  char* outputBuffer = nullptr;
  int32_t lineNumber = 0;
  int32_t closeBraceCount = 0;
  int32_t openBraceCount = 0;
  int32_t skipDepth = 0;

 private:
  // What a directive leaves the scan: go on, fail the line, or end the line
  // after an include that was processed whole.
  enum class DirectiveResult { kContinue, kFailed, kIncluded };
  // What one pass over the line did: expanded nothing (the line is done),
  // expanded a macro (the line is scanned again), failed after its message,
  // or ended the line with an include.
  enum class PassResult { kSettled, kExpanded, kFailed, kIncluded };

  // One pass over `lineBuffer` into `outputBuffer`, which it terminates;
  // `*end` is then the position of the terminating NUL. With kRecording,
  // records what the pass does in debugMap, which is set: the choice is made
  // once a pass, so that a compile without a debug map runs the pass as if
  // there were none.
  template <bool kRecording>
  PassResult ScanPass(char** end);
  // Copies the character at `cursor` as ordinary text, counting braces.
  void CopyOrdinary(char*& cursor, LineOutput& output);
  // Carries out the directive at `cursor` ("##" and its character).
  DirectiveResult Directive(char*& cursor, LineOutput& output);
  // The "##~" and "##@" directives, with `cursor` on the condition.
  // `directive` is where the directive begins.
  bool Conditional(char*& cursor, const char* shown, const char* directive);
  // Prints the message for a line whose expansion does not end. Returns false.
  bool TooManyExpansions() const;
  // Prints the message for memory that ran out. Returns false.
  bool OutOfMemory() const;
  // Writes the current pass's output, up to `end` (where the line break is
  // put), as one line. Returns false after the message when the file cannot
  // take it.
  bool WriteLine(char* end);
  // Writes `size` bytes to the intermediate file, within its bound. Returns
  // false after the message when they do not fit or cannot be written.
  bool WriteOutput(const char* bytes, size_t size);
  // What CopyPlainLine did with the next line of a file.
  enum class PlainLine { kCopied, kNotPlain, kFailed };
  // Copies the next lines of `file` straight to the intermediate file while
  // they are whole in the file's block, shorter than a line area and hold no
  // byte that the line processor acts on (nor a carriage return); they then
  // yield exactly what processing them would. kNotPlain leaves the next line
  // to the file loop.
  PlainLine CopyPlainLine(InputFile& file);
  // Opens a source or included file for reading, for the next level of
  // nesting. Returns null when it cannot, with the reason in `*reason` (null
  // when memory ran out).
  InputFile* Open(const char* path, const char** reason);
  // Reports the source `path` that Open could not open for `reason` (null:
  // memory ran out). Returns false.
  bool SourceUnreadable(const char* path, const char* reason) const;
  // The file loop over the file `path` just opened by Open, which it closes:
  // file `fileIndex` of the source map.
  bool ProcessStream(InputFile& file, const char* path, int32_t fileIndex);
  // The place of `at` in the text of the current pass (no column when `at`
  // lies outside the line area), on the line being processed.
  Place Here(const char* at) const;
  // Reports the warning of a macro invocation at `invocation` that lacks the
  // argument `missing`, with the console message.
  void NotEnoughArguments(const Macro& macro, const char* invocation, int64_t missing) const;
  // Opens the file of an include of `*path`: from the working directory,
  // then, for a relative path, from each of `includeDirectories` while the
  // file is absent from the places tried (a file that is there but cannot be
  // read ends the search). `*path` becomes the path that was opened; every
  // place tried in vain is kept in `includeTried_`. Returns null when no
  // place gave the file, with the reason of the last in `*reason` (null when
  // memory ran out).
  InputFile* OpenIncluded(std::string* path, const char** reason);
  // Why an include failed: too deep, too many files, or a file that cannot be
  // opened.
  enum class IncludeFailure { kTooDeep, kTooMany, kUnreadable };
  // Reports an include at `directive` of `path` that failed, with the console
  // message; `reason` says why an unreadable file cannot be opened.
  void IncludeFailed(const char* directive, const std::string& path, IncludeFailure failure,
                     const char* reason) const;
  // Reports a failure of the line being processed at `at`: the console
  // message `message` (with at most one "%ld", `number`) and the diagnostic
  // text made from `format`.
  void Fail(const char* at, const char* message, long number, const char* format, ...) const
      __attribute__((format(printf, 5, 6)));

  // Records into debugMap, when it is set, what the passes over a line do.
  ExpansionRecorder recorder_;
  // Where the line being processed stands, for the recorder.
  ExpansionRecorder::LinePlace RecorderPlace() const {
    return {file_, CurrentLine(), columnBase_};
  }
  // The physical column of `at` in the line area; 0 outside it.
  int32_t ColumnOf(const char* at) const;
  // A place known by its file, line and column alone.
  static Place StoredPlace(int32_t file, int32_t line, int32_t column);
  // Warns of the definition at `directive` of the macro `name` that exists
  // with another body, with a note at the first definition.
  void WarnMacroRedefined(std::string_view name, std::string_view body,
                          const char* directive) const;
  // Warns of the invocation at `invocation` whose ")" is missing.
  void WarnUnclosedInvocation(const Macro& macro, const char* invocation) const;
  // Warns of the "##." or "##@" at `directive` that no open section precedes.
  void WarnStraySectionEnd(const char* directive) const;
  // Warns of the section still dropping text at the end of the source, at
  // the directive that started dropping.
  void WarnUnclosedSection() const;
  // Warns of the "##i" at `directive` that letters follow ("##include").
  void WarnLettersAfterUnit(const char* directive) const;
  // Adds the note for a word after "##" that another language's
  // preprocessor knows ("define", "include"), or one close to it.
  static void NoteForeignDirective(const char* word, Diagnostic* diagnostic);
  // Adds the note for a condition `shown` written as a bare name, with the
  // forms that test the variable.
  static void NoteBareName(const char* shown, const char* directive, Diagnostic* diagnostic);

  ByteBlock block_;
  // The places that the include being opened was looked for in without
  // success, each with the reason.
  std::vector<std::pair<std::string, std::string>> includeTried_;
  // The arguments of the invocation being expanded; kept, so that its array
  // of arguments is allocated once.
  MacroArguments arguments_;
  // Matching work spent on the current line (see kMaxMatchWork).
  int64_t matchWork_ = 0;
  // The first "(" at or after the positions the current pass has tried, or
  // the line's end: the line does not change during a pass, so each stretch
  // is searched once.
  const char* nextParen_ = nullptr;
  int32_t openFiles_ = 0;
  // The files of the levels of nesting, each with its block; a level's block
  // is allocated when the level is first reached.
  InputFile inputs_[kMaxOpenFiles];
  int32_t filesOpened_ = 0;
  int64_t macroBytes_ = 0;
  const char* outputPath_ = nullptr;

  Diagnostics ownDiagnostics_;
  Diagnostics* diagnostics_;
  // Bytes of the intermediate file written so far.
  int64_t written_ = 0;
  // The file being read (its index in the source map), and where in its
  // physical line the current piece begins.
  int32_t file_ = -1;
  int32_t columnBase_ = 0;
  // lineNumber plus this is the physical line of the file being read: it
  // takes the pieces of overlong lines and the includes into account, so
  // that nothing is counted per line but lineNumber.
  int64_t lineDelta_ = 0;
  // Conditional sections opened by "##~" and not yet ended by "##.", however
  // their conditions came out; and where the section that started dropping
  // text (skipDepth from 0 to 1) begins.
  int32_t openSections_ = 0;
  int32_t droppingFile_ = -1;
  int32_t droppingLine_ = 0;
  int32_t droppingColumn_ = 0;
  int32_t CurrentLine() const {
    return static_cast<int32_t>(lineNumber + lineDelta_);
  }
};

#endif  // VELDRIN_PREPROCESSOR_PREPROCESSOR_H_
