/*
 * Turns diagnostics into readable text on a stream or into structured records. At makes a Place
 * from an offset in the intermediate text; WriteDiagnostic and Record both hand places to Resolve,
 * which compares the source line with the processed one to choose the column and to decide whether
 * both lines are worth showing. Lines are read again from the overlay or the disk when needed,
 * with the line starts of one source file remembered. PrintMessage leaves `lineOpen_` for the next
 * diagnostic, and WriteDiagnostic must set `out_` before the Write functions use it.
 */
#include "diagnostics/diagnostics.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/ascii.h"
#include "foundation/file_system.h"

namespace {

// A shown line longer than this is cut to a window around its column.
constexpr size_t kShownWidth = 160;
// Bytes kept to the left of the caret when a long line is cut.
constexpr size_t kShownBefore = 60;

const char* const kReset = "\033[0m";
const char* const kBold = "\033[1m";
const char* const kCaretColour = "\033[1;32m";

struct SeverityStyle {
  const char* name;
  const char* colour;
};

SeverityStyle StyleOf(Severity severity) {
  switch (severity) {
    case Severity::kWarning:
      return {"warning", "\033[1;35m"};
    case Severity::kNote:
      return {"note", "\033[1;36m"};
    case Severity::kError:
      break;
  }
  // Stands after the switch so that a value outside the enumerators is styled as an error too.
  return {"error", "\033[1;31m"};
}

// Reads from `file` up to the next line feed, which is dropped with a
// carriage return before it. Returns false at the end of the file.
bool ReadLineFrom(FILE* file, std::string* text) {
  text->clear();
  char chunk[4096];
  bool any = false;
  // fgets hands over at most 4095 bytes at a time, so a longer line is gathered from several
  // chunks until its line feed or the end of the file.
  while (std::fgets(chunk, sizeof chunk, file) != nullptr) {
    any = true;
    const size_t length = std::strlen(chunk);
    text->append(chunk, length);
    if (length > 0 && chunk[length - 1] == '\n') break;
  }
  // The line feed has to go first, since the carriage return is only at the back after that. An
  // empty line gives empty text but still returns true.
  if (!text->empty() && text->back() == '\n') text->pop_back();
  if (!text->empty() && text->back() == '\r') text->pop_back();
  return any;
}

// True when `a` and `b` write to the same file, terminal or pipe.
bool SameFile(FILE* a, FILE* b) {
  if (a == b) return true;
  struct stat first;
  struct stat second;
  // Two streams may be opened separately on one file, so device and inode are compared. If either
  // fstat fails they count as different.
  return fstat(fileno(a), &first) == 0 && fstat(fileno(b), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

const char* SeverityName(Severity severity) {
  return StyleOf(severity).name;
}

bool ColourWanted(FILE* stream) {
  if (stream == nullptr || isatty(fileno(stream)) == 0) return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0) return false;
  // The presence of NO_COLOR is what counts, even with an empty value.
  return std::getenv("NO_COLOR") == nullptr;
}

std::string Printed(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  // The arguments are walked twice, once to measure and once to write, and a va_list that
  // vsnprintf has used cannot be used again.
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    // One byte more for the terminating zero, cut off again afterwards: ":%d" with 12 has length
    // 3, is written into 4 bytes and ends as 3. A negative length, a formatting error, leaves the
    // text empty.
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<size_t>(length));
  }
  va_end(arguments);
  return text;
}

Diagnostic FileError(const char* path, const char* text, int error) {
  Diagnostic diagnostic;
  diagnostic.place.path = path;
  // An `error` of 0 means that there is no system error to explain, so the text stands alone.
  diagnostic.text = error == 0 ? std::string(text) : Printed("%s: %s", text, std::strerror(error));
  return diagnostic;
}

Diagnostics::Diagnostics(const CompileOutput& compileOutput) : output(compileOutput) {}

// The remembered line starts hold only for the file content they were read from, so they are
// dropped along with the old map.
void Diagnostics::Restart(std::string_view intermediate) {
  sourcePath_.clear();
  lineStarts_.clear();
  map.Clear(intermediate);
}

