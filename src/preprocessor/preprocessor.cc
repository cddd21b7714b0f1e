// The line processor: the file loop, the passes over a line and the
// directives.

#include "preprocessor/preprocessor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <new>

#include "diagnostics/suggestion.h"
#include "foundation/ascii.h"

namespace {

// The most lines the file loop processes between two tries of CopyPlainLine.
constexpr int32_t kMaxPlainTryGap = 15;

int32_t Incremented(int32_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) + 1u);
}

void WriteNumber(LineOutput& output, long long value) {
  char digits[24];
  const int length = std::snprintf(digits, sizeof digits, "%lld", value);
  output.Write(digits, static_cast<size_t>(length));
}

// Reads the next piece of a line into `buffer`: at most `capacity` - 1
// characters, stopping after a line feed, as text mode reads them (a carriage
// return before a line feed is dropped). Returns false at the end of the file
// or after a read error. `*length` is then the length of the piece up to its
// first NUL.
bool ReadPiece(InputFile& file, char* buffer, size_t capacity, size_t* length) {
  if (!file.ReadPiece(buffer, capacity)) return false;
  *length = std::strlen(buffer);
  const size_t read = *length;
  if (read >= 2 && buffer[read - 2] == '\r' && buffer[read - 1] == '\n') {
    buffer[read - 2] = '\n';
    buffer[read - 1] = '\0';
    *length = read - 1;
  } else if (read > 0 && buffer[read - 1] == '\r') {
    // A full piece that ends in a carriage return: its line feed comes next.
    const int following = file.Get();
    if (following == '\n') {
      buffer[read - 1] = '\n';
    } else if (following >= 0) {
      file.Unget();
    }
  }
  return !file.failed;
}

}  // namespace

Preprocessor::Preprocessor(Diagnostics* diagnostics)
    : diagnostics_(diagnostics != nullptr ? diagnostics : &ownDiagnostics_) {
  if (block_.Allocate(2 * static_cast<size_t>(kLineSize))) {
    lineBuffer = block_.data();
    outputBuffer = block_.data() + kLineSize;
  }
}

bool Preprocessor::Preprocess(const char* sourcePath, const char* outputPath, OutputFile* written) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  skipDepth = 0;
  diagnostics_->Restart(outputPath);
  // A sink of its own shows the source lines from where they were read.
  if (diagnostics_ == &ownDiagnostics_) ownDiagnostics_.overlay = overlay;
  written_ = 0;
  filesOpened_ = 0;
  file_ = -1;
  lineDelta_ = 0;
  columnBase_ = 0;
  if (lineBuffer == nullptr) return OutOfMemory();
  if (!createForMissingSource) {
    // Nothing is created for a source that cannot be read.
    const char* reason = nullptr;
    InputFile* source = Open(sourcePath, &reason);
    if (source == nullptr) return SourceUnreadable(sourcePath, reason);
    source->Close();
    --filesOpened_;
  }
  OutputFile own;
  OutputFile& output = written != nullptr ? *written : own;
  if (!output.Create(outputPath, overlay)) {
    if (errno == ENOMEM) return OutOfMemory();
    const char* reason = errno == EEXIST ? "it is not a regular file" : std::strerror(errno);
    diagnostics_->Report(
        [&] {
          return FileError(outputPath,
                           Printed("cannot create the intermediate file: %s", reason).c_str())
              .WithRule("intermediate-file");
        },
        "*** ERROR, unable to open file %s for writing", outputPath);
    return false;
  }
  outputFile = &output;
  outputPath_ = outputPath;
  openSections_ = 0;
  bool result = ProcessFile(sourcePath);
  if (result && skipDepth > 0) WarnUnclosedSection();
  // The file takes its name whatever the outcome: it holds the lines written
  // before a failure.
  errno = 0;
  if (!output.Close() && result) {
    // A short intermediate file must not pass for a complete one.
    const int error = errno != 0 ? errno : EIO;
    diagnostics_->Report(
        [&] {
          return FileError(outputPath, "cannot write the intermediate file", error)
              .WithRule("intermediate-file");
        },
        "*** ERROR, unable to write file %s", outputPath);
    result = false;
  }
  outputFile = nullptr;
  outputPath_ = nullptr;
  return result;
}

Place Preprocessor::Here(const char* at) const {
  Place place;
  place.file = file_;
  place.line = CurrentLine();
  place.columnBase = columnBase_;
  if (lineBuffer != nullptr && file_ >= 0) {
    place.processedKnown = true;
    place.processed = lineBuffer;
    const auto base = reinterpret_cast<uintptr_t>(lineBuffer);
    const auto position = reinterpret_cast<uintptr_t>(at);
    if (at != nullptr && position >= base && position - base <= place.processed.size())
      place.column = static_cast<int32_t>(position - base) + 1;
  }
  return place;
}

