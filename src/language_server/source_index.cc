/*
 * Turns source text into the tables an editor queries, in one pass and without compiling.
 * IndexSource cuts the text into lines and feeds them in order to a Scanner, which appends to the
 * SourceIndex it was given. Within a line, a directive is looked for first, then comments and
 * literals, and what remains goes to Word or Symbol, which classify it and return the column to go
 * on from. MacroDocs and MacroParameterCount are separate passes over plain text and share no
 * state with the scanner.
 */
#include "language_server/source_index.h"

#include <cstddef>
#include <string>

#include "assembler/spellings.h"
#include "foundation/ascii.h"
#include "preprocessor/preprocessor.h"

namespace {

int32_t Narrow(size_t value) {
  return static_cast<int32_t>(value);
}

// Writes into an index it does not own, so the index must outlive it. Open sections and the
// current comment run carry over from line to line, so lines must arrive in ascending order, with
// Finish after the last.
class Scanner {
 public:
  explicit Scanner(SourceIndex* index) : index_(index) {}

  void Line(int32_t number, std::string_view line) {
    line_ = number;
    const size_t first = line.find_first_not_of(" \t");
    const bool commentOnly = first != std::string_view::npos && line[first] == ';';
    // Runs before the scan because a directive may end this method early, and the comment run must
    // be updated for every line.
    Comment(commentOnly);
    bool inComment = false;
    size_t i = 0;
    while (i < line.size()) {
      // Tested before the comment state, so a directive inside a comment is still recorded.
      if (line.compare(i, 2, "##") == 0) {
        if (!Directive(line, &i)) return;
        continue;
      }
      const char c = line[i];
      if (inComment) {
        ++i;
        continue;
      }
      if (c == ';') {
        inComment = true;
        index_->commentSpans.push_back({line_, Narrow(i), Narrow(line.size() - i)});
        ++i;
        continue;
      }
      // An unclosed literal extends to the end of the line. Skipping the whole literal keeps a ";"
      // inside it from starting a comment.
      if (c == '"' && i + 1 < line.size()) {
        const size_t close = line.find('"', i + 1);
        const size_t end = close == std::string_view::npos ? line.size() : close + 1;
        index_->stringSpans.push_back({line_, Narrow(i), Narrow(end - i)});
        i = end;
        continue;
      }
      if (c == '\'' && i + 2 < line.size() && line[i + 2] == '\'') {
        index_->stringSpans.push_back({line_, Narrow(i), 3});
        i += 3;
        continue;
      }
      if (IsWordByte(c)) {
        i = Word(line, i);
        continue;
      }
      i = Symbol(line, i);
    }
  }

  void Finish(int32_t lines) {
    Comment(false);
    for (size_t open : open_)
      index_->sections[open].endLine = -1;
    (void)lines;
  }

 private:
  void Comment(bool commentOnly) {
    if (commentOnly) {
      if (commentFirst_ < 0) commentFirst_ = line_;
      return;
    }
    if (commentFirst_ >= 0 && line_ - 1 > commentFirst_) {
      index_->comments.push_back({commentFirst_, line_ - 1});
    }
    commentFirst_ = -1;
  }

