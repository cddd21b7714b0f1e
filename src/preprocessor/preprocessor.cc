// The line processor: the file loop, the passes over a line and the
// directives.

#include "preprocessor/preprocessor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <new>

namespace {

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
// return before a line feed is dropped). Returns false at the end of the file.
bool ReadPiece(FILE* file, char* buffer, int capacity) {
  if (std::fgets(buffer, capacity, file) == nullptr) return false;
  const size_t length = std::strlen(buffer);
  if (length >= 2 && buffer[length - 2] == '\r' && buffer[length - 1] == '\n') {
    buffer[length - 2] = '\n';
    buffer[length - 1] = '\0';
  } else if (length > 0 && buffer[length - 1] == '\r') {
    // A full piece that ends in a carriage return: its line feed comes next.
    const int following = getc(file);
    if (following == '\n') {
      buffer[length - 1] = '\n';
    } else if (following != EOF) {
      ungetc(following, file);
    }
  }
  return true;
}

}  // namespace

Preprocessor::Preprocessor() {
  if (block_.Allocate(2 * static_cast<size_t>(kLineSize))) {
    lineBuffer = block_.data();
    outputBuffer = block_.data() + kLineSize;
  }
}

bool Preprocessor::Preprocess(const char* sourcePath, const char* outputPath) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  skipDepth = 0;
  if (lineBuffer == nullptr) return OutOfMemory();
  outputFile = std::fopen(outputPath, "w");
  if (outputFile == nullptr) {
    std::printf("*** ERROR, unable to open file %s for writing", outputPath);
    return false;
  }
  const bool result = ProcessFile(sourcePath);
  bool written = std::ferror(outputFile) == 0;
  if (std::fclose(outputFile) != 0) written = false;
  outputFile = nullptr;
  if (result && !written) {
    // A short intermediate file must not pass for a complete one.
    std::printf("*** ERROR, unable to write file %s", outputPath);
    return false;
  }
  return result;
}

FILE* Preprocessor::Open(const char* path) {
  FILE* file = std::fopen(path, "r");
  // Only regular files are read, and never the intermediate file being
  // written: a device, a pipe or the growing output would never end.
  struct stat opened;
  struct stat written;
  if (file != nullptr && (fstat(fileno(file), &opened) != 0 || !S_ISREG(opened.st_mode) ||
                          (outputFile != nullptr && fstat(fileno(outputFile), &written) == 0 &&
                           opened.st_dev == written.st_dev && opened.st_ino == written.st_ino))) {
    std::fclose(file);
    file = nullptr;
  }
  if (file == nullptr) std::printf("*** ERROR, unable to open file %s for reading", path);
  return file;
}

bool Preprocessor::ProcessFile(const char* path) {
  FILE* file = Open(path);
  return file != nullptr && ProcessStream(file);
}

bool Preprocessor::ProcessStream(FILE* file) {
  ++openFiles_;
  openBraceCount = 0;
  closeBraceCount = 0;
  lineNumber = 0;
  bool result = true;
  while (ReadPiece(file, lineBuffer, kLineSize)) {
    lineNumber = Incremented(lineNumber);
    const size_t length = std::strlen(lineBuffer);
    if (length > 0 && lineBuffer[length - 1] == '\n') lineBuffer[length - 1] = '\0';
    if (!ProcessLine()) {
      result = false;
      break;
    }
  }
  std::fclose(file);
  --openFiles_;
  return result;
}

bool Preprocessor::TooManyExpansions() const {
  std::printf("*** ERROR, too many macro expansions in line %ld.", static_cast<long>(lineNumber));
  return false;
}

bool Preprocessor::OutOfMemory() const {
  std::fputs("*** ERROR, out of memory", stdout);
  return false;
}

void Preprocessor::WriteLine(const char* end) {
  std::fwrite(outputBuffer, 1, static_cast<size_t>(end - outputBuffer), outputFile);
  std::fputc('\n', outputFile);
}

