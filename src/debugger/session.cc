/*
 * Drives a compiled program forwards and backwards through a timeline of steps and decides where
 * each move stops. A position s is the state before step s runs; its ip is turned into an origin
 * cell, the origin into a statement, and the statement into a unit, which is what stepping and
 * line breakpoints compare. Load must succeed before the moves do anything, since they depend on
 * the debug map it keeps. The cells and ip live in the shared machine, so expressions and watches
 * see the store as it is at the timeline's present position.
 */
#include "debugger/session.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <numeric>
#include <utility>

#include "foundation/ascii.h"
#include "machine/cell_arithmetic.h"

namespace {

// A recursive-descent reader of the debugger's expressions.
class ExpressionReader {
 public:
  // Keeps references to the map and the text, so both must outlive the reader.
  ExpressionReader(const DebugMap& map, std::string_view text) : map_(map), text_(text) {}

  bool Read(Cell* value, std::string* error) {
    // An empty error_ means that no operand could begin at the place reached: "2+" gives "cannot
    // read the expression here: the end".
    if (!Sum(value)) {
      *error = error_.empty() ? "cannot read the expression here: " + Rest() : error_;
      return false;
    }
    Blanks();
    // Sum stops at the first thing that is no operator, so "2 3" reads 2 and is refused here
    // because of the 3.
    if (at_ < text_.size()) {
      *error = "unexpected text after the expression: " + Rest();
      return false;
    }
    return true;
  }