void Diagnostics::PrintMessage(const char* format, va_list arguments) {
  lineOpen_ = false;
  if (format != nullptr && output.messages != nullptr) {
    std::vfprintf(output.messages, format, arguments);
    // Most messages end without a line break. Where the diagnostic goes to
    // the same terminal or file, it must still begin on a line of its own.
    const size_t length = std::strlen(format);
    // Decided by the last byte of the format, not of the text printed.
    lineOpen_ = length > 0 && format[length - 1] != '\n' && output.diagnostics != nullptr &&
                SameFile(output.messages, output.diagnostics);
  }
  // Flushed so that what was printed so far comes out before a diagnostic that goes through
  // another stream.
  if (output.messages != nullptr) std::fflush(output.messages);
  std::fflush(stdout);
}

void Diagnostics::WriteDiagnostic(const Diagnostic& diagnostic) {
  // Composed in memory and written at once: one write, not one per piece,
  // and never interleaved with other output.
  struct Composed {
    // `text` and `size` must be declared before `stream`: members are initialised in order, and
    // open_memstream is given the addresses of both. The buffer it allocates is the caller's to
    // free, which the destructor does even when composing throws.
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    ~Composed() {
      if (stream != nullptr) std::fclose(stream);
      std::free(text);
    }
  } composed;
  // Without a memory stream the pieces go straight to the diagnostics stream.
  out_ = composed.stream != nullptr ? composed.stream : output.diagnostics;
  if (lineOpen_) std::fputc('\n', out_);
  lineOpen_ = false;
  Write(diagnostic.severity, diagnostic.place, diagnostic.text);
  for (const Note& note : diagnostic.notes)
    Write(Severity::kNote, note.place, note.text);
  if (composed.stream != nullptr) {
    // Closing comes before the write because it brings `text` and `size` up to date; the null then
    // keeps the destructor from closing the stream a second time.
    std::fclose(composed.stream);
    composed.stream = nullptr;
    std::fwrite(composed.text, 1, composed.size, output.diagnostics);
  }
  std::fflush(output.diagnostics);
}

void Diagnostics::WriteOutOfMemory() {
  if (output.diagnostics == nullptr) return;
  if (lineOpen_) std::fputc('\n', output.diagnostics);
  lineOpen_ = false;
  // A fixed text put straight on the stream, so nothing has to be composed in memory here.
  std::fputs("error: out of memory while writing a diagnostic\n", output.diagnostics);
  std::fflush(output.diagnostics);
}

Place Diagnostics::At(const char* text, int64_t size, int64_t offset) {
  const SourceMap::Position position = map.Locate(text, size, offset);
  Place place;
  if (position.file < 0) return place;
  place.file = position.file;
  place.line = position.line;
  place.columnBase = position.columnBase;
  place.pieceEnd = position.pieceEnd;
  place.processedKnown = IntermediateLine(position.lineStart, &place.processed);
  // With the processed line at hand the column counts within that piece, otherwise within the
  // physical line. Position column 25 with base 20 becomes 5, and Resolve adds the 20 again.
  place.column = place.processedKnown ? position.column - position.columnBase : position.column;
  return place;
}

namespace {

// Opens `path` as a stream for reading: the overlay's file when `overlay`
// holds one, read where it lies (`*held` keeps it while the stream is open),
// else the regular file on disk. Null when neither can be read.
FILE* OpenLines(const FileOverlay* overlay, const std::string& path,
                std::shared_ptr<const std::string>* held) {
  // `*held` must be null on entry: it stays so without an overlay, and that is what selects the
  // file on disk.
  if (overlay != nullptr) *held = overlay->Share(path);
  if (*held == nullptr) return file_system::OpenRegularStream(path.c_str());
  // An empty file has no line (and an empty memory stream cannot be had).
  if ((*held)->empty()) return nullptr;
  // A stream opened for reading never writes to its buffer.
  return fmemopen(const_cast<char*>((*held)->data()), (*held)->size(), "r");
}

}  // namespace

bool Diagnostics::SourceLine(const std::string& path, int32_t line, std::string* text) {
  if (line <= 0) return false;
  if (path != sourcePath_) {
    sourcePath_ = path;
    lineStarts_.assign(1, 0);
  }
  std::shared_ptr<const std::string> held;
  FILE* file = OpenLines(overlay, path, &held);
  if (file == nullptr) return false;
  const size_t wanted = static_cast<size_t>(line) - 1;
  size_t known = std::min(wanted, lineStarts_.size() - 1);
  bool found = std::fseek(file, lineStarts_[known], SEEK_SET) == 0;
  while (found) {
    found = ReadLineFrom(file, text);
    // Ends with the wanted line in `text`, or with `found` false when the file has fewer lines.
    if (!found || known == wanted) break;
    ++known;
    const long start = std::ftell(file);
    if (known == lineStarts_.size()) lineStarts_.push_back(start);
  }
  std::fclose(file);
  return found;
}

