#ifndef VELDRIN_DIAGNOSTICS_DIAGNOSTICS_H_
#define VELDRIN_DIAGNOSTICS_DIAGNOSTICS_H_

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics/source_map.h"
#include "foundation/file_overlay.h"

// Where a compile writes what it has to say.
struct CompileOutput {
  // The console messages ("*** ERROR, ..."), exactly as the monitor prints
  // them; null: not printed.
  FILE* messages = stdout;
  // Located diagnostics ("FILE:LINE:COLUMN: error: ..."); null: not written.
  FILE* diagnostics = stderr;
  // Colours the severities, locations and carets with terminal escapes.
  bool colour = false;
  // The column of a located line ("FILE:LINE:COLUMN") counts characters
  // (UTF-8 sequences) instead of bytes, as editors count it; the caret
  // stands where it stands either way.
  bool characterColumns = false;
  // A source without a name of its own (a program read from standard input,
  // kept in a scratch file): diagnostics show the path `renamedPath`, and the
  // intermediate file beside it, under the name `renamedAs`. Null: no renaming.
  const char* renamedPath = nullptr;
  const char* renamedAs = nullptr;
};

// True when diagnostics written to `stream` are to be coloured: it is a
// terminal, TERM is set and is not "dumb", and NO_COLOR is not set.
bool ColourWanted(FILE* stream);

enum class Severity { kError, kWarning, kNote };

// A place in the sources, as far as it is known.
struct Place {
  // Index of the file in the source map; -1: no file of the map.
  int32_t file = -1;
  // Without a file of the map: a path named without a line (a file that
  // could not be opened), or empty for no location at all.
  std::string path;
  // 1-based physical line; 0: no line.
  int32_t line = 0;
  // Where in the physical line `processed` begins (a piece of a long line).
  int32_t columnBase = 0;
  // The line as the failing stage read it, after preprocessing; when it
  // differs from the source line, the diagnostic shows both.
  bool processedKnown = false;
  std::string processed;
  // `processed` is a piece of the physical line, which goes on from this
  // byte of it; 0: the line ends with `processed`.
  int32_t pieceEnd = 0;
  // 1-based byte column in `processed` (or in the source line when the
  // processed line is not known); 0: no column.
  int32_t column = 0;
};

struct Note {
  Place place;
  std::string text;
};

// One error or warning, and the notes that follow it, as a stage of the
// compile reports it.
struct Diagnostic {
  Severity severity = Severity::kError;
  Place place;
  std::string text;
  std::vector<Note> notes;
  // What kind of mistake it is, a short stable name ("unresolved-label");
  // empty: the sink takes the severity's name.
  std::string rule = {};

  // This diagnostic with the rule `name`: for one that a helper such as
  // FileError made.
  Diagnostic WithRule(const char* name) && {
    rule = name;
    return std::move(*this);
  }
};

// A place in a file as a front end shows it.
struct Location {
  // As the rendered diagnostics name the file; empty: no location at all.
  std::string path;
  // 1-based line; 0: the file as a whole.
  int32_t line = 0;
  // 1-based column of the line, counted in bytes and in characters (UTF-8
  // sequences, a malformed byte counting as one); 0: no column.
  int32_t column = 0;
  int32_t characterColumn = 0;
};

// How a related location bears on its diagnostic.
enum class Relation {
  kNote,          // a hint or note, with or without a location
  kIncludedFrom,  // an include line that leads to the diagnostic's file
};

struct RelatedLocation {
  Relation relation = Relation::kNote;
  Location location;
  std::string text;
};

// One diagnostic as data: what the rendered text says, with every location
// resolved. The include chain comes first among the related locations, the
// innermost includer first, then the notes in the order they are shown.
struct DiagnosticRecord {
  Severity severity = Severity::kError;
  std::string rule = {};
  Location location;
  std::string message;
  std::vector<RelatedLocation> related;
};

// The name of a severity as the diagnostics print it ("error", "warning",
// "note").
const char* SeverityName(Severity severity);

// printf into a string.
std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

// An error about the file `path` as a whole: `text`, followed by the system's
// reason for `error` when it is not 0.
Diagnostic FileError(const char* path, const char* text, int error = 0);

