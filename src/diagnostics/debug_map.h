#ifndef VELDRIN_DIAGNOSTICS_DEBUG_MAP_H_
#define VELDRIN_DIAGNOSTICS_DEBUG_MAP_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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
  // line has no parent; a use that an expansion produced (whose beginning an
  // expansion of an earlier pass over the line wrote) has that expansion as
  // its parent. Uses come in the order they were expanded: a line's uses of
  // one pass before those of the next.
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
    // later pass over the line): [begin, end). Where a later use took in part
    // of what this one wrote, the range takes in all that the later one
    // became (an empty expansion inside a later use's name spans that use).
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
    // The offset in the intermediate text where its first value begins (after
    // its label, which may stand on an earlier line), and its text as
    // assembled from there (comments blanked, blanks at its ends trimmed).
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
    // Index in `statements` of the labelled statement; -1: the label ends
    // the program.
    int32_t statement = -1;
    // Where its name begins in the intermediate text.
    int64_t offset = 0;
  };

  // A stretch [begin, end) of the intermediate text that is source text, but
  // no longer at its own column: a macro use or a directive before it on its
  // line changed the length of what precedes it. Recorded only for such
  // lines; everywhere else an offset's column is its column in the line.
  struct Moved {
    int64_t begin = 0;
    int64_t end = 0;
    // The byte column of its first byte in the source line.
    int32_t column = 0;
  };

  // Forgets everything.
  void Clear();

  // Recording, in the order of the intermediate text. The preprocessor
  // records each macro defined and each use expanded; the assembler each
  // statement (its offset and text) after parsing it and each label.
  // Each returns the new record's index, and throws std::bad_alloc when
  // memory runs out.
  int32_t AddMacro(Macro macro);
  int32_t AddExpansion(Expansion expansion);
  int32_t AddStatement(Statement statement);
  int32_t AddLabel(Label label);
  // Replaces the moved stretches recorded from `lineStart` on (those of the
  // line being processed, recorded again after each pass over it) with
  // `stretches`. Throws std::bad_alloc when memory runs out.
  void ReplaceMoved(int64_t lineStart, std::span<const Moved> stretches);

  // Copies the files of `map` and gives every statement and label its file,
  // line and column: those of the outermost macro use for text that an
  // expansion wrote, else from `map` and the moved stretches. Sets each
  // statement's innermost expansion and builds the indexes. `text` is the
  // intermediate text that `map` describes (`size` bytes). Returns false,
  // leaving no index, when memory runs out.
  bool Finish(const SourceMap& map, const char* text, int64_t size);

  // The statement whose cells hold `cell`, or -1 (an index in `statements`).
  int32_t StatementAt(int32_t cell) const;
  // The statements that begin on `line` of `file`, in the order of their
  // cells (a line of macro uses may make many). A file included more than
  // once has an entry in `files` for each inclusion; the statements of every
  // one of them are given, whichever entry `file` names.
  std::span<const int32_t> StatementsOn(int32_t file, int32_t line) const;
  // The first file of `files` with this path (as the include named it), or
  // -1.
  int32_t FileIndex(std::string_view path) const;
  // The label called `name` (ASCII case ignored) that references resolve to,
  // or null.
  const Label* FindLabel(std::string_view name) const;

  std::vector<SourceMap::File> files;
  std::vector<Macro> macros;
  std::vector<Expansion> expansions;
  std::vector<Statement> statements;
  std::vector<Label> labels;
  std::vector<Moved> moved;

 private:
  // Where a statement or label at an offset stands; see Finish.
  class Locator;
  // Paths compared exactly, labels with ASCII case ignored; both looked up
  // by a view of the name.
  struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view path) const;
  };
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const;
  };
  struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };

  // Empties every index.
  void ClearIndexes();
  // The key of a line of a file in byLine_, the file given by its first
  // entry in `files`.
  uint64_t LineKey(int32_t file, int32_t line) const;

  // Statement index by cell.
  std::vector<int32_t> cellOwner_;
  // The statements ordered by file and line (and cells), and for each line
  // its run in that order: first index and count.
  std::vector<int32_t> byLineOrder_;
  std::unordered_map<uint64_t, std::pair<uint32_t, uint32_t>> byLine_;
  // The first entry of `files` with the path of each entry.
  std::vector<int32_t> firstOfPath_;
  std::unordered_map<std::string, int32_t, PathHash, std::equal_to<>> fileIndex_;
  // Label index by name: the last definition wins, as in resolution.
  std::unordered_map<std::string, int32_t, NameHash, NameEqual> labelIndex_;
};

#endif  // VELDRIN_DIAGNOSTICS_DEBUG_MAP_H_