void Preprocessor::Fail(const char* at, const char* message, long number, const char* format,
                        ...) const {
  // The text is formatted without allocating, so that it is at hand whatever
  // memory is left.
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  diagnostics_->Report(
      [&] {
        return Diagnostic{Severity::kError, Here(at), text, {}, "preprocessor-limit"};
      },
      message, number);
}

InputFile* Preprocessor::Open(const char* path, const char** reason) {
  InputFile& file = inputs_[openFiles_];
  *reason = nullptr;
  if (!file.Open(path, overlay)) {
    if (errno != ENOMEM) *reason = errno == EINVAL ? "not a regular file" : std::strerror(errno);
    return nullptr;
  }
  // Only regular files are read, and never the intermediate file being
  // written: a device, a pipe or the growing output would never end. Nor
  // does an include read the intermediate file that the new one replaces.
  if (outputFile != nullptr && file.identity == outputFile->identity) {
    *reason = "it is the intermediate file being written";
  } else if (outputFile != nullptr && openFiles_ > 0 && file.identity == outputFile->replaced) {
    *reason = "it is the intermediate file being replaced";
  } else {
    ++filesOpened_;
    return &file;
  }
  file.Close();
  return nullptr;
}

bool Preprocessor::SourceUnreadable(const char* path, const char* reason) const {
  if (reason == nullptr) return OutOfMemory();
  diagnostics_->Report(
      [&] {
        Diagnostic diagnostic;
        diagnostic.rule = "unreadable-source";
        diagnostic.place.path = path;
        diagnostic.text = Printed("cannot open the source file for reading: %s", reason);
        const size_t length = std::strlen(path);
        if (length == 0) {
          diagnostic.text = "no source file is named";
        } else if (path[0] == ' ' || path[length - 1] == ' ') {
          // A blank typed after the command letter, or left at the end, is
          // part of the path.
          const size_t first = std::strspn(path, " ");
          size_t last = length;
          while (last > first && path[last - 1] == ' ')
            --last;
          const std::string trimmed(path + first, last - first);
          struct stat found;
          if (!trimmed.empty() && stat(trimmed.c_str(), &found) == 0) {
            diagnostic.notes.push_back(
                {Place{}, Printed("the path has %s blank; '%s' exists without it",
                                  first > 0 ? "a leading" : "a trailing", trimmed.c_str())});
          }
        }
        return diagnostic;
      },
      "*** ERROR, unable to open file %s for reading", path);
  return false;
}

bool Preprocessor::ProcessFile(const char* path) {
  const char* reason = nullptr;
  InputFile* file = Open(path, &reason);
  if (file == nullptr) return SourceUnreadable(path, reason);
  return ProcessStream(*file, path, diagnostics_->map.AddFile(path, -1, 0));
}

bool Preprocessor::ProcessStream(InputFile& file, const char* path, int32_t fileIndex) {
  const int32_t parentFile = file_;
  const int32_t parentLine = CurrentLine();
  const int32_t parentColumnBase = columnBase_;
  ++openFiles_;
  openBraceCount = 0;
  closeBraceCount = 0;
  lineNumber = 0;
  file_ = fileIndex;
  lineDelta_ = 0;
  columnBase_ = 0;
  diagnostics_->map.StartRun(written_, file_, 1, 0);
  bool result = true;
  bool continued = false;
  size_t pieceLength = 0;
  // Lines to process before CopyPlainLine is tried again, and how many after
  // the next try that copies nothing: in a run of lines that are not plain
  // (invocations on every line) the tries become rare, and they are made at
  // every line again once one copies. Either way each line yields the same.
  int32_t untilPlainTry = 0;
  int32_t plainTryGap = 0;
  for (;;) {
    if (!continued && skipDepth == 0 && --untilPlainTry < 0) {
      const PlainLine plain = CopyPlainLine(file);
      if (plain == PlainLine::kCopied) {
        untilPlainTry = 0;
        plainTryGap = 0;
        continue;
      }
      if (plain == PlainLine::kFailed) {
        result = false;
        break;
      }
      untilPlainTry = plainTryGap;
      plainTryGap = std::min(2 * plainTryGap + 1, kMaxPlainTryGap);
    }
    size_t length = 0;
    if (!ReadPiece(file, lineBuffer, kLineSize, &length)) break;
    lineNumber = Incremented(lineNumber);
    if (continued) {
      // The rest of a line too long to be read at once: a piece of the same
      // physical line.
      --lineDelta_;
      columnBase_ += static_cast<int32_t>(pieceLength);
      diagnostics_->map.StartRun(written_, file_, CurrentLine(), columnBase_);
    } else {
      columnBase_ = 0;
    }
    pieceLength = length;
    continued = pieceLength == 0 || lineBuffer[pieceLength - 1] != '\n';
    if (!continued) lineBuffer[pieceLength - 1] = '\0';
    if (!ProcessLine()) {
      result = false;
      break;
    }
  }
  if (result && file.failed) {
    // A file that cannot be read to its end must not pass for a short one.
    diagnostics_->Report(
        [&] {
          return FileError(path, "cannot read the file", file.error).WithRule("unreadable-source");
        },
        "*** ERROR, unable to read file %s", path);
    result = false;
  }
  file.Close();
  --openFiles_;
  // The including file's lines follow, from the one after the include on,
  // although lineNumber goes on from the included file's count.
  file_ = parentFile;
  lineDelta_ = int64_t{parentLine} - lineNumber;
  columnBase_ = parentColumnBase;
  if (parentFile >= 0) diagnostics_->map.StartRun(written_, parentFile, parentLine + 1, 0);
  return result;
}