  // The directive at `*i`; false when it takes the rest of the line.
  bool Directive(std::string_view line, size_t* i) {
    const size_t at = *i;
    const char kind = at + 2 < line.size() ? line[at + 2] : '\0';
    index_->directives.push_back({{line_, Narrow(at), kind == '\0' ? 2 : 3}, kind});
    const size_t rest = at + 3;
    switch (kind) {
      case ':': {
        size_t end = rest;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t')
          ++end;
        SourceIndex::MacroDefinition macro;
        macro.name = std::string(line.substr(rest, end - rest));
        macro.span = {line_, Narrow(rest), Narrow(end - rest)};
        if (end < line.size()) macro.body = std::string(line.substr(end + 1));
        index_->macros.push_back(std::move(macro));
        return false;
      }
      case '<': {
        // The copy supplies the terminating null that the C string call relies on, and `end`
        // points into it, so the copy must live until the length is computed.
        const std::string text(line.substr(rest));
        const char* end = nullptr;
        SourceIndex::Include include;
        include.path = Preprocessor::IncludePath(text.c_str(), &end);
        size_t length = static_cast<size_t>(end - text.c_str());
        if (length < text.size() && text[length] == '.') ++length;
        include.span = {line_, Narrow(rest), Narrow(length)};
        index_->includes.push_back(std::move(include));
        return false;
      }
      case '~':
      case '@': {
        if (kind == '@' && !open_.empty()) {
          index_->sections[open_.back()].endLine = line_ - 1;
          open_.pop_back();
        }
        SourceIndex::Section section;
        section.start = {line_, Narrow(at), 3};
        section.condition = std::string(line.substr(rest));
        open_.push_back(index_->sections.size());
        index_->sections.push_back(std::move(section));
        return false;
      }
      case '.':
        if (!open_.empty()) {
          index_->sections[open_.back()].endLine = line_;
          open_.pop_back();
        }
        break;
      default:
        break;
    }
    *i = kind == '\0' ? line.size() : rest;
    return true;
  }

  // Classifies the word at `i`, which the caller has checked to be a word byte. The order of the
  // tests matters: a word spelled like an instruction is still a label before ":" and a macro use
  // before "(". Each return is past `i`, so the line scan always advances.
  size_t Word(std::string_view line, size_t i) {
    size_t end = i;
    while (end < line.size() && IsWordByte(line[end]))
      ++end;
    const std::string_view word = line.substr(i, end - i);
    // "name:=" is excluded, so the word before ":=" is not taken for a label.
    if (end < line.size() && line[end] == ':' && (end + 1 >= line.size() || line[end + 1] != '=')) {
      Add(i, end - i, SourceIndex::WordKind::kLabel);
      return end + 1;
    }
    if (end < line.size() && line[end] == '(') {
      Add(i, end - i, SourceIndex::WordKind::kMacroUse);
      return end;
    }
    // Only the leading digits form the number: "12AB" yields 12, and the scan resumes at "AB".
    if (IsAsciiDigit(word[0])) {
      size_t digits = 0;
      while (digits < word.size() && IsAsciiDigit(word[digits]))
        ++digits;
      Add(i, digits, SourceIndex::WordKind::kNumber);
      return i + digits;
    }
    int32_t length = 0;
    const int32_t opcode = MnemonicAt(word, &length);
    if (opcode >= 0) {
      Add(i, static_cast<size_t>(length), SourceIndex::WordKind::kMnemonic, opcode);
      // Resumes after the matched spelling rather than after the word, so any remaining bytes are
      // classified on their own.
      return i + static_cast<size_t>(length);
    }
    Add(i, end - i, SourceIndex::WordKind::kName);
    return end;
  }

  size_t Symbol(std::string_view line, size_t i) {
    const std::string_view rest = line.substr(i);
    int32_t length = 0;
    const int32_t opcode = MnemonicAt(rest, &length);
    if (opcode >= 0) {
      Add(i, static_cast<size_t>(length), SourceIndex::WordKind::kMnemonic, opcode);
      return i + static_cast<size_t>(length);
    }
    int32_t code = 0;
    if (const size_t matched = MatchSpelling(rest, ComparisonSpellings(), false, &code);
        matched > 0) {
      // The offset keeps comparison codes apart from opcodes, which share the `value` field.
      Add(i, matched, SourceIndex::WordKind::kMnemonic, code + 100);
      return i + matched;
    }
    return i + 1;
  }

  void Add(size_t column, size_t length, SourceIndex::WordKind kind, int32_t value = 0) {
    index_->words.push_back({{line_, Narrow(column), Narrow(length)}, kind, value});
  }