bool Diagnostics::SourceLineOf(const Place& place, std::string* text) {
  if (place.file < 0 || static_cast<size_t>(place.file) >= map.files().size()) return false;
  return SourceLine(PathOf(place), place.line, text);
}

// `offset` must be the start of a line, as reading goes from there to the next line feed.
bool Diagnostics::IntermediateLine(int64_t offset, std::string* text) {
  if (map.intermediate().empty()) return false;
  std::shared_ptr<const std::string> held;
  FILE* file = OpenLines(overlay, map.intermediate(), &held);
  if (file == nullptr) return false;
  const bool found =
      std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 && ReadLineFrom(file, text);
  std::fclose(file);
  return found;
}

std::string Diagnostics::PathOf(const Place& place) const {
  // The map's entry wins; the place's own path serves places that are in no file of the map.
  if (place.file >= 0 && static_cast<size_t>(place.file) < map.files().size())
    return map.files()[static_cast<size_t>(place.file)].path;
  return place.path;
}

std::string Diagnostics::Shown(const std::string& path) const {
  if (output.renamedPath == nullptr || output.renamedAs == nullptr) return path;
  const std::string_view renamed = output.renamedPath;
  // The renamed path must be the whole path or be followed by a comma. With "a.tmp" shown as "b",
  // "a.tmp,x" becomes "b,x" while "a.tmpx" stays as it is.
  if (!path.starts_with(renamed) || (path.size() > renamed.size() && path[renamed.size()] != ','))
    return path;
  return output.renamedAs + path.substr(renamed.size());
}

void Diagnostics::WriteLocation(const std::string& where) {
  if (where.empty()) return;
  if (output.colour) std::fputs(kBold, out_);
  std::fputs(where.c_str(), out_);
  std::fputc(':', out_);
  if (output.colour) std::fputs(kReset, out_);
  std::fputc(' ', out_);
}

void Diagnostics::WriteShown(int32_t line, std::string_view text, int32_t column) {
  FILE* out = out_;
  char number[16];
  const int digits = std::snprintf(number, sizeof number, "%d", line);
  const int width = std::max(5, digits + 1);

  size_t start = 0;
  size_t end = text.size();
  const size_t caret = column > 0 ? static_cast<size_t>(column - 1) : 0;
  if (text.size() > kShownWidth) {
    // For 400 bytes and column 201 the caret is 200 and the window is [140, 300). For column 391
    // the start is held at 240, so the window still shows 160 bytes and ends with the text.
    if (caret > kShownBefore) start = std::min(caret - kShownBefore, text.size() - kShownWidth);
    end = start + kShownWidth;
  }
  std::fprintf(out, "%*d | %s", width, line, start > 0 ? "..." : "");
  std::fwrite(text.data() + start, 1, end - start, out);
  std::fputs(end < text.size() ? "...\n" : "\n", out);
  if (column <= 0) return;

  // The same width as the number above, and three blanks where the line above has its dots, keep
  // the caret aligned.
  std::fprintf(out, "%*s | %s", width, "", start > 0 ? "   " : "");
  // The caret stands under its byte: tabs are kept, and the continuation
  // bytes of UTF-8 characters take no place of their own.
  for (size_t i = start; i < std::min(caret, text.size()); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\t') {
      std::fputc('\t', out);
    } else if ((c & 0xC0) != 0x80) {
      std::fputc(' ', out);
    }
  }
  // A column past the end of the text still gets its place: with 10 bytes and column 13, two
  // blanks follow the ten from the loop.
  if (caret > text.size()) std::fprintf(out, "%*s", static_cast<int>(caret - text.size()), "");
  if (output.colour) std::fputs(kCaretColour, out);
  std::fputc('^', out);
  if (output.colour) std::fputs(kReset, out);
  std::fputc('\n', out);
}