// The sink of one compile: the console messages and the located diagnostics
// of the preprocessor and the assembler, and the source map that locates
// them.
class Diagnostics {
 public:
  explicit Diagnostics(const CompileOutput& output = CompileOutput());
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;
  ~Diagnostics() = default;

  // The one reporting call of a compile. Prints the console message made from
  // `format` (printf; null for none) to the message stream as it stands, then
  // flushes that stream and standard output, so that a terminal shows both in
  // the order they happen, and writes the Diagnostic that `build` returns
  // (called only when diagnostics are written): the include chain, the
  // located line "FILE:LINE:COLUMN: error: TEXT", the source line with a
  // caret, the line after preprocessing when it differs and the error lies in
  // the difference, and the notes. When the message ends without a line
  // break and both streams write to the same file or terminal, the
  // diagnostic begins with one. Memory that runs out while the diagnostic
  // is built or written costs the diagnostic, never the message.
  template <typename Build>
  void Report(const Build& build, const char* format = nullptr, ...)
      __attribute__((format(printf, 3, 4)));

  // The place of `offset` in the intermediate text `text` (`size` bytes): its
  // file, line and column from the source map, with the intermediate line as
  // the intermediate file holds it. A text that the map does not cover gives
  // no place.
  Place At(const char* text, int64_t size, int64_t offset);

  // Reads the source line of `place` (the whole physical line, without its
  // line end). Returns false when it cannot be read.
  bool SourceLineOf(const Place& place, std::string* text);

  // Forgets the files and runs of an earlier compile; names the intermediate
  // file of this one.
  void Restart(std::string_view intermediate);

  SourceMap map;
  CompileOutput output;
  // When set, every diagnostic reported is also kept here as a record,
  // whether or not diagnostics are written.
  std::vector<DiagnosticRecord>* records = nullptr;
  // Files in memory that the source lines shown are read from before the
  // disk; null: the disk only.
  const FileOverlay* overlay = nullptr;

 private:
  void PrintMessage(const char* format, va_list arguments);
  void WriteDiagnostic(const Diagnostic& diagnostic);
  void WriteOutOfMemory();

  // Reads line `line` (1-based) of the file `path`, without its line end.
  // Remembers where the lines read so far begin in the last file read, so
  // that any number of lines cost about one reading of the file. Returns
  // false when there is no such line.
  bool SourceLine(const std::string& path, int32_t line, std::string* text);
  // Reads the intermediate line that starts at `offset`.
  bool IntermediateLine(int64_t offset, std::string* text);

  // A place resolved for showing: its location as printed, and the source
  // line when it could be read.
  struct Resolved {
    Location location;
    std::string source;
    bool sourceKnown = false;
    // The line after preprocessing is shown below the source line.
    bool showProcessed = false;
  };
  Resolved Resolve(const Place& place);
  // The include lines that lead to the place's file, the innermost first:
  // the path as shown and the line.
  std::vector<std::pair<std::string, int32_t>> IncludeChain(const Place& place) const;
  // Keeps the diagnostic in `records`.
  void Record(const Diagnostic& diagnostic);

  // Writes one located line, its source line and caret.
  void Write(Severity severity, const Place& place, const std::string& text);
  void WriteLocation(const std::string& where);
  void WriteShown(int32_t line, std::string_view text, int32_t column);
  std::string PathOf(const Place& place) const;
  // `path` as the diagnostics show it (see CompileOutput::renamedPath).
  std::string Shown(const std::string& path) const;

  // The file last read by SourceLine and the offsets of its lines known so
  // far (the first entry is 0).
  std::string sourcePath_;
  std::vector<long> lineStarts_;
  // Where the diagnostic being written is composed.
  FILE* out_ = nullptr;
  // The console message just printed left its line open on the file that
  // the diagnostic goes to as well.
  bool lineOpen_ = false;
};

template <typename Build>
void Diagnostics::Report(const Build& build, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  PrintMessage(format, arguments);
  va_end(arguments);
  if (output.diagnostics == nullptr && records == nullptr) return;
  try {
    const Diagnostic diagnostic = build();
    if (records != nullptr) Record(diagnostic);
    if (output.diagnostics != nullptr) WriteDiagnostic(diagnostic);
  } catch (const std::bad_alloc&) {
    WriteOutOfMemory();
  }
}

#endif  // VELDRIN_DIAGNOSTICS_DIAGNOSTICS_H_
