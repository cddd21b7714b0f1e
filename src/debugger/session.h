#ifndef VELDRIN_DEBUGGER_SESSION_H_
#define VELDRIN_DEBUGGER_SESSION_H_

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/compile.h"
#include "debugger/timeline.h"
#include "diagnostics/debug_map.h"

// A program under the debugger: compiled with its debug map, run on a
// timeline, and moved by the commands that a command-line debugger and an
// editor's debug adapter share. Positions are steps of the timeline; a stop
// is always before the instruction at `ip`. The front ends (the terminal
// debugger, the debug adapter, the playground) print; the session prints
// nothing.
class DebugSession {
 public:
  // Why a move stopped.
  enum class Reason {
    kStep,        // the step asked for was made
    kBreakpoint,  // a breakpoint's cell is next
    kWatch,       // a watched cell changed
    kEntry,       // back at the start of the run
    kExited,      // the program came to rest: it ended
    kFailed,      // an instruction failed: failure() says why
    kPaused,      // `interrupt` was set (Ctrl-C, a pause request)
  };
  struct Stop {
    Reason reason = Reason::kStep;
    // The breakpoint or watch that stopped the move (its id), else -1.
    int32_t id = -1;
    // The watched cell's value before and after the change.
    Cell before = 0;
    Cell after = 0;
  };

  enum class BreakKind { kLine, kCell, kWatch };
  struct Breakpoint {
    int32_t id = 0;
    BreakKind kind = BreakKind::kLine;
    // A line breakpoint's file (of the debug map) and line.
    int32_t file = -1;
    int32_t line = 0;
    // The cell of a cell breakpoint or a watch; a line breakpoint's
    // statement cells (cells of the compiled program, followed into the
    // copies a program makes of them).
    int32_t cell = -1;
    std::vector<int32_t> cells;
    // How the user named it ("prog.asm:12", "loop", "*40", "total").
    std::string written;
  };

  // One entry of the chain that leads to the current statement: the
  // statement itself, then each macro use it lies in (innermost first), then
  // each include line (innermost first).
  struct Frame {
    enum class Kind { kStatement, kMacroUse, kInclude } kind = Kind::kStatement;
    std::string text;
    int32_t file = -1;
    int32_t line = 0;
    int32_t column = 0;
  };

  DebugSession() = default;
  DebugSession(const DebugSession&) = delete;
  DebugSession& operator=(const DebugSession&) = delete;

  // Compiles `request.path` with its debug map (the request's own flag is
  // set) and starts a run at step 0. Returns the compile's result; on
  // failure the session holds no program.
  const CompileResult& Load(CompileRequest request);
  bool loaded() const { return map_ != nullptr; }

  // Starts the run again from cell 0 with the store as the compile left it.
  void Restart();

  // Moves forward: until a breakpoint, a watch or the end (Continue); to the
  // next statement that the user wrote, a macro use counting as one (Next);
  // to the next statement of the expanded program (StepIn); one instruction
  // (StepInstruction); out of the macro use that holds the current statement
  // (StepOut).
  Stop Continue();
  Stop Next();
  Stop StepIn();
  Stop StepInstruction();
  Stop StepOut();
  // The same moves backward, exactly: going back N steps gives the state of
  // a fresh run after N steps fewer. ReverseContinue stops at the latest
  // earlier breakpoint or change of a watched cell, else at the start
  // (kEntry).
  Stop ReverseContinue();
  Stop ReverseNext();
  Stop ReverseStepIn();
  Stop ReverseStepInstruction();
  // Moves to `step` (0 to furthest()).
  bool GoTo(int64_t step);

  // Adds a breakpoint; returns its id, or -1 with the reason in `*error`.
  // A line without a statement takes the next line that has one.
  int32_t BreakAtLine(int32_t file, int32_t line, std::string written, std::string* error);
  int32_t BreakAtCell(int32_t cell, std::string written, std::string* error);
  int32_t Watch(int32_t cell, std::string written, std::string* error);
  // Parses "FILE:LINE", "LINE" (of the program's own file),
  // "LABEL" or "*CELL" and adds that breakpoint.
  int32_t BreakAt(std::string_view written, std::string* error);
  // Parses "CELL" or "LABEL" (the cell a reference to it means) and watches
  // it.
  int32_t WatchAt(std::string_view written, std::string* error);
  bool Delete(int32_t id);
  void DeleteAll();
  const std::vector<Breakpoint>& breakpoints() const { return breakpoints_; }

  // Evaluates an expression of the language's own syntax over numbers and
  // labels (+ - * / and parentheses), where a label stands for the content
  // of the cell a reference to it means and [E] for the content of cell E.
  // Returns false with the reason in `*error`.
  bool Evaluate(std::string_view expression, Cell* value, std::string* error) const;

  // The present state.
  int32_t ip() const;
  int64_t step() const { return timeline_.step(); }
  int64_t furthest() const { return timeline_.furthest(); }
  // The statement (of the debug map) whose cell is next, following copies:
  // -1 when the cell holds nothing the program compiled.
  int32_t CurrentStatement() const;
  // The statement whose instruction ran last (before the present step), or
  // -1: the one that made a watched change, for one.
  int32_t PreviousStatement() const;
  // The frames of the current statement; empty outside the program.
  std::vector<Frame> Frames() const;
  // The bytes the program wrote up to the present step.
  std::string_view Output() const { return timeline_.Output(); }
  // Set once the run has ended at the furthest step; the exit status that
  // veldrin-run gives such a run (0 at rest, 2 after a failure).
  bool ended() const;
  int ExitStatus() const;
  const std::string& failure() const { return timeline_.failure(); }

  const DebugMap& map() const { return *map_; }
  const CompileResult& result() const { return result_; }
  const Timeline& timeline() const { return timeline_; }

  // Set from outside (a signal handler, a pause request) to stop a forward
  // move before its next instruction; the session clears it when it stops.
  volatile std::sig_atomic_t interrupt = 0;
  // Called every kPollSteps instructions of a forward move, when set, so
  // that a front end can take requests (and set `interrupt`) while a long
  // move runs.
  static constexpr int64_t kPollSteps = 1 << 14;
  void (*poll)(void* context) = nullptr;
  void* pollContext = nullptr;

 private:
  enum class Mode { kContinue, kNext, kStepIn, kStepInstruction, kStepOut };
  Stop Forward(Mode mode);
  // The cell of the compiled program whose content is at position `s`'s
  // `ip`, and the statement and user unit it belongs to.
  int32_t OriginAt(int64_t s) const;
  int32_t StatementOf(int32_t origin) const;
  // A statement written as it stands is its own unit; a statement that a
  // macro use made belongs to that use's outermost use.
  int32_t UnitOf(int32_t statement) const;
  bool AtStatementStart(int32_t origin) const;
  // The breakpoint whose cell is next at position `s`, or -1.
  int32_t BreakpointAt(int64_t s) const;
  int32_t Add(Breakpoint breakpoint);

  CompileResult result_;
  const DebugMap* map_ = nullptr;
  // The store as the compile left it, for restarts.
  std::vector<Cell> initial_;
  Timeline timeline_;
  std::vector<Breakpoint> breakpoints_;
  int32_t nextId_ = 1;
};

#endif  // VELDRIN_DEBUGGER_SESSION_H_
