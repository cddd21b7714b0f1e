#ifndef VELDRIN_DIAGNOSTICS_DEBUG_MAP_H_
#define VELDRIN_DIAGNOSTICS_DEBUG_MAP_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diagnostics/source_map.h"

// What the cells of a compiled program came from: for every statement its
// cells and the place in the sources where it was written, through includes
// and macro uses, and every label. Built only when a front end asks for it
// (a debugger, an editor): the preprocessor records the macro expansions of
// the lines it writes, the assembler the statements and labels it parses,
// and Finish ties them to the files of the source map. Lookups by cell and
// by file and line take constant time.
class DebugMap {
 public:
  // A macro that the program defined.
  struct Macro {
    std::string name;
    // Where its "##:" directive stands (file of `files`, 1-based line and
    // byte column) and the definition as written after it.
    int32_t file = -1;
    int32_t line = 0;
    int32_t column = 0;
    std::string definition;
  };

  // One macro use that the preprocessor expanded. A use written in a source
  // line has no parent; a use that an expansion produced has that
  // expansion as its parent.
  struct Expansion {
    int32_t macro = -1;  // index in `macros`
    int32_t parent = -1;
    // The source line that holds the outermost use, and the byte column where
    // this use's outermost ancestor (or the use itself) begins in it.
    int32_t file = -1;
    int32_t line = 0;
    int32_t column = 0;
    // The use as written where it was expanded: its name and arguments.
    std::string text;
    // The bytes of the intermediate text that the use became (after every
    // later pass over the line): [begin, end).
    int64_t begin = 0;
    int64_t end = 0;
  };

  // One statement that the assembler parsed.
  struct Statement {
    int32_t firstCell = 0;
    int32_t cellCount = 0;
    // Where it stands: the file of `files`, its 1-based line and byte column
    // (inside a macro use: where the outermost use begins).
    int32_t file = -1;
    int32_t line = 0;
    int32_t column = 0;
    // The innermost macro use that produced it; -1: written as it stands.
    int32_t expansion = -1;
    // Its offset in the intermediate text, and its text as assembled
    // (comments blanked, blanks at its ends trimmed).
    int64_t offset = 0;
    std::string text;
  };

  struct Label {
    std::string name;
    // The cell of the statement it labels: a reference to it means the cell
    // after this one.
    int32_t cell = 0;
    int32_t file = -1;
    int32_t line = 0;
    int32_t column = 0;
    int32_t statement = -1;  // index in `statements` of the labelled statement
  };

  // Forgets everything.
  void Clear();

  // Recording, in the order of the intermediate text. The preprocessor
  // records each macro defined and each use expanded; the assembler each
  // statement (its offset and text) after parsing it and each label.
  int32_t AddMacro(Macro macro);
  int32_t AddExpansion(Expansion expansion);
  void AddStatement(Statement statement);
  void AddLabel(Label label);

  // Copies the files of `map` and gives every statement and label its file,
  // line and column, from `map` for text written as it stands and from its
  // outermost macro use otherwise; builds the indexes. `text` is the
  // intermediate text that `map` describes (`size` bytes).
  void Finish(const SourceMap& map, const char* text, int64_t size);

  // The statement whose cells hold `cell`, or -1 (an index in `statements`).
  int32_t StatementAt(int32_t cell) const;
  // The statements that begin on `line` of `file`, in the order of their
  // cells (a line of macro uses may make many).
  std::span<const int32_t> StatementsOn(int32_t file, int32_t line) const;
  // The file of `files` with this path, or -1.
  int32_t FileIndex(const std::string& path) const;
  // The label called `name` (ASCII case ignored) that references resolve to,
  // or null.
  const Label* FindLabel(std::string_view name) const;

  std::vector<SourceMap::File> files;
  std::vector<Macro> macros;
  std::vector<Expansion> expansions;
  std::vector<Statement> statements;
  std::vector<Label> labels;

 private:
  // Statement index by cell.
  std::vector<int32_t> cellOwner_;
  // Statement indexes by (file, line).
  std::unordered_map<uint64_t, std::vector<int32_t>> byLine_;
  std::unordered_map<std::string, int32_t> fileIndex_;
  // Label index by upper-cased name: the last definition wins, as in
  // resolution.
  std::unordered_map<std::string, int32_t> labelIndex_;
};

#endif  // VELDRIN_DIAGNOSTICS_DEBUG_MAP_H_