  SourceIndex* index_;
  int32_t line_ = 0;
  int32_t commentFirst_ = -1;
  // Indices into `sections`, innermost last. Indices stay valid when the vector grows, where
  // pointers would not.
  std::vector<size_t> open_;
};

}  // namespace

SourceIndex IndexSource(std::string_view text) {
  SourceIndex index;
  Scanner scanner(&index);
  int32_t line = 0;
  size_t start = 0;
  // "<=" lets empty text, or text after a final newline, count as one empty line.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view content = text.substr(start, end - start);
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
    scanner.Line(line, content);
    ++line;
    if (end == text.size()) break;
    start = end + 1;
  }
  scanner.Finish(line);
  return index;
}

int32_t MnemonicAt(std::string_view text, int32_t* length) {
  int32_t opcode = 0;
  const size_t matched = MatchSpelling(text, MnemonicSpellings(), true, &opcode);
  if (matched == 0) return -1;
  *length = Narrow(matched);
  return opcode;
}

std::vector<MacroDoc> MacroDocs(std::string_view text) {
  std::vector<MacroDoc> docs;
  const size_t heading = text.find("Macros, with their arguments");
  if (heading == std::string_view::npos) return docs;
  size_t start = text.find('\n', heading);
  while (start != std::string_view::npos && start < text.size()) {
    ++start;
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end;
    if (line.empty() || line[0] != ';') break;
    const std::string_view content = line.substr(1);
    const size_t indent = content.find_first_not_of(' ');
    if (indent == std::string_view::npos) break;
    // Must precede the column test below, which would end the table at a continuation line.
    if (indent >= 6 && !docs.empty()) {
      docs.back().text += " ";
      docs.back().text += std::string(content.substr(indent));
      continue;
    }
    if (indent != 3 || !IsWordStart(content[3])) {
      if (docs.empty()) continue;  // the heading's sentence goes on
      break;
    }
    size_t nameEnd = indent;
    while (nameEnd < content.size() && IsWordByte(content[nameEnd]))
      ++nameEnd;
    MacroDoc doc;
    doc.name = std::string(content.substr(indent, nameEnd - indent));
    const size_t argumentsStart = content.find_first_not_of(' ', nameEnd);
    if (argumentsStart != std::string_view::npos) {
      const size_t gap = content.find("  ", argumentsStart);
      // With no double space `gap` is npos, and substr clamps the count to the end. For ";   SWAP
      // x, y   Exchanges them" the arguments are "x, y" and the text is "Exchanges them".
      doc.arguments = std::string(content.substr(argumentsStart, gap - argumentsStart));
      if (gap != std::string_view::npos) {
        const size_t textStart = content.find_first_not_of(' ', gap);
        if (textStart != std::string_view::npos) doc.text = std::string(content.substr(textStart));
      }
    }
    docs.push_back(std::move(doc));
  }
  return docs;
}

int32_t MacroParameterCount(std::string_view body, bool* variadic) {
  int32_t count = 0;
  *variadic = false;
  size_t i = 0;
  while (i < body.size()) {
    // Skips all four bytes, so a digit following the last "#" is not counted as an argument.
    if (body.compare(i, 4, "##,#") == 0) {
      i += 4;
      continue;
    }
    if (body[i] == '#' && i + 1 < body.size() && IsAsciiDigit(body[i + 1])) {
      size_t end = i + 1;
      int32_t number = 0;
      // The bound stops `number` at six digits, far from overflow.
      while (end < body.size() && IsAsciiDigit(body[end]) && number < 100000) {
        number = number * 10 + (body[end] - '0');
        ++end;
      }
      // Arguments count from 0: "#0 #2..n" gives 3 and sets `variadic`, even though "#1" is not
      // used.
      if (number + 1 > count) count = number + 1;
      if (body.compare(end, 3, "..n") == 0) {
        *variadic = true;
        end += 3;
      }
      i = end;
      continue;
    }
    ++i;
  }
  return count;
}
