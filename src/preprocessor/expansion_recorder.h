#ifndef VELDRIN_PREPROCESSOR_EXPANSION_RECORDER_H_
#define VELDRIN_PREPROCESSOR_EXPANSION_RECORDER_H_

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "diagnostics/debug_map.h"
#include "diagnostics/innermost_sweep.h"
#include "preprocessor/macro.h"

// What one pass over a line did to the positions of its input: the stretches
// it did not copy as they stand (a macro use, a directive, text dropped),
// each with what it wrote in their place. Everything between them was copied
// and only moved. Maps positions of the pass's input to its output.
class PassEdits {
 public:
  // [inBegin, inEnd) of the input became [outBegin, outEnd) of the output.
  struct Edit {
    int32_t inBegin;
    int32_t inEnd;
    int32_t outBegin;
    int32_t outEnd;
  };
  // [begin, end) of a line holds bytes of the source line, from the 0-based
  // byte `source` of it on.
  struct Copied {
    int32_t begin;
    int32_t end;
    int32_t source;
  };

  // Forgets the edits, for a new pass.
  void Clear();
  // The pass has read its input up to `in` and written its output up to
  // `out`. Since what it reached before it can only have copied and dropped
  // text, so a stretch whose two sides differ is recorded as replaced.
  // Throws std::bad_alloc when memory runs out, as do the others that record.
  void Reach(int32_t in, int32_t out);
  // The pass wrote [outBegin, outEnd) for [inBegin, inEnd) of its input; the
  // stretch before it, from what was reached, is taken as Reach takes it.
  void Replace(int32_t inBegin, int32_t inEnd, int32_t outBegin, int32_t outEnd);

  // Where a range of the input that begins (or ends) at `at` begins (or ends)
  // in the output: a position in a copied stretch moves with it; a range that
  // begins or ends inside a replaced stretch widens to the whole of its
  // replacement.
  int32_t MapBegin(int32_t at) const;
  int32_t MapEnd(int32_t at) const;
  // Appends to `to` the parts of `from` (stretches of the input, in order)
  // that the pass copied, at their places in the output.
  void MapCopied(std::span<const Copied> from, std::vector<Copied>* to) const;

  bool empty() const { return edits_.empty(); }

 private:
  std::vector<Edit> edits_;
  // What the pass has read and written up to the last record.
  int32_t in_ = 0;
  int32_t out_ = 0;
};

// Records into a debug map what the passes over each line do: the macros
// defined, and every use expanded with the use it is nested in (the one whose
// expansion wrote its beginning in an earlier pass) and the range of the
// intermediate line it finally became. The ranges are carried through every
// later pass over the line, so they are final when the line is written.
// Recording calls give no result: a failure for want of memory is kept and
// told by EndPass and EndLineAt.
class ExpansionRecorder {
 public:
  // The line being processed: its file, line and where in its physical line
  // it begins.
  struct LinePlace {
    int32_t file;
    int32_t line;
    int32_t columnBase;
  };

  // A new line: forgets the uses of the previous one.
  void StartLine();
  // A pass over the line that reads `input` and writes `output`.
  void StartPass(const char* input, const char* output);
  // The directive [begin, end) of the input wrote [outBegin, outEnd).
  void Directive(const char* begin, const char* end, const char* outBegin, const char* outEnd);
  // The use [begin, end) of `macro` in the input became [outBegin, outEnd).
  void Expanded(DebugMap& map, const Macro& macro, const char* begin, const char* end,
                const char* outBegin, const char* outEnd, const LinePlace& place);
  // The "##:" directive at `directive` defined `macro`, its definition
  // running to `end`.
  void Defined(DebugMap& map, const Macro& macro, const char* directive, const char* end,
               const LinePlace& place);
  // The pass ended, having read its input to `inEnd` and written its output
  // to `outEnd`; the line is to be written at `lineOffset` of the
  // intermediate text. Gives every use of the line its range there. Returns
  // false when memory ran out at any point of the line.
  bool EndPass(DebugMap& map, const char* inEnd, const char* outEnd, int64_t lineOffset,
               int32_t columnBase);
  // An include at `in` ends the line: what the pass wrote up to `out` is the
  // line, written at `lineOffset`. As EndPass.
  bool EndLineAt(DebugMap& map, const char* in, const char* out, int64_t lineOffset,
                 int32_t columnBase);

 private:
  // A use of the line with its range in the current pass's input (or, for
  // those added by the pass, its output).
  struct Live {
    int32_t expansion;
    int32_t begin;
    int32_t end;
  };

  // Runs `record`, keeping the failure when memory runs out.
  template <typename Record>
  void Guarded(Record record);
  // The innermost use of the line whose range holds `position` of the input
  // (an index in live_), or -1; positions asked in ascending order.
  int64_t Innermost(int32_t position);
  // The 1-based byte column in the source line of `position` of the input:
  // that of the outermost use when an expansion wrote it.
  int32_t ColumnOf(DebugMap& map, int32_t position, int32_t columnBase);
  // Maps the line's uses and source stretches through the pass's edits and
  // stores the uses' ranges and the moved stretches in `map`.
  void Settle(DebugMap& map, int32_t inEnd, int64_t lineOffset, int32_t columnBase);

  const char* input_ = nullptr;
  const char* output_ = nullptr;
  int32_t pass_ = 0;
  bool edited_ = false;
  bool failed_ = false;
  PassEdits edits_;
  // The uses of the line, ordered by beginning, outer ones first.
  std::vector<Live> live_;
  // The uses that the current pass expanded, in order.
  std::vector<Live> added_;
  std::vector<Live> merged_;
  InnermostSweep sweep_;
  // The source text of the line, in the current pass's input.
  std::vector<PassEdits::Copied> copied_;
  std::vector<PassEdits::Copied> mappedCopied_;
  std::vector<DebugMap::Moved> moved_;
  // The index in the map of each macro defined.
  std::unordered_map<const Macro*, int32_t> macroIndex_;
};

#endif  // VELDRIN_PREPROCESSOR_EXPANSION_RECORDER_H_