bool Preprocessor::TooManyExpansions() const {
  Fail(nullptr, "*** ERROR, too many macro expansions in line %ld.", static_cast<long>(lineNumber),
       "the macro expansion of this line does not end (it takes more than %d passes or too much "
       "matching)",
       kMaxPasses);
  return false;
}

bool Preprocessor::OutOfMemory() const {
  diagnostics_->Report(
      [&] {
        return Diagnostic{Severity::kError, Here(nullptr), "out of memory", {}, "out-of-memory"};
      },
      "*** ERROR, out of memory");
  return false;
}

Preprocessor::PlainLine Preprocessor::CopyPlainLine(InputFile& file) {
  const char* block = nullptr;
  size_t available = 0;
  if (!file.PeekBlock(&block, &available)) return PlainLine::kNotPlain;
  // The lines before the first byte that the line processor acts on, or the
  // first carriage return, each whole in the block and short enough to be
  // read as one piece, are copied together.
  const LineRun run =
      WholeLines(block, macros.FindNotPlain(block, block + available), size_t{kLineSize} - 1);
  const char* end = run.end;
  uint32_t lines = run.lines;
  if (lines == 0) return PlainLine::kNotPlain;
  // Near the bound on the intermediate file, a line at a time, so that the
  // line that passes it is the one reported.
  if (written_ + (end - block) > maxOutputBytes) {
    end = run.firstEnd;
    lines = 1;
  }
  // What the file loop and ProcessLine do for lines that are copied as they
  // stand.
  lineNumber = static_cast<int32_t>(static_cast<uint32_t>(lineNumber) + lines);
  columnBase_ = 0;
  const size_t size = static_cast<size_t>(end - block);
  if (!WriteOutput(block, size)) return PlainLine::kFailed;
  file.Skip(size);
  return PlainLine::kCopied;
}

bool Preprocessor::WriteLine(char* end) {
  // The line break goes into the area after the line, where a pass always
  // leaves room for it, so that the line is written in one piece.
  *end = '\n';
  return WriteOutput(outputBuffer, static_cast<size_t>(end + 1 - outputBuffer));
}

bool Preprocessor::WriteOutput(const char* bytes, size_t size) {
  if (written_ + static_cast<int64_t>(size) > maxOutputBytes) {
    Fail(nullptr, "*** ERROR, output too large in line %ld.", static_cast<long>(lineNumber),
         "the intermediate file grows past %lld bytes", static_cast<long long>(maxOutputBytes));
    return false;
  }
  if (!outputFile->Write(bytes, size)) {
    const int error = errno;
    diagnostics_->Report(
        [&] {
          return FileError(outputPath_, "cannot write the intermediate file", error)
              .WithRule("intermediate-file");
        },
        "*** ERROR, unable to write file %s", outputPath_);
    return false;
  }
  written_ += static_cast<int64_t>(size);
  return true;
}

bool Preprocessor::ProcessLine() {
  matchWork_ = 0;
  const bool recording = debugMap != nullptr;
  if (recording) recorder_.StartLine();
  for (int32_t pass = 1; pass <= kMaxPasses; ++pass) {
    char* end = nullptr;
    switch (recording ? ScanPass<true>(&end) : ScanPass<false>(&end)) {
      case PassResult::kSettled:
        return WriteLine(end);
      case PassResult::kExpanded:
        // A rewritten line that holds nothing the next pass acts on, scanned
        // while no section drops text, would come out of it unchanged.
        if (pass < kMaxPasses && skipDepth == 0 && macros.FindNotPlain(outputBuffer, end) == end) {
          return WriteLine(end);
        }
        std::memcpy(lineBuffer, outputBuffer, static_cast<size_t>(end - outputBuffer) + 1);
        break;
      case PassResult::kFailed:
        return false;
      case PassResult::kIncluded:
        return true;
    }
  }
  return TooManyExpansions();
}