std::vector<std::pair<std::string, int32_t>> Diagnostics::IncludeChain(const Place& place) const {
  std::vector<std::pair<std::string, int32_t>> chain;
  if (place.file < 0 || static_cast<size_t>(place.file) >= map.files().size()) return chain;
  for (const SourceMap::File* file = &map.files()[static_cast<size_t>(place.file)];
       file->parent >= 0 && static_cast<size_t>(file->parent) < map.files().size();) {
    // Read before `file` moves to the parent, because the line of the include is kept with the
    // included file. Each entry thus pairs an includer with the line in it.
    const int32_t line = file->parentLine;
    file = &map.files()[static_cast<size_t>(file->parent)];
    chain.emplace_back(Shown(file->path), line);
  }
  return chain;
}

Diagnostics::Resolved Diagnostics::Resolve(const Place& place) {
  Resolved resolved;
  const std::string path = PathOf(place);
  const bool inMap = place.file >= 0 && static_cast<size_t>(place.file) < map.files().size();

  // The source line, and where the processed line first differs from it.
  std::string& source = resolved.source;
  // False also when the file cannot be read or no longer has that line.
  resolved.sourceKnown = inMap && place.line > 0 && SourceLine(path, place.line, &source);
  const bool sourceKnown = resolved.sourceKnown;
  int32_t column = place.column;  // in the physical line
  bool showProcessed = false;
  if (place.processedKnown) {
    // Held within the line, as substr throws for a start past the end; the source may be shorter
    // than the map expects, or unknown and empty.
    const size_t base = std::min(static_cast<size_t>(place.columnBase), source.size());
    // The part of the source line that `processed` was made of.
    const size_t end = place.pieceEnd > 0 ? static_cast<size_t>(place.pieceEnd) : source.size();
    const std::string_view rest =
        sourceKnown ? std::string_view(source).substr(base, std::max(end, base) - base) : "";
    const std::string_view processed = place.processed;
    // The length of the common beginning; the first change, if there is one, lies right after it.
    size_t same = 0;
    while (same < rest.size() && same < processed.size() && rest[same] == processed[same])
      ++same;
    // A place without a column counts as in the change as soon as the processed line has text
    // beyond the common beginning.
    const bool errorInChange = same < processed.size() &&
                               (place.column <= 0 || static_cast<size_t>(place.column - 1) >= same);
    // Text after the change stands in the source as well (a reference
    // written after a macro invocation): an error there is located in the
    // source line itself.
    size_t tail = 0;
    // Keeps the common end from overlapping the common beginning: "aa" against "aaa" has 2 bytes
    // in common at the start and none left for the tail.
    const size_t most = std::min(rest.size(), processed.size()) - same;
    while (tail < most && rest[rest.size() - 1 - tail] == processed[processed.size() - 1 - tail])
      ++tail;
    const bool errorInTail = errorInChange && place.column > 0 &&
                             static_cast<size_t>(place.column - 1) >= processed.size() - tail;
    // The processed line is shown only when the error lies in text that the source line does not
    // have.
    showProcessed = sourceKnown && errorInChange && !errorInTail;
    // With no source line to compare with, the column is only moved by the base.
    if (!sourceKnown) {
      column = place.column > 0 ? place.column + place.columnBase : 0;
    } else if (!errorInChange) {
      column = place.column > 0 ? place.column + place.columnBase : 0;
    } else if (errorInTail) {
      // Counted from the end, where both lines agree. For source "a FOO b" and processed "a 12345
      // b", column 9 is 1 byte from the end, which gives 7 + 0 - 1 + 1 = 7, the column of "b" in
      // the source.
      const size_t fromEnd = processed.size() - static_cast<size_t>(place.column - 1);
      column = static_cast<int32_t>(base + rest.size() - std::min(fromEnd, rest.size())) + 1;
    } else {
      // The change begins at the start of the word it is in: where a macro
      // invocation begins, for instance.
      size_t at = base + same;
      // If "x FOOBAR" became "x FOO1", the lines part at index 5; walking back over word bytes
      // reaches index 2, so column 3 is reported. A change that begins at a byte outside a word
      // stays where it is.
      while (at > base && at <= source.size() && IsWordByte(source[at - 1]) &&
             (at == source.size() || IsWordByte(source[at])))
        --at;
      column = place.column > 0 ? static_cast<int32_t>(at) + 1 : 0;
    }
  }
  resolved.showProcessed = showProcessed;
  resolved.location.path = Shown(path);
  if (!resolved.location.path.empty() && place.line > 0) {
    resolved.location.line = place.line;
    resolved.location.column = std::max(column, 0);
    resolved.location.characterColumn = resolved.location.column;
    if (sourceKnown && column > 0) {
      // Continuation bytes of UTF-8 sequences take no column of their own.
      int32_t characters = 1;
      // In "é = 1" the "=" is at byte column 4; of the three bytes before it one is a continuation
      // byte, so its character column is 3. Columns past the end of the line are added one for
      // one.
      const size_t until = std::min(static_cast<size_t>(column - 1), source.size());
      for (size_t i = 0; i < until; ++i) {
        if ((static_cast<unsigned char>(source[i]) & 0xC0) != 0x80) ++characters;
      }
      resolved.location.characterColumn =
          characters + static_cast<int32_t>(static_cast<size_t>(column - 1) - until);
    }
  }
  return resolved;
}

