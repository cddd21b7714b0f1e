#ifndef VELDRIN_LANGUAGE_SERVER_SOURCE_INDEX_H_
#define VELDRIN_LANGUAGE_SERVER_SOURCE_INDEX_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What an editor needs to know of one source file's text without compiling
// it: where its labels, macros, directives, includes, conditional sections
// and comment blocks stand, and every word that may name a label or a macro.
// Lines and byte columns are 0-based. The scan follows the preprocessor where
// it finds directives (anywhere in a line, comments included) and the
// assembler where it reads statements (comments and string literals are not
// statements).
struct SourceIndex {
  // A stretch of one line: [column, column + length).
  struct Span {
    int32_t line = 0;
    int32_t column = 0;
    int32_t length = 0;
  };

  enum class WordKind {
    kMnemonic,  // an instruction's name or alias, or a comparison token
    kLabel,     // a label's definition ("name:")
    kName,      // a word that may refer to a label
    kMacroUse,  // a word directly followed by "("
    kNumber,
  };
  struct Word {
    Span span;
    WordKind kind = WordKind::kName;
    // For a mnemonic: its opcode; for a comparison token: its code + 100.
    int32_t value = 0;
  };

  struct MacroDefinition {
    std::string name;
    Span span;  // the name
    std::string body;
  };

  struct Include {
    Span span;         // the path as written after "##<", its closing "." included
    std::string path;  // decoded
  };

  // "##" and the character after it.
  struct Directive {
    Span span;
    char kind = 0;
  };

  // A conditional section: from its "##~" or "##@" line to the line before
  // the next "##@" or to its "##." line (-1: never closed).
  struct Section {
    Span start;  // the directive
    int32_t endLine = -1;
    std::string condition;
  };

  // Lines [first, last] that hold only a comment, at least two of them.
  struct CommentBlock {
    int32_t first = 0;
    int32_t last = 0;
  };

  std::vector<Word> words;
  std::vector<MacroDefinition> macros;
  std::vector<Include> includes;
  std::vector<Directive> directives;
  std::vector<Section> sections;
  std::vector<CommentBlock> comments;
  // Comment stretches (";" to the line end) and string literals, for
  // highlighting.
  std::vector<Span> commentSpans;
  std::vector<Span> stringSpans;
};

// Scans `text`.
SourceIndex IndexSource(std::string_view text);

// The opcode of the instruction name or alias at the start of `text` (any
// case for names) and its length in `*length`, or -1.
int32_t MnemonicAt(std::string_view text, int32_t* length);

// Documentation that a library file gives its macros in its heading: a line
// "Macros, with their arguments ..." followed by lines of a name, its
// arguments and what it does, in columns (";   NAME   args   text"), a
// description going on in lines indented to its column.
struct MacroDoc {
  std::string name;
  std::string arguments;
  std::string text;
};
std::vector<MacroDoc> MacroDocs(std::string_view text);

// The number of arguments that a macro body uses (the highest "#N" + 1) and
// whether it takes any number more ("#N..n").
int32_t MacroParameterCount(std::string_view body, bool* variadic);

#endif  // VELDRIN_LANGUAGE_SERVER_SOURCE_INDEX_H_