template <bool kRecording>
Preprocessor::PassResult Preprocessor::ScanPass(char** end) {
  char* cursor = lineBuffer;
  nextParen_ = nullptr;
  LineOutput output{outputBuffer, outputBuffer + (kLineSize - 1)};
  bool expanded = false;
  if constexpr (kRecording) recorder_.StartPass(lineBuffer, outputBuffer);
  while (*cursor != '\0') {
    const char* step = cursor;
    if (cursor[0] == '#' && cursor[1] == '#') {
      const char* const written = output.position;
      // An include writes the line as it stands, then the included lines.
      if constexpr (kRecording) {
        if (cursor[2] == '<' &&
            !recorder_.EndLineAt(*debugMap, step, written, written_, columnBase_)) {
          OutOfMemory();
          return PassResult::kFailed;
        }
      }
      switch (Directive(cursor, output)) {
        case DirectiveResult::kContinue:
          break;
        case DirectiveResult::kFailed:
          return PassResult::kFailed;
        case DirectiveResult::kIncluded:
          return PassResult::kIncluded;
      }
      if constexpr (kRecording) recorder_.Directive(step, cursor, written, output.position);
    } else if (skipDepth > 0) {
      ++cursor;
    } else if (macros.IsPlain(*cursor)) {
      // A run of characters that start no directive, no macro and count no
      // brace is copied at once.
      // The output area follows the line area, so the bytes after the
      // line's terminator are there to be read.
      char* run = const_cast<char*>(macros.FindNotPlainInString(cursor + 1));
      output.Write(cursor, static_cast<size_t>(run - cursor));
      cursor = run;
    } else {
      char* invocation = cursor;
      if (ExpandMacro<kRecording>(output, cursor)) {
        expanded = true;
      } else if (arguments_.outOfMemory) {
        arguments_.Clear();
        OutOfMemory();
        return PassResult::kFailed;
      } else if (matchWork_ > kMaxMatchWork) {
        TooManyExpansions();
        return PassResult::kFailed;
      } else if (cursor == invocation || *cursor != '\0') {
        // After a failed expansion the character that follows the
        // invocation is copied as it stands, whatever it is.
        CopyOrdinary(cursor, output);
      }
    }
    if (output.overflowed) {
      Fail(step, "*** ERROR, line too long after macro expansion in line %ld.",
           static_cast<long>(lineNumber), "this line grows past %d characters in macro expansion",
           kLineSize - 1);
      return PassResult::kFailed;
    }
  }
  *output.position = '\0';
  *end = output.position;
  if constexpr (kRecording) {
    if (!recorder_.EndPass(*debugMap, cursor, output.position, written_, columnBase_)) {
      OutOfMemory();
      return PassResult::kFailed;
    }
  }
  return expanded ? PassResult::kExpanded : PassResult::kSettled;
}

void Preprocessor::CopyOrdinary(char*& cursor, LineOutput& output) {
  if (*cursor == '{') openBraceCount = Incremented(openBraceCount);
  if (*cursor == '}') closeBraceCount = Incremented(closeBraceCount);
  output.Put(*cursor++);
}