 private:
  std::string Rest() const {
    return at_ < text_.size() ? "'" + std::string(text_.substr(at_)) + "'" : "the end";
  }
  void Blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t'))
      ++at_;
  }
  bool Take(char c) {
    Blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Sums of terms, taken from left to right: 10-3-2 is (10-3)-2 = 5. Term binds tighter, so 2+3*4
  // is 14.
  bool Sum(Cell* value) {
    if (!Term(value)) return false;
    for (;;) {
      Cell right = 0;
      if (Take('+')) {
        if (!Term(&right)) return false;
        *value = WrapAdd(*value, right);
      } else if (Take('-')) {
        if (!Term(&right)) return false;
        *value = WrapSub(*value, right);
      } else {
        return true;
      }
    }
  }
  bool Term(Cell* value) {
    if (!Factor(value)) return false;
    for (;;) {
      Cell right = 0;
      if (Take('*')) {
        if (!Factor(&right)) return false;
        *value = WrapMul(*value, right);
      } else if (Take('/')) {
        if (!Factor(&right)) return false;
        // Tested before the division, with a message of its own in place of the general one.
        if (right == 0) {
          error_ = "division by 0";
          return false;
        }
        *value = WrapDivide(*value, right);
      } else {
        return true;
      }
    }
  }
  // An operand: a negated operand, a sum in parentheses, the content of a cell in brackets, a
  // number or a label. A minus applies to the next operand only, so -2*3 is (-2)*3.
  bool Factor(Cell* value) {
    if (Take('-')) {
      if (!Factor(value)) return false;
      *value = WrapSub(0, *value);
      return true;
    }
    if (Take('(')) return Sum(value) && (Take(')') || Fail("')' is missing"));
    if (Take('[')) {
      Cell cell = 0;
      if (!Sum(&cell) || !(Take(']') || Fail("']' is missing"))) return false;
      // The index is computed by the user's expression and can be any Cell value, so it is checked
      // before the store is read.
      if (!machine.Contains(cell))
        return Fail("cell " + std::to_string(cell) + " is outside the store");
      *value = machine.cells[cell];
      return true;
    }
    Blanks();
    const size_t start = at_;
    if (at_ < text_.size() && IsAsciiDigit(text_[at_])) {
      // Unsigned, so that too many digits wrap around instead of overflowing a signed number:
      // 4294967295 reads as -1.
      uint32_t number = 0;
      while (at_ < text_.size() && IsAsciiDigit(text_[at_]))
        number = number * 10u + static_cast<uint32_t>(text_[at_++] - '0');
      *value = static_cast<Cell>(number);
      return true;
    }
    if (at_ < text_.size() && IsWordStart(text_[at_])) {
      while (at_ < text_.size() && IsWordByte(text_[at_]))
        ++at_;
      const std::string_view name = text_.substr(start, at_ - start);
      const DebugMap::Label* label = map_.FindLabel(name);
      if (label == nullptr) return Fail("no label is named '" + std::string(name) + "'");
      // A label stands for the content of the cell after its own, the same cell that WatchAt
      // watches. The sum is made in 64 bits so that it cannot overflow before the check.
      const int64_t cell = int64_t{label->cell} + 1;
      if (!machine.Contains(cell)) return Fail("label '" + std::string(name) + "' has no cell");
      *value = machine.cells[cell];
      return true;
    }
    return false;
  }
  bool Fail(std::string error) {
    // The first message wins, because the innermost failure is the one closest to the mistake.
    if (error_.empty()) error_ = std::move(error);
    return false;
  }

  const DebugMap& map_;
  std::string_view text_;
  size_t at_ = 0;
  std::string error_;
};

// Reads a whole decimal number, with an optional sign.
bool ReadInteger(std::string_view text, int64_t* value) {
  // std::from_chars accepts a minus but no plus, so the plus is taken off here.
  if (text.starts_with('+')) text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  // Digits followed by other text do not count as a number; "12a" fails because end stops at the
  // a.
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

const CompileResult& DebugSession::Load(CompileRequest request) {
  request.debugMap = true;
  // Breakpoints hold cells and lines of the old program, and map_ points into the result that is
  // about to be replaced. Both go first, so a failed compile leaves the session without a program.
  breakpoints_.clear();
  map_ = nullptr;
  result_ = Compile(request);
  if (!result_.succeeded || result_.debugMap == nullptr) return result_;
  map_ = result_.debugMap.get();
  // The whole store as compiled, taken before any step runs; Restart copies it back.
  initial_.assign(machine.cells, machine.cells + machine.capacity);
  // At the start each program cell is its own origin.
  std::vector<int32_t> origins(static_cast<size_t>(result_.cellCount));
  std::iota(origins.begin(), origins.end(), 0);
  timeline_.Start(origins);
  return result_;
}

// Breakpoints stay, since the program and its map are unchanged.
void DebugSession::Restart() {
  if (map_ == nullptr) return;
  std::copy(initial_.begin(), initial_.end(), machine.cells);
  std::vector<int32_t> origins(static_cast<size_t>(result_.cellCount));
  std::iota(origins.begin(), origins.end(), 0);
  // The same program again: its input is what the earlier run read, then
  // the rest.
  timeline_.Start(origins, true);
}

int32_t DebugSession::ip() const {
  return machine.ip;
}

// The present position is answered from the machine, since the step from there may not have been
// made yet. Earlier and later recorded positions come from the timeline without moving it;
// anything else gives -1.
int32_t DebugSession::OriginAt(int64_t s) const {
  if (s == timeline_.step()) return timeline_.OriginOf(machine.ip);
  if (s < timeline_.furthest()) return timeline_.OriginBefore(s);
  return -1;
}

int32_t DebugSession::StatementOf(int32_t origin) const {
  return origin < 0 || map_ == nullptr ? -1 : map_->StatementAt(origin);
}

// Numbers what a user sees as one thing to step over: a plain statement, or the outermost macro
// use around it. With 10 statements, a statement in use 3 whose parent is use 1 (which has none)
// gives 10 + 1 = 11, while plain statement 4 gives 4. The offset keeps the two kinds from meeting.
int32_t DebugSession::UnitOf(int32_t statement) const {
  if (statement < 0) return -1;
  int32_t expansion = map_->statements[static_cast<size_t>(statement)].expansion;
  if (expansion < 0) return statement;
  while (map_->expansions[static_cast<size_t>(expansion)].parent >= 0)
    expansion = map_->expansions[static_cast<size_t>(expansion)].parent;
  // Units of uses follow the statements' indexes.
  return static_cast<int32_t>(map_->statements.size()) + expansion;
}

// Compares origins, not ip, so a statement that was copied elsewhere still starts at its copied
// first cell.
bool DebugSession::AtStatementStart(int32_t origin) const {
  const int32_t statement = StatementOf(origin);
  return statement >= 0 && map_->statements[static_cast<size_t>(statement)].firstCell == origin;
}

int32_t DebugSession::CurrentStatement() const {
  return StatementOf(OriginAt(timeline_.step()));
}

// The statement that the last step belonged to, or -1 at position 0, where no step has been made.
int32_t DebugSession::PreviousStatement() const {
  const int64_t s = timeline_.step();
  return s == 0 ? -1 : StatementOf(OriginAt(s - 1));
}

int32_t DebugSession::BreakpointAt(int64_t s) const {
  // A cell breakpoint means the place in the store, whatever code is there now; a line breakpoint
  // means the code, wherever it was copied.
  const int32_t ipThen = s == timeline_.step() ? machine.ip : timeline_.IpBefore(s);
  const int32_t origin = OriginAt(s);
  for (const Breakpoint& breakpoint : breakpoints_) {
    switch (breakpoint.kind) {
      case BreakKind::kCell:
        if (ipThen == breakpoint.cell) return breakpoint.id;
        break;
      case BreakKind::kLine:
        if (origin >= 0 && std::find(breakpoint.cells.begin(), breakpoint.cells.end(), origin) !=
                               breakpoint.cells.end())
          return breakpoint.id;
        break;
      // A watch depends on a change between two positions, so Forward and ReverseContinue test it
      // themselves.
      case BreakKind::kWatch:
        break;
    }
  }
  return -1;
}

// False again once the user steps back from the end, because the position is then behind the
// furthest one.
bool DebugSession::ended() const {
  return timeline_.step() == timeline_.furthest() && timeline_.end() != Timeline::Outcome::kStepped;
}

int DebugSession::ExitStatus() const {
  return timeline_.end() == Timeline::Outcome::kFailed ? 2 : 0;
}

// The loop behind all forward moves. Each pass makes one step first and only then looks for a
// reason to stop, so a run that starts on a breakpoint gets off it. A watch is tested before a
// breakpoint and a breakpoint before the mode, so a single step that lands on a breakpoint reports
// the breakpoint.
DebugSession::Stop DebugSession::Forward(Mode mode) {
  Stop stop;
  if (map_ == nullptr) {
    stop.reason = Reason::kExited;
    return stop;
  }
  const int32_t startStatement = CurrentStatement();
  const int32_t startUnit = UnitOf(startStatement);
  // The innermost use of the start statement, for StepOut.
  const int32_t startExpansion =
      startStatement >= 0 ? map_->statements[static_cast<size_t>(startStatement)].expansion : -1;
  // Runs parallel to breakpoints_, with 0 as filler for the other kinds, so that index i means the
  // same in both.
  std::vector<Cell> watched;
  for (const Breakpoint& breakpoint : breakpoints_)
    watched.push_back(breakpoint.kind == BreakKind::kWatch ? machine.cells[breakpoint.cell] : 0);

  for (int64_t moved = 0;; ++moved) {
    // Polled once in kPollSteps passes to keep the loop fast, and before the interrupt test, so
    // that a request made during the poll takes effect at once.
    if (poll != nullptr && moved % kPollSteps == kPollSteps - 1) poll(pollContext);
    if (interrupt || machine.interruptRequested) {
      interrupt = 0;
      stop.reason = Reason::kPaused;
      return stop;
    }
    switch (timeline_.Forward()) {
      case Timeline::Outcome::kStepped:
        break;
      case Timeline::Outcome::kAtRest:
        stop.reason = Reason::kExited;
        return stop;
      case Timeline::Outcome::kFailed:
        stop.reason = Reason::kFailed;
        return stop;
    }
    for (size_t i = 0; i < breakpoints_.size(); ++i) {
      const Breakpoint& breakpoint = breakpoints_[i];
      if (breakpoint.kind != BreakKind::kWatch) continue;
      const Cell now = machine.cells[breakpoint.cell];
      // Compared with the value at the start of the run. As the run stops at the first difference,
      // that is also the value before this step.
      if (now != watched[i]) {
        stop.reason = Reason::kWatch;
        stop.id = breakpoint.id;
        stop.before = watched[i];
        stop.after = now;
        return stop;
      }
    }
    const int64_t s = timeline_.step();
    if (const int32_t id = BreakpointAt(s); id >= 0) {
      stop.reason = Reason::kBreakpoint;
      stop.id = id;
      return stop;
    }
    const int32_t origin = OriginAt(s);
    switch (mode) {
      case Mode::kContinue:
        break;
      case Mode::kStepInstruction:
        return stop;
      case Mode::kStepIn:
        if (AtStatementStart(origin)) return stop;
        break;
      case Mode::kNext:
        // The unit must differ from the one the run started in, so a macro use is passed as a
        // whole, and a statement that jumps to itself runs until it is left.
        if (AtStatementStart(origin) && UnitOf(StatementOf(origin)) != startUnit) return stop;
        break;
      case Mode::kStepOut: {
        if (!AtStatementStart(origin)) break;
        // Started outside any macro use, there is nothing to leave, so the next statement will do.
        if (startExpansion < 0) return stop;
        // Out once the statement lies in no use within the start's use.
        int32_t expansion = map_->statements[static_cast<size_t>(StatementOf(origin))].expansion;
        // Started in use 3 with parent 1: a statement in use 5, whose parent is 3, climbs to 3 and
        // the run goes on. A statement in use 1 climbs to -1 without meeting 3, and the run stops.
        while (expansion >= 0 && expansion != startExpansion)
          expansion = map_->expansions[static_cast<size_t>(expansion)].parent;
        if (expansion != startExpansion) return stop;
        break;
      }
    }
  }
}

DebugSession::Stop DebugSession::Continue() {
  return Forward(Mode::kContinue);
}
DebugSession::Stop DebugSession::Next() {
  return Forward(Mode::kNext);
}
DebugSession::Stop DebugSession::StepIn() {
  return Forward(Mode::kStepIn);
}
DebugSession::Stop DebugSession::StepInstruction() {
  return Forward(Mode::kStepInstruction);
}
DebugSession::Stop DebugSession::StepOut() {
  return Forward(Mode::kStepOut);
}

bool DebugSession::GoTo(int64_t target) {
  return map_ != nullptr && timeline_.GoTo(target);
}

DebugSession::Stop DebugSession::ReverseStepInstruction() {
  Stop stop;
  const int64_t s = timeline_.step();
  if (s == 0 || !timeline_.GoTo(s - 1)) stop.reason = Reason::kEntry;
  return stop;
}

DebugSession::Stop DebugSession::ReverseStepIn() {
  Stop stop;
  // Looks through the recorded origins first and moves the timeline only once, when the target is
  // known. Position 0 ends the search even when no statement starts there.
  for (int64_t s = timeline_.step() - 1; s >= 0; --s) {
    if (s == 0 || AtStatementStart(OriginAt(s))) {
      timeline_.GoTo(s);
      if (s == 0) stop.reason = Reason::kEntry;
      return stop;
    }
  }
  stop.reason = Reason::kEntry;
  return stop;
}

DebugSession::Stop DebugSession::ReverseNext() {
  Stop stop;
  const int64_t now = timeline_.step();
  if (now == 0) {
    stop.reason = Reason::kEntry;
    return stop;
  }
  // Back to where the unit that ran last before now began.
  const int32_t unit = UnitOf(StatementOf(OriginAt(now - 1)));
  // If steps 5, 6 and 7 ran in one unit and step 4 in another, then from position 8 s goes 7, 6, 5
  // and stays at 5.
  int64_t s = now - 1;
  while (s > 0 && UnitOf(StatementOf(OriginAt(s - 1))) == unit)
    --s;
  // A unit begins at a statement's first cell; within a unit that runs
  // again (a loop pass), the latest such start.
  timeline_.GoTo(s);
  if (s == 0) stop.reason = Reason::kEntry;
  return stop;
}

// Searches from the position before the present one, so repeating the command from a stop moves
// on. At each position breakpoints come first, then watched cells changed by the step that led
// there.
DebugSession::Stop DebugSession::ReverseContinue() {
  Stop stop;
  const int64_t now = timeline_.step();
  std::vector<size_t> watches;
  for (size_t i = 0; i < breakpoints_.size(); ++i) {
    if (breakpoints_[i].kind == BreakKind::kWatch) watches.push_back(i);
  }
  for (int64_t s = now - 1; s >= 0; --s) {
    if (s > 0) {
      if (const int32_t id = BreakpointAt(s); id >= 0) {
        timeline_.GoTo(s);
        stop.reason = Reason::kBreakpoint;
        stop.id = id;
        return stop;
      }
    }
    // A change made by step s - 1 shows at position s.
    if (s == 0) break;
    int32_t first = 0;
    int32_t count = 0;
    // Asking which cells the step wrote spares moving the timeline for steps that cannot have
    // touched a watched cell.
    timeline_.WrittenBy(s - 1, &first, &count);
    for (const size_t i : watches) {
      const int32_t cell = breakpoints_[i].cell;
      if (count == 0 || cell < first || cell >= int64_t{first} + count) continue;
      // The values on both sides of the step are read from the machine itself. The later position
      // is visited last, so a stop leaves the machine just after the change, as Forward does.
      timeline_.GoTo(s - 1);
      const Cell before = machine.cells[cell];
      timeline_.GoTo(s);
      const Cell after = machine.cells[cell];
      // Writing the same value again is no change and does not stop.
      if (before != after) {
        stop.reason = Reason::kWatch;
        stop.id = breakpoints_[i].id;
        stop.before = before;
        stop.after = after;
        return stop;
      }
    }
  }
  timeline_.GoTo(0);
  stop.reason = Reason::kEntry;
  return stop;
}

// Ids go on counting when breakpoints are deleted or another program is loaded, so an old id does
// not come to mean a new breakpoint.
int32_t DebugSession::Add(Breakpoint breakpoint) {
  breakpoint.id = nextId_++;
  breakpoints_.push_back(std::move(breakpoint));
  return breakpoints_.back().id;
}

int32_t DebugSession::BreakAtLine(int32_t file, int32_t line, std::string written,
                                  std::string* error) {
  if (map_ == nullptr || file < 0 || static_cast<size_t>(file) >= map_->files.size()) {
    *error = "no such file in the program";
    return -1;
  }
  // The statements on the line, or on the next line that has any.
  int32_t last = 0;
  // The last line of this file that has a statement bounds the search below.
  for (const DebugMap::Statement& statement : map_->statements) {
    if (statement.file == file) last = std::max(last, statement.line);
  }
  for (int32_t at = line; at <= last; ++at) {
    const std::span<const int32_t> on = map_->StatementsOn(file, at);
    if (on.empty()) continue;
    Breakpoint breakpoint;
    breakpoint.kind = BreakKind::kLine;
    breakpoint.file = file;
    // The line where statements were found, which can lie after the one asked for.
    breakpoint.line = at;
    breakpoint.written = std::move(written);
    // A macro use is one stop, at its first statement.
    std::vector<int32_t> units;
    for (const int32_t statement : on) {
      const DebugMap::Statement& s = map_->statements[static_cast<size_t>(statement)];
      const int32_t unit = UnitOf(statement);
      // Statements without cells can never be reached by ip. Of several statements from one macro
      // use only the first adds a cell, so a use that expands to three statements stops once per
      // pass.
      if (s.cellCount == 0 || std::find(units.begin(), units.end(), unit) != units.end()) continue;
      units.push_back(unit);
      breakpoint.cells.push_back(s.firstCell);
    }
    if (breakpoint.cells.empty()) continue;
    return Add(std::move(breakpoint));
  }
  *error = "no statement at or after line " + std::to_string(line);
  return -1;
}

int32_t DebugSession::BreakAtCell(int32_t cell, std::string written, std::string* error) {
  if (!machine.Contains(cell)) {
    *error = "cell " + std::to_string(cell) + " is outside the store";
    return -1;
  }
  Breakpoint breakpoint;
  breakpoint.kind = BreakKind::kCell;
  breakpoint.cell = cell;
  breakpoint.written = std::move(written);
  return Add(std::move(breakpoint));
}

int32_t DebugSession::Watch(int32_t cell, std::string written, std::string* error) {
  // Checked once here, because Forward and ReverseContinue index the store with this cell
  // unchecked.
  if (!machine.Contains(cell)) {
    *error = "cell " + std::to_string(cell) + " is outside the store";
    return -1;
  }
  Breakpoint breakpoint;
  breakpoint.kind = BreakKind::kWatch;
  breakpoint.cell = cell;
  breakpoint.written = std::move(written);
  return Add(std::move(breakpoint));
}

// Tries the forms in turn: "*cell", "path:line", a bare line, then a label. A text that starts
// with '*' is settled by the first form and never tried as another.
int32_t DebugSession::BreakAt(std::string_view written, std::string* error) {
  if (map_ == nullptr) {
    *error = "no program is loaded";
    return -1;
  }
  const std::string named(written);
  int64_t number = 0;
  if (written.starts_with('*')) {
    if (!ReadInteger(written.substr(1), &number) || number < INT32_MIN || number > INT32_MAX) {
      *error = "'" + named + "' is not a cell";
      return -1;
    }
    return BreakAtCell(static_cast<int32_t>(number), named, error);
  }
  // The last colon is taken, so a path may contain colons itself. If no positive number follows
  // it, the text goes on to the later forms.
  const size_t colon = written.rfind(':');
  if (colon != std::string_view::npos && ReadInteger(written.substr(colon + 1), &number) &&
      number > 0 && number <= INT32_MAX) {
    const std::string path(written.substr(0, colon));
    int32_t file = map_->FileIndex(path);
    if (file < 0) {
      // A file named by its last components.
      for (size_t i = 0; i < map_->files.size(); ++i) {
        const std::string& known = map_->files[i].path;
        // The character before the match must be '/', so "b.txt" finds "a/b.txt" but not "ab.txt".
        // When several files match, the last one in the list is taken.
        if (known.size() > path.size() && known.ends_with(path) &&
            known[known.size() - path.size() - 1] == '/')
          file = static_cast<int32_t>(i);
      }
    }
    if (file < 0) {
      *error = "no file '" + path + "' in the program";
      return -1;
    }
    return BreakAtLine(file, static_cast<int32_t>(number), named, error);
  }
  // A bare line is a line of the program's own file.
  if (ReadInteger(written, &number) && number > 0 && number <= INT32_MAX)
    return BreakAtLine(0, static_cast<int32_t>(number), named, error);
  // Stops at the label's own cell only, not at other statements on its line.
  if (const DebugMap::Label* label = map_->FindLabel(written); label != nullptr) {
    Breakpoint breakpoint;
    breakpoint.kind = BreakKind::kLine;
    breakpoint.file = label->file;
    breakpoint.line = label->line;
    breakpoint.cells.push_back(label->cell);
    breakpoint.written = named;
    return Add(std::move(breakpoint));
  }
  *error = "no line, label or cell '" + named + "'";
  return -1;
}

int32_t DebugSession::WatchAt(std::string_view written, std::string* error) {
  int64_t number = 0;
  // A bare number is a cell here, whereas BreakAt takes it for a line. It needs no loaded program.
  if (ReadInteger(written, &number) && number >= INT32_MIN && number <= INT32_MAX)
    return Watch(static_cast<int32_t>(number), std::string(written), error);
  if (map_ != nullptr) {
    if (const DebugMap::Label* label = map_->FindLabel(written); label != nullptr)
      return Watch(label->cell + 1, std::string(written), error);
  }
  *error = "no label or cell '" + std::string(written) + "'";
  return -1;
}

bool DebugSession::Delete(int32_t id) {
  const auto erased = std::erase_if(
      breakpoints_, [id](const Breakpoint& breakpoint) { return breakpoint.id == id; });
  return erased > 0;
}

void DebugSession::DeleteAll() {
  breakpoints_.clear();
}

bool DebugSession::Evaluate(std::string_view expression, Cell* value, std::string* error) const {
  if (map_ == nullptr) {
    *error = "no program is loaded";
    return false;
  }
  return ExpressionReader(*map_, expression).Read(value, error);
}

// Builds the stack from the inside out: the statement, the macro uses around it, then the
// includes. It is empty when the present position belongs to no statement.
std::vector<DebugSession::Frame> DebugSession::Frames() const {
  std::vector<Frame> frames;
  const int32_t index = CurrentStatement();
  if (index < 0) return frames;
  const DebugMap::Statement& statement = map_->statements[static_cast<size_t>(index)];
  frames.push_back(Frame{Frame::Kind::kStatement, statement.text, statement.file, statement.line,
                         statement.column});
  for (int32_t e = statement.expansion; e >= 0;) {
    const DebugMap::Expansion& use = map_->expansions[static_cast<size_t>(e)];
    frames.push_back(Frame{Frame::Kind::kMacroUse, use.text, use.file, use.line, use.column});
    e = use.parent;
  }
  // Starts from the file of the outermost frame so far. For a macro use that is where the use is
  // written, which can differ from the file of the statement inside it.
  for (int32_t file = frames.back().file;
       file >= 0 && static_cast<size_t>(file) < map_->files.size();) {
    const SourceMap::File& included = map_->files[static_cast<size_t>(file)];
    // A file without a parent was not included by another, so the chain ends here.
    if (included.parent < 0) break;
    frames.push_back(Frame{Frame::Kind::kInclude,
                           map_->files[static_cast<size_t>(included.parent)].path, included.parent,
                           included.parentLine, 1});
    file = included.parent;
  }
  return frames;
}
