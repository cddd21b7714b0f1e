// The line processor: the file loop, the passes over a line and the
// directives.

#include "preprocessor/preprocessor.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

int32_t Incremented(int32_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) + 1u);
}

void WriteNumber(LineOutput& output, long long value) {
  char digits[24];
  const int length = std::snprintf(digits, sizeof digits, "%lld", value);
  output.Write(digits, static_cast<size_t>(length));
}

// Reads the next piece of a line: at most `capacity` - 1 characters, stopping
// after a line feed; a carriage return before a line feed reads as the line
// feed alone. Returns the number of characters read, 0 at the end.
size_t ReadPiece(FILE* file, char* buffer, size_t capacity) {
  size_t length = 0;
  while (length + 1 < capacity) {
    int c = getc_unlocked(file);
    if (c == EOF) break;
    if (c == '\r') {
      const int following = getc_unlocked(file);
      if (following == '\n') {
        c = '\n';
      } else if (following != EOF) {
        ungetc(following, file);
      }
    }
    buffer[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[length] = '\0';
  return length;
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
  if (lineBuffer == nullptr) {
    std::fputs("*** ERROR, out of memory", stdout);
    return false;
  }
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
  size_t length;
  while ((length = ReadPiece(file, lineBuffer, kLineSize)) > 0) {
    lineNumber = Incremented(lineNumber);
    if (lineBuffer[length - 1] == '\n') lineBuffer[length - 1] = '\0';
    if (!ProcessLine()) {
      result = false;
      break;
    }
  }
  std::fclose(file);
  --openFiles_;
  return result;
}

void Preprocessor::WriteLine(const char* end) {
  std::fwrite(outputBuffer, 1, static_cast<size_t>(end - outputBuffer), outputFile);
  std::fputc('\n', outputFile);
}

bool Preprocessor::ProcessLine() {
  for (int32_t pass = 1;; ++pass) {
    if (pass > kMaxPasses) {
      std::printf("*** ERROR, too many macro expansions in line %ld.",
                  static_cast<long>(lineNumber));
      return false;
    }
    char* cursor = lineBuffer;
    LineOutput output{outputBuffer, outputBuffer + (kLineSize - 1)};
    bool expanded = false;
    while (*cursor != '\0') {
      bool ordinary = false;
      if (cursor[0] == '#' && cursor[1] == '#') {
        switch (Directive(cursor, output)) {
          case Step::kContinue:
            break;
          case Step::kFailed:
            return false;
          case Step::kIncluded:
            return includeResult_;
        }
      } else if (skipDepth > 0) {
        ++cursor;
      } else {
        char* invocation = cursor;
        if (ExpandMacro(output, cursor)) {
          expanded = true;
        } else {
          // After a failed expansion the character that follows the
          // invocation is copied as it stands, whatever it is.
          ordinary = cursor == invocation || *cursor != '\0';
        }
      }
      if (ordinary) {
        if (*cursor == '{') openBraceCount = Incremented(openBraceCount);
        if (*cursor == '}') closeBraceCount = Incremented(closeBraceCount);
        output.Put(*cursor++);
      }
      if (output.overflowed) {
        std::printf("*** ERROR, line too long after macro expansion in line %ld.",
                    static_cast<long>(lineNumber));
        return false;
      }
    }
    *output.position = '\0';
    if (!expanded) {
      WriteLine(output.position);
      return true;
    }
    std::memcpy(lineBuffer, outputBuffer, static_cast<size_t>(output.position - outputBuffer) + 1);
  }
}

Preprocessor::Step Preprocessor::Directive(char*& cursor, LineOutput& output) {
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
    case ':': {
      cursor += 3;
      char* definition = cursor;
      if (!DefineMacro(cursor)) {
        std::printf("*** ERROR, invalid syntax for macro %s", definition);
        return Step::kFailed;
      }
      return Step::kContinue;
    }
    case '<': {
      if (openFiles_ >= kMaxOpenFiles) {
        std::printf("*** ERROR, includes nested too deeply in line %ld.",
                    static_cast<long>(lineNumber));
        return Step::kFailed;
      }
      const std::string path = IncludePath(cursor + 3);
      FILE* file = Open(path.c_str());
      if (file == nullptr) return Step::kFailed;
      // The including line yields what this pass wrote before the directive;
      // the included file's lines follow it. Nothing after the directive is
      // processed.
      WriteLine(output.position);
      includeResult_ = ProcessStream(file);
      return Step::kIncluded;
    }
    case '~':
      cursor += 2;
      return Conditional(cursor, cursor) ? Step::kContinue : Step::kFailed;
    case '@':
      if (skipDepth > 0) --skipDepth;
      cursor += 3;
      return Conditional(cursor, cursor) ? Step::kContinue : Step::kFailed;
    case '.':
      if (skipDepth > 0) --skipDepth;
      break;
    default:
      std::printf("*** ERROR, unknown preprocessor directive \"%s\" in line %ld.", cursor,
                  static_cast<long>(lineNumber));
      return Step::kFailed;
  }
  cursor += 3;
  return Step::kContinue;
}

bool Preprocessor::Conditional(char*& cursor, const char* shown) {
  std::unique_ptr<Condition> condition = ParseCondition(cursor);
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
  if (space == nullptr) return false;
  char* end = space + std::strlen(space);
  Macro* macro = new (std::nothrow) Macro(cursor, static_cast<size_t>(space - cursor), space + 1,
                                          static_cast<size_t>(end - space - 1));
  // A macro whose texts could not be stored is left out.
  if (macro != nullptr && macro->IsComplete()) {
    macros.Append(macro);
    const unsigned char first = static_cast<unsigned char>(space == cursor ? '(' : cursor[0]);
    macrosByFirst_[first].push_back(macro);
  } else {
    delete macro;
  }
  cursor = end;
  return true;
}

bool Preprocessor::ExpandMacro(LineOutput& output, char*& cursor) {
  const std::vector<const Macro*>& candidates = macrosByFirst_[static_cast<unsigned char>(*cursor)];
  if (candidates.empty()) return false;
  NodeList arguments;
  for (const Macro* macro : candidates) {
    if (macro->Match(cursor, arguments)) return macro->Expand(output, arguments);
  }
  return false;
}