Preprocessor::DirectiveResult Preprocessor::Directive(char*& cursor, LineOutput& output) {
  switch (cursor[2]) {
    case '$':
      WriteNumber(output, std::rand());
      break;
    case '_':
      WriteNumber(output, static_cast<long long>(lineNumber) - 5);
      break;
    case 'i':
      if (IsAsciiLetter(cursor[3])) WarnLettersAfterUnit(cursor);
      output.Write("complex(0,1)", 12);
      break;
    case '{':
      WriteNumber(output, openBraceCount);
      break;
    case '}':
      WriteNumber(output, ((closeBraceCount % 5) + 5) % 5);
      break;
    case ':':
      cursor += 3;
      return DefineMacro(cursor) ? DirectiveResult::kContinue : DirectiveResult::kFailed;
    case '<': {
      std::string path;
      try {
        path = IncludePath(cursor + 3);
      } catch (const std::bad_alloc&) {
        OutOfMemory();
        return DirectiveResult::kFailed;
      }
      if (openFiles_ >= kMaxOpenFiles) {
        IncludeFailed(cursor, path, IncludeFailure::kTooDeep, nullptr);
        return DirectiveResult::kFailed;
      }
      if (filesOpened_ >= maxFilesOpened) {
        IncludeFailed(cursor, path, IncludeFailure::kTooMany, nullptr);
        return DirectiveResult::kFailed;
      }
      const char* reason = nullptr;
      InputFile* file = nullptr;
      try {
        file = OpenIncluded(&path, &reason);
      } catch (const std::bad_alloc&) {
        OutOfMemory();
        return DirectiveResult::kFailed;
      }
      if (file == nullptr && reason == nullptr) {
        OutOfMemory();
        return DirectiveResult::kFailed;
      }
      if (file == nullptr) {
        IncludeFailed(cursor, path, IncludeFailure::kUnreadable, reason);
        return DirectiveResult::kFailed;
      }
      // The including line yields what this pass wrote before the directive;
      // the included file's lines follow it. Nothing after the directive is
      // processed.
      if (!WriteLine(output.position)) {
        file->Close();
        return DirectiveResult::kFailed;
      }
      const int32_t included = diagnostics_->map.AddFile(path, file_, CurrentLine());
      return ProcessStream(*file, path.c_str(), included) ? DirectiveResult::kIncluded
                                                          : DirectiveResult::kFailed;
    }
    case '~':
      cursor += 2;
      if (!Conditional(cursor, cursor, cursor - 2)) return DirectiveResult::kFailed;
      ++openSections_;
      return DirectiveResult::kContinue;
    case '@':
      if (openSections_ == 0) {
        WarnStraySectionEnd(cursor);
        openSections_ = 1;
      }
      if (skipDepth > 0) --skipDepth;
      cursor += 3;
      return Conditional(cursor, cursor, cursor - 3) ? DirectiveResult::kContinue
                                                     : DirectiveResult::kFailed;
    case '.':
      if (openSections_ == 0) {
        WarnStraySectionEnd(cursor);
      } else {
        --openSections_;
      }
      if (skipDepth > 0) --skipDepth;
      break;
    default:
      diagnostics_->Report(
          [&] {
            Diagnostic diagnostic;
            diagnostic.rule = "unknown-directive";
            diagnostic.place = Here(cursor);
            diagnostic.text = cursor[2] == '\0'
                                  ? "'##' at the end of a line is no directive"
                                  : Printed("unknown preprocessor directive '##%c'", cursor[2]);
            diagnostic.notes.push_back({Place{},
                                        "the directives are ##$ ##_ ##i ##{ ##} ##: ##< ##~ ##@ "
                                        "##. (a single '#' is ordinary text)"});
            NoteForeignDirective(cursor + 2, &diagnostic);
            return diagnostic;
          },
          "*** ERROR, unknown preprocessor directive \"%s\" in line %ld.", cursor,
          static_cast<long>(lineNumber));
      return DirectiveResult::kFailed;
  }
  cursor += 3;
  return DirectiveResult::kContinue;
}

bool Preprocessor::Conditional(char*& cursor, const char* shown, const char* directive) {
  bool outOfMemory = false;
  std::unique_ptr<Condition> condition = ParseCondition(cursor, &outOfMemory);
  if (outOfMemory) return OutOfMemory();
  if (condition == nullptr) {
    diagnostics_->Report(
        [&] {
          Diagnostic diagnostic{Severity::kError,
                                Here(directive),
                                "invalid condition: a condition reads ~A.~B, each operand a name "
                                "or a condition in parentheses",
                                {},
                                "invalid-condition"};
          NoteBareName(shown, directive, &diagnostic);
          return diagnostic;
        },
        "*** ERROR, invalid syntax for conditional compilation statement %s", shown);
    return false;
  }
  if (!condition->Evaluate()) {
    // The section that starts dropping text: the one that a missing "##."
    // leaves open.
    if (skipDepth == 0) {
      droppingFile_ = file_;
      droppingLine_ = CurrentLine();
      droppingColumn_ = ColumnOf(directive);
    }
    ++skipDepth;
  }
  return true;
}

std::string Preprocessor::IncludePath(const char* text, const char** end) {
  std::string path;
  path.reserve(std::strlen(text));
  const char* p = text;
  while (*p != '\0') {
    if (p[0] == '\\' && p[1] == '\\') {
      path += "..";
      p += 2;
    } else if (p[0] == '/' && p[1] == '/') {
      path += "\\\\";
      p += 2;
    } else if (p[0] == '.' && p[1] == '.') {
      path += '\\';
      p += 2;
    } else if (p[0] == '\\' && p[1] == '.') {
      path += '.';
      p += 2;
    } else if (p[0] == '.') {
      break;
    } else {
      path += *p++;
    }
  }
  if (end != nullptr) *end = p;
  return path;
}