void Diagnostics::Write(Severity severity, const Place& place, const std::string& text) {
  FILE* out = out_;
  if (severity != Severity::kNote) {
    // "In file included from" lines, the innermost includer first; of a
    // long chain the first and the last few.
    const std::vector<std::pair<std::string, int32_t>> chain = IncludeChain(place);
    // A chain of 10 shows the first 4, then "... 4 more", then the last 2. The middle is left out
    // only from 8 entries on, since with 7 that line would replace a single one.
    constexpr size_t kFirst = 4;
    constexpr size_t kLast = 2;
    for (size_t i = 0; i < chain.size(); ++i) {
      const char* lead = i == 0 ? "In file included from " : "                 from ";
      const char* end = i + 1 == chain.size() ? ":" : ",";
      if (chain.size() > kFirst + kLast + 1 && i == kFirst) {
        std::fprintf(out, "                 ... %zu more%s\n", chain.size() - kFirst - kLast, end);
        // The loop's own increment then moves on to the first of the last entries.
        i = chain.size() - kLast - 1;
        continue;
      }
      std::fprintf(out, "%s%s:%d%s\n", lead, chain[i].first.c_str(), chain[i].second, end);
    }
  }

  const Resolved resolved = Resolve(place);
  const Location& location = resolved.location;
  std::string where = location.path;
  if (!where.empty() && location.line > 0) {
    where += Printed(":%d", location.line);
    const int32_t column = output.characterColumns ? location.characterColumn : location.column;
    if (column > 0) where += Printed(":%d", column);
  }
  WriteLocation(where);
  if (output.colour) std::fputs(StyleOf(severity).colour, out);
  std::fprintf(out, "%s:", StyleOf(severity).name);
  if (output.colour) std::fputs(kReset, out);
  std::fprintf(out, " %s\n", text.c_str());

  // Takes the byte column whatever `characterColumns` says, because WriteShown counts bytes and
  // leaves out the continuation bytes itself.
  if (resolved.sourceKnown) WriteShown(place.line, resolved.source, location.column);
  if (resolved.showProcessed) {
    WriteLocation(Printed("%s:%d", location.path.c_str(), place.line));
    if (output.colour) std::fputs(StyleOf(Severity::kNote).colour, out);
    std::fputs("note:", out);
    if (output.colour) std::fputs(kReset, out);
    std::fputs(" after preprocessing the line reads\n", out);
    // Here the column is the place's own, which counts within the processed text, not the one
    // resolved for the source line.
    WriteShown(place.line, place.processed, place.column);
  }
}

void Diagnostics::Record(const Diagnostic& diagnostic) {
  DiagnosticRecord record;
  record.severity = diagnostic.severity;
  // A diagnostic without a rule is filed under the name of its severity.
  record.rule = diagnostic.rule.empty() ? SeverityName(diagnostic.severity) : diagnostic.rule;
  record.message = diagnostic.text;
  // The whole chain is recorded, without the shortening that Write does.
  for (const auto& [path, line] : IncludeChain(diagnostic.place)) {
    record.related.push_back(
        {Relation::kIncludedFrom, Location{path, line, 0, 0}, "in the file included from here"});
  }
  const Resolved resolved = Resolve(diagnostic.place);
  record.location = resolved.location;
  if (resolved.showProcessed) {
    record.related.push_back({Relation::kNote,
                              Location{resolved.location.path, diagnostic.place.line, 0, 0},
                              "after preprocessing the line reads: " + diagnostic.place.processed});
  }
  // Of a note only the location is kept; its source line and processed line are left out.
  for (const Note& note : diagnostic.notes)
    record.related.push_back({Relation::kNote, Resolve(note.place).location, note.text});
  // `records` must point to a list by now, as it is used without a check.
  records->push_back(std::move(record));
}