bool Preprocessor::ProcessLine() {
  matchWork_ = 0;
  for (int32_t pass = 1; pass <= kMaxPasses; ++pass) {
    char* end = nullptr;
    switch (ScanPass(&end)) {
      case PassResult::kSettled:
        WriteLine(end);
        return true;
      case PassResult::kExpanded:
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

Preprocessor::PassResult Preprocessor::ScanPass(char** end) {
  char* cursor = lineBuffer;
  nextParen_ = nullptr;
  LineOutput output{outputBuffer, outputBuffer + (kLineSize - 1)};
  bool expanded = false;
  while (*cursor != '\0') {
    if (cursor[0] == '#' && cursor[1] == '#') {
      switch (Directive(cursor, output)) {
        case DirectiveResult::kContinue:
          break;
        case DirectiveResult::kFailed:
          return PassResult::kFailed;
        case DirectiveResult::kIncluded:
          return PassResult::kIncluded;
      }
    } else if (skipDepth > 0) {
      ++cursor;
    } else if (macros.IsPlain(*cursor)) {
      // A run of characters that start no directive, no macro and count no
      // brace is copied at once.
      char* run = cursor + 1;
      while (macros.IsPlain(*run))
        ++run;
      output.Write(cursor, static_cast<size_t>(run - cursor));
      cursor = run;
    } else {
      char* invocation = cursor;
      if (ExpandMacro(output, cursor)) {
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
      std::printf("*** ERROR, line too long after macro expansion in line %ld.",
                  static_cast<long>(lineNumber));
      return PassResult::kFailed;
    }
  }
  *output.position = '\0';
  *end = output.position;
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
      if (openFiles_ >= kMaxOpenFiles) {
        std::printf("*** ERROR, includes nested too deeply in line %ld.",
                    static_cast<long>(lineNumber));
        return DirectiveResult::kFailed;
      }
      std::string path;
      try {
        path = IncludePath(cursor + 3);
      } catch (const std::bad_alloc&) {
        OutOfMemory();
        return DirectiveResult::kFailed;
      }
      FILE* file = Open(path.c_str());
      if (file == nullptr) return DirectiveResult::kFailed;
      // The including line yields what this pass wrote before the directive;
      // the included file's lines follow it. Nothing after the directive is
      // processed.
      WriteLine(output.position);
      return ProcessStream(file) ? DirectiveResult::kIncluded : DirectiveResult::kFailed;
    }
    case '~':
      cursor += 2;
      return Conditional(cursor, cursor) ? DirectiveResult::kContinue : DirectiveResult::kFailed;
    case '@':
      if (skipDepth > 0) --skipDepth;
      cursor += 3;
      return Conditional(cursor, cursor) ? DirectiveResult::kContinue : DirectiveResult::kFailed;
    case '.':
      if (skipDepth > 0) --skipDepth;
      break;
    default:
      std::printf("*** ERROR, unknown preprocessor directive \"%s\" in line %ld.", cursor,
                  static_cast<long>(lineNumber));
      return DirectiveResult::kFailed;
  }
  cursor += 3;
  return DirectiveResult::kContinue;
}

bool Preprocessor::Conditional(char*& cursor, const char* shown) {
  bool outOfMemory = false;
  std::unique_ptr<Condition> condition = ParseCondition(cursor, &outOfMemory);
  if (outOfMemory) return OutOfMemory();
  if (condition == nullptr) {
    std::printf("*** ERROR, invalid syntax for conditional compilation statement %s", shown);
    return false;
  }
  if (!condition->Evaluate()) ++skipDepth;
  return true;
}

std::string Preprocessor::IncludePath(const char* text) {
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
  return path;
}

bool Preprocessor::DefineMacro(char*& cursor) {
  char* space = std::strchr(cursor, ' ');
  if (space == nullptr) {
    std::printf("*** ERROR, invalid syntax for macro %s", cursor);
    return false;
  }
  char* end = space + std::strlen(space);
  const std::string_view name(cursor, static_cast<size_t>(space - cursor));
  const std::string_view body(space + 1, static_cast<size_t>(end - space - 1));
  cursor = end;
  switch (macros.Define(name, body)) {
    case MacroTable::Defined::kAdded:
    case MacroTable::Defined::kDropped:
      return true;
    case MacroTable::Defined::kTooMany:
      std::printf("*** ERROR, too many macros in line %ld.", static_cast<long>(lineNumber));
      return false;
    case MacroTable::Defined::kOutOfMemory:
      break;
  }
  return OutOfMemory();
}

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
    if (macro->Match(cursor, arguments_)) {
      // The scan of the argument list and the walk of the body count as well:
      // a long body invoked many times costs in proportion to both.
      matchWork_ += (cursor - invocation) + macro->body.length;
      const bool expanded = macro->Expand(output, arguments_);
      arguments_.Clear();
      return expanded;
    }
    if (arguments_.outOfMemory) return false;
  }
  return false;
}