bool Preprocessor::DefineMacro(char*& cursor) {
  char* space = std::strchr(cursor, ' ');
  const char* directive = cursor - 3;
  if (space == nullptr) {
    diagnostics_->Report(
        [&] {
          return Diagnostic{Severity::kError,
                            Here(directive),
                            "invalid macro definition: a space must separate the name from the "
                            "body",
                            {},
                            "invalid-macro-definition"};
        },
        "*** ERROR, invalid syntax for macro %s", cursor);
    return false;
  }
  char* end = space + std::strlen(space);
  const std::string_view name(cursor, static_cast<size_t>(space - cursor));
  const std::string_view body(space + 1, static_cast<size_t>(end - space - 1));
  cursor = end;
  switch (macros.Define(name, body)) {
    case MacroTable::Defined::kAdded: {
      Macro* added = static_cast<Macro*>(macros.tail);
      added->definedFile = file_;
      added->definedLine = CurrentLine();
      added->definedColumn = ColumnOf(directive);
      if (debugMap != nullptr)
        recorder_.Defined(*debugMap, *static_cast<const Macro*>(macros.tail), directive, end,
                          RecorderPlace());
      // The bound holds to within the one line that passes it.
      macroBytes_ += static_cast<int64_t>(name.size() + body.size());
      if (macroBytes_ <= maxMacroBytes) return true;
      Fail(directive, "*** ERROR, too much macro text in line %ld.", static_cast<long>(lineNumber),
           "the macros hold more than %lld bytes of names and bodies",
           static_cast<long long>(maxMacroBytes));
      return false;
    }
    case MacroTable::Defined::kDropped:
      WarnMacroRedefined(name, body, directive);
      return true;
    case MacroTable::Defined::kTooMany:
      Fail(directive, "*** ERROR, too many macros in line %ld.", static_cast<long>(lineNumber),
           "more than %d macros are defined", kMaxMacros);
      return false;
    case MacroTable::Defined::kOutOfMemory:
      break;
  }
  return OutOfMemory();
}

void Preprocessor::NotEnoughArguments(const Macro& macro, const char* invocation,
                                      int64_t missing) const {
  diagnostics_->Report(
      [&] {
        return Diagnostic{
            Severity::kWarning,
            Here(invocation),
            Printed("macro '%s' uses argument #%lld, but this invocation gives %lld (the first is "
                    "#0); it yields nothing",
                    macro.name.CStr(), static_cast<long long>(missing),
                    static_cast<long long>(arguments_.list.count)),
            {},
            "missing-macro-argument"};
      },
      "*** ERROR, not enough arguments for macro %s", macro.body.CStr());
}

InputFile* Preprocessor::OpenIncluded(std::string* path, const char** reason) {
  includeTried_.clear();
  // errno tells an absent file (the search goes on) from one that is there
  // but cannot be read; Open's own refusals leave it 0.
  errno = 0;
  InputFile* file = Open(path->c_str(), reason);
  int error = errno;
  if (file != nullptr || *reason == nullptr) return file;
  if (includeDirectories.empty() || path->starts_with('/')) return nullptr;
  includeTried_.emplace_back(*path, *reason);
  for (const std::string& directory : includeDirectories) {
    if (error != ENOENT && error != ENOTDIR) break;
    std::string candidate = directory;
    if (!candidate.empty() && !candidate.ends_with('/')) candidate += '/';
    candidate += *path;
    errno = 0;
    file = Open(candidate.c_str(), reason);
    error = errno;
    if (file != nullptr) {
      *path = std::move(candidate);
      return file;
    }
    if (*reason == nullptr) return nullptr;
    includeTried_.emplace_back(std::move(candidate), *reason);
  }
  return nullptr;
}

void Preprocessor::IncludeFailed(const char* directive, const std::string& path,
                                 IncludeFailure failure, const char* reason) const {
  const auto build = [&] {
    Diagnostic diagnostic;
    diagnostic.place = Here(directive);
    switch (failure) {
      case IncludeFailure::kTooDeep:
        diagnostic.rule = "include-too-deep";
        diagnostic.text = Printed("includes nested more than %d deep", kMaxOpenFiles - 1);
        break;
      case IncludeFailure::kTooMany:
        diagnostic.rule = "too-many-files";
        diagnostic.text = Printed("more than %d files are opened in one compile", maxFilesOpened);
        break;
      case IncludeFailure::kUnreadable:
        diagnostic.rule = "unreadable-include";
        diagnostic.text =
            Printed("cannot open the included file '%s' for reading: %s", path.c_str(), reason);
        // With a search list, the places looked in, in order.
        for (const auto& [place, why] : includeTried_)
          diagnostic.notes.push_back(
              {Place{}, Printed("tried '%s': %s", place.c_str(), why.c_str())});
        break;
    }
    // A file that is already being read includes itself, directly or not.
    const std::vector<SourceMap::File>& files = diagnostics_->map.files();
    for (int32_t f = file_; f >= 0 && static_cast<size_t>(f) < files.size();
         f = files[static_cast<size_t>(f)].parent) {
      if (files[static_cast<size_t>(f)].path == path) {
        diagnostic.notes.push_back({Place{}, Printed("'%s' includes itself", path.c_str())});
        break;
      }
    }
    // A single dot ends the path, so "name.ext" names the file "name".
    const char* end = nullptr;
    IncludePath(directive + 3, &end);
    if (end[0] == '.' && IsAsciiLetter(end[1])) {
      diagnostic.notes.push_back(
          {Place{},
           "a single '.' ends an include path; a dot in a name is written '\\.', as in "
           "##<lib/print\\.inc."});
    }
    if (failure == IncludeFailure::kUnreadable && path.find('\\') != std::string::npos) {
      diagnostic.notes.push_back(
          {Place{},
           "in an include path '..' stands for a backslash; directories are written "
           "with '/'"});
    }
    return diagnostic;
  };
  switch (failure) {
    case IncludeFailure::kTooDeep:
      diagnostics_->Report(build, "*** ERROR, includes nested too deeply in line %ld.",
                           static_cast<long>(lineNumber));
      break;
    case IncludeFailure::kTooMany:
      diagnostics_->Report(build, "*** ERROR, too many files included in line %ld.",
                           static_cast<long>(lineNumber));
      break;
    case IncludeFailure::kUnreadable:
      diagnostics_->Report(build, "*** ERROR, unable to open file %s for reading", path.c_str());
      break;
  }
}

template <bool kRecording>
bool Preprocessor::ExpandMacro(LineOutput& output, char*& cursor) {
  if (!macros.MayStartInvocation(*cursor)) return false;
  // An invocation's stem runs up to the next "(": only the macros with a stem
  // of that length and text can match here.
  if (nextParen_ == nullptr || nextParen_ < cursor) {
    const char* from = cursor;
    nextParen_ = std::strchr(from, '(');
    if (nextParen_ == nullptr) nextParen_ = from + std::strlen(from);
    matchWork_ += nextParen_ - from;
  }
  if (*nextParen_ != '(') return false;
  const size_t stemLength = static_cast<size_t>(nextParen_ - cursor);
  if (!macros.HasStemLength(stemLength)) return false;
  matchWork_ += static_cast<int64_t>(stemLength) + 1;
  const std::vector<const Macro*>* candidates =
      macros.Candidates(std::string_view(cursor, stemLength));
  if (candidates == nullptr) return false;
  for (const Macro* macro : *candidates) {
    matchWork_ += macro->name.length;
    if (matchWork_ > kMaxMatchWork) return false;
    const char* invocation = cursor;
    // A name without "(" is its stem, which stands at the cursor before the
    // "(": only its arguments are left to read. The output area follows the
    // line area, so bytes after the line's terminator are there to be read.
    const bool matched = static_cast<size_t>(macro->name.length) - 1 == stemLength
                             ? macro->MatchArguments(cursor, arguments_, true)
                             : macro->Match(cursor, arguments_, true);
    if (matched) {
      if (arguments_.unclosed) WarnUnclosedInvocation(*macro, invocation);
      // The scan of the argument list and the walk of the body count as well:
      // a long body invoked many times costs in proportion to both.
      matchWork_ += (cursor - invocation) + macro->body.length;
      int64_t missing = 0;
      const char* const written = output.position;
      const bool expanded = macro->Expand(output, arguments_, &missing);
      if constexpr (kRecording) {
        if (expanded)
          recorder_.Expanded(*debugMap, *macro, invocation, cursor, written, output.position,
                             RecorderPlace());
      }
      // A write that did not fit is reported as the line's overflow instead.
      if (!expanded && !output.overflowed) NotEnoughArguments(*macro, invocation, missing);
      arguments_.Clear();
      return expanded;
    }
    if (arguments_.outOfMemory) return false;
  }
  return false;
}

template bool Preprocessor::ExpandMacro<false>(LineOutput& output, char*& cursor);
template bool Preprocessor::ExpandMacro<true>(LineOutput& output, char*& cursor);

int32_t Preprocessor::ColumnOf(const char* at) const {
  if (lineBuffer == nullptr || at < lineBuffer || at >= lineBuffer + kLineSize) return 0;
  return columnBase_ + static_cast<int32_t>(at - lineBuffer) + 1;
}

Place Preprocessor::StoredPlace(int32_t file, int32_t line, int32_t column) {
  Place place;
  place.file = file;
  place.line = line;
  place.column = column;
  return place;
}

void Preprocessor::WarnMacroRedefined(std::string_view name, std::string_view body,
                                      const char* directive) const {
  const Macro* first = macros.Find(name);
  // The same definition read again (a file included twice) changes nothing.
  if (first == nullptr ||
      std::string_view(first->body.CStr(), static_cast<size_t>(first->body.length) - 1) == body)
    return;
  diagnostics_->Report([&] {
    Diagnostic diagnostic{Severity::kWarning,
                          Here(directive),
                          Printed("macro '%.*s' is defined again; this definition is dropped, "
                                  "since the first definition of a name is the one that expands",
                                  static_cast<int>(name.size()), name.data()),
                          {},
                          "macro-redefined"};
    if (first->definedFile >= 0)
      diagnostic.notes.push_back(
          {StoredPlace(first->definedFile, first->definedLine, first->definedColumn),
           "the first definition"});
    return diagnostic;
  });
}

void Preprocessor::WarnUnclosedInvocation(const Macro& macro, const char* invocation) const {
  diagnostics_->Report([&] {
    return Diagnostic{Severity::kWarning,
                      Here(invocation),
                      Printed("this invocation of '%s' has no closing ')': its last argument "
                              "takes the rest of the line",
                              macro.name.CStr()),
                      {},
                      "unclosed-invocation"};
  });
}

void Preprocessor::WarnStraySectionEnd(const char* directive) const {
  diagnostics_->Report([&] {
    return Diagnostic{Severity::kWarning,
                      Here(directive),
                      directive[2] == '.'
                          ? std::string("this '##.' ends no conditional section: it is ignored")
                          : std::string("this '##@' follows no '##~': there is no section for it "
                                        "to end, and it starts one of its own"),
                      {},
                      "stray-section-end"};
  });
}

void Preprocessor::WarnUnclosedSection() const {
  diagnostics_->Report([&] {
    return Diagnostic{Severity::kWarning,
                      StoredPlace(droppingFile_, droppingLine_, droppingColumn_),
                      "this conditional section is never closed: its condition is false, so "
                      "everything after it to the end of the source is dropped; end it with '##.'",
                      {},
                      "unclosed-section"};
  });
}

void Preprocessor::WarnLettersAfterUnit(const char* directive) const {
  const char* end = directive + 3;
  while (IsAsciiLetter(*end))
    ++end;
  const std::string_view word(directive + 2, static_cast<size_t>(end - directive - 2));
  diagnostics_->Report([&] {
    Diagnostic diagnostic{Severity::kWarning,
                          Here(directive),
                          Printed("'##%.*s' is the directive '##i', which writes complex(0,1), "
                                  "followed by the text '%.*s'",
                                  static_cast<int>(word.size()), word.data(),
                                  static_cast<int>(word.size() - 1), word.data() + 1),
                          {},
                          "directive-prefix"};
    NoteForeignDirective(directive + 2, &diagnostic);
    return diagnostic;
  });
}

void Preprocessor::NoteForeignDirective(const char* word, Diagnostic* diagnostic) {
  // The directives of other languages' preprocessors, by what they do here.
  struct Foreign {
    const char* word;
    const char* hint;
  };
  static constexpr Foreign kForeign[] = {
      {"define", "a macro is defined with ##:NAME body"},
      {"macro", "a macro is defined with ##:NAME body"},
      {"include", "a file is included with ##<path. (a dot in a name is written \\.)"},
      {"if", "a conditional section starts with ##~ and a condition"},
      {"ifdef", "a conditional section starts with ##~ and a condition"},
      {"ifndef", "a conditional section starts with ##~ and a condition"},
      {"elif", "the next conditional section starts with ##@ and a condition"},
      {"else", "the next conditional section starts with ##@ and a condition"},
      {"endif", "a conditional section ends with ##."},
  };
  const char* end = word;
  while (IsAsciiLetter(*end))
    ++end;
  const std::string_view written(word, static_cast<size_t>(end - word));
  if (written.empty()) return;
  Suggestion suggestion(written);
  for (const Foreign& foreign : kForeign) {
    if (written == foreign.word) {
      diagnostic->notes.push_back(
          {Place{}, Printed("'##%s' is no directive here: %s", foreign.word, foreign.hint)});
      return;
    }
    suggestion.Consider(foreign.word);
  }
  for (const Foreign& foreign : kForeign) {
    if (suggestion.Best() == foreign.word) {
      diagnostic->notes.push_back(
          {Place{}, Printed("did you mean '##%s'? %s", foreign.word, foreign.hint)});
      return;
    }
  }
}

void Preprocessor::NoteBareName(const char* shown, const char* directive, Diagnostic* diagnostic) {
  // A condition written as the name alone, with or without its "~".
  const char* name = *shown == '~' ? shown + 1 : shown;
  const char* end = name;
  while (*end != '\0' && *end != '.' && *end != '(' && *end != ')' && *end != '~' && *end != ' ')
    ++end;
  if (end == name || *end != '\0') return;
  const int length = static_cast<int>(end - name);
  const char* kind = directive[2] == '@' ? "##@" : "##";
  diagnostic->notes.push_back(
      {Place{}, Printed("to keep the section when %.*s is set, write %s~(~%.*s.~).~; when it is "
                        "not set, %s~.~%.*s",
                        length, name, kind, length, name, kind, length, name)});
}
