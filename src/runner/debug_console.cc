/*
 * Turns typed lines into calls on a debug session and prints where the program stands afterwards.
 * The loop at the end loads the program and hands each line to one console, which splits it into a
 * command and an argument and then either moves the session or answers a question about it. Moves
 * share one path: run, print the program output not yet shown, report the stop. The session holds
 * the position and the breakpoints, while the console keeps only the state of the dialogue: bytes
 * shown, the move to repeat, displays and source lines read. Cell values come through the
 * session's evaluator or straight from the global machine.
 */
#include "runner/debug_console.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/session.h"
#include "machine/cell_machine.h"

namespace {

// Kept by hand beside the dispatch in Execute, so a new command needs a change in both. Some
// accepted short forms, such as "fin", "d" and "h", are not listed here.
constexpr const char kHelp[] =
    "Moving (N: how many times, 1 by default; an empty line repeats the last move):\n"
    "  run, r                  start again from cell 0 with the store as compiled\n"
    "  continue, c             run to a breakpoint, a watched change or the end\n"
    "  next, n [N]             to the next statement written in the source (a macro use is one)\n"
    "  step, s [N]             to the next statement of the expanded program\n"
    "  stepi, si [N]           one instruction\n"
    "  finish                  out of the current macro use\n"
    "  reverse-next, rn [N]    reverse-step, rs [N]    reverse-stepi, rsi [N]\n"
    "  reverse-continue, rc    back to the latest breakpoint or change, else the start\n"
    "Stopping:\n"
    "  break, b FILE:LINE | LINE | LABEL | *CELL\n"
    "  watch CELL | LABEL      stop after an instruction changes the cell\n"
    "  delete [N]              delete breakpoint N, or all\n"
    "  info breakpoints        list them\n"
    "Looking:\n"
    "  print, p EXPR           labels stand for their cells' values, [E] for cell E\n"
    "  x/N EXPR                N cells from cell EXPR\n"
    "  display EXPR            print EXPR at every stop; undisplay [N]\n"
    "  info ip                 the instruction pointer and the step\n"
    "  list, l [LINE]          the source around the current line\n"
    "  where, bt               the statement, its macro uses and include lines\n"
    "  help, quit, q\n";

// The result is a view into the caller's characters, so it lives no longer than they do. A
// carriage return is dropped only at the end, for input with CRLF line ends: "\t b 3 \r" gives "b
// 3".
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Borrows the session and the stream: both must outlive the console, and it closes neither. State
// that must last from one command to the next is copied into its members, because the line passed
// to Execute is only a view of the caller's buffer.
class Console {
 public:
  Console(DebugSession& session, FILE* out) : session_(session), out_(out) {}

  // Carries out one command line; false for quit.
  bool Execute(std::string_view line);

 private:
  using Stop = DebugSession::Stop;
  using Reason = DebugSession::Reason;

  void Move(Stop (DebugSession::*move)(), int64_t times);
  void Report(const Stop& stop);
  void ShowLocation();
  void PrintNewOutput();
  void Break(std::string_view written);
  void Watch(std::string_view written);
  void Delete(std::string_view argument);
  void Info(std::string_view what);
  void Print(std::string_view expression);
  void Examine(std::string_view format, std::string_view expression);
  void List(std::string_view argument);
  void Where();
  const std::vector<std::string>& Lines(int32_t file);
  std::string SourceLine(int32_t file, int32_t line);
  std::string FileName(int32_t file) const;

  DebugSession& session_;
  FILE* out_;
  // Program bytes shown so far: going back shows none again.
  size_t shown_ = 0;
  // True while the last program byte printed was not a newline. Report then ends that line before
  // writing its own text and clears the flag, so it is false again between commands.
  bool lineOpen_ = false;
  // The whole text of the last valid move with its count, such as "next 3". Empty after a command
  // that is not a move, and then an empty line does nothing.
  std::string lastMove_;
  // Expression texts, evaluated anew at each stop. Their numbers are just positions counted from
  // 1, so removing number 2 of three turns number 3 into number 2.
  std::vector<std::string> displays_;
  // Source text by file index, read on first use and kept for the whole dialogue: a file edited
  // meanwhile still shows its old lines.
  std::map<int32_t, std::vector<std::string>> lines_;
};

// Reads a positive count, with empty text meaning 1. "3" gives 3, while "0", "-2" and "3x" fail. A
// failure may still have written to `count` ("3x" leaves 3 there), so callers must test the result
// first. Where an empty argument means something else, such as "all", the caller has to handle it
// before calling.
bool ReadCount(std::string_view text, int64_t* count) {
  text = Trim(text);
  if (text.empty()) {
    *count = 1;
    return true;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *count);
  return error == std::errc() && end == text.data() + text.size() && *count > 0;
}

bool Console::Execute(std::string_view line) {
  line = Trim(line);
  if (line.empty()) {
    if (lastMove_.empty()) return true;
    // From here `line`, and the command and argument cut from it, may be views into lastMove_
    // itself, which limits when that string may change.
    line = lastMove_;
  }
  // The slash ends the command word too, so that "x/4 10" splits into "x" and "/4 10", with the
  // slash left in the argument.
  const size_t space = line.find_first_of(" \t/");
  std::string_view command = line.substr(0, space);
  std::string_view argument = space == std::string_view::npos ? "" : line.substr(space);
  if (!argument.empty() && argument.front() != '/') argument = Trim(argument);

  struct MoveCommand {
    const char* name;
    const char* shortName;
    Stop (DebugSession::*move)();
  };
  // Moves that an empty line can repeat. "run" is handled apart, since it must restart the session
  // first and is not repeated.
  static constexpr MoveCommand kMoves[] = {
      {"continue", "c", &DebugSession::Continue},
      {"next", "n", &DebugSession::Next},
      {"step", "s", &DebugSession::StepIn},
      {"stepi", "si", &DebugSession::StepInstruction},
      {"finish", "fin", &DebugSession::StepOut},
      {"reverse-continue", "rc", &DebugSession::ReverseContinue},
      {"reverse-next", "rn", &DebugSession::ReverseNext},
      {"reverse-step", "rs", &DebugSession::ReverseStepIn},
      {"reverse-stepi", "rsi", &DebugSession::ReverseStepInstruction},
  };
  for (const MoveCommand& move : kMoves) {
    if (command != move.name && command != move.shortName) continue;
    int64_t times = 1;
    // A bad count returns before lastMove_ is touched, so after "next x" an empty line still
    // repeats the earlier move.
    if (!ReadCount(argument, &times)) {
      std::fprintf(out_, "'%.*s' is not a count\n", static_cast<int>(argument.size()),
                   argument.data());
      return true;
    }
    // The temporary copy matters on a repeat, when `line` views the very string being assigned.
    // After this, `line` and `argument` may point to released memory, which is why the count was
    // read earlier and only `move` and `times` are used below.
    lastMove_ = std::string(line);
    Move(move.move, times);
    return true;
  }
  // A repeated line does not get this far, since lastMove_ holds only lines that matched a move
  // and had a valid count. Clearing it therefore leaves `command` and `argument` intact for the
  // tests below.
  lastMove_.clear();
  if (command == "quit" || command == "q") return false;
  if (command == "run" || command == "r") {
    session_.Restart();
    // A new run shows its output anew.
    shown_ = 0;
    std::fputs("Starting the program from cell 0.\n", out_);
    Move(&DebugSession::Continue, 1);
  } else if (command == "break" || command == "b") {
    Break(argument);
  } else if (command == "watch") {
    Watch(argument);
  } else if (command == "delete" || command == "d") {
    Delete(argument);
  } else if (command == "info" || command == "i") {
    Info(argument);
  } else if (command == "print" || command == "p") {
    Print(argument);
  } else if (command == "x") {
    const size_t blank = argument.find_first_of(" \t");
    Examine(argument.substr(0, blank),
            blank == std::string_view::npos ? "" : Trim(argument.substr(blank)));
  } else if (command == "display") {
    if (argument.empty()) {
      for (size_t i = 0; i < displays_.size(); ++i)
        std::fprintf(out_, "%zu: %s\n", i + 1, displays_[i].c_str());
    } else {
      Cell value = 0;
      std::string error;
      // Evaluated once before it is stored, so an expression that fails now is refused instead of
      // printing an error at each later stop.
      if (!session_.Evaluate(argument, &value, &error)) {
        std::fprintf(out_, "%s\n", error.c_str());
      } else {
        displays_.emplace_back(argument);
        std::fprintf(out_, "%zu: %s = %d\n", displays_.size(), displays_.back().c_str(), value);
      }
    }
  } else if (command == "undisplay") {
    int64_t number = 0;
    // Tested before ReadCount, which would read the empty argument as 1 and remove only the first
    // display.
    if (argument.empty()) {
      displays_.clear();
    } else if (ReadCount(argument, &number) && static_cast<size_t>(number) <= displays_.size()) {
      displays_.erase(displays_.begin() + (number - 1));
    } else {
      std::fputs("no such display\n", out_);
    }
  } else if (command == "list" || command == "l") {
    List(argument);
  } else if (command == "where" || command == "bt" || command == "backtrace") {
    Where();
  } else if (command == "help" || command == "h") {
    std::fputs(kHelp, out_);
  } else {
    std::fprintf(out_, "unknown command '%.*s'; 'help' lists the commands\n",
                 static_cast<int>(command.size()), command.data());
  }
  return true;
}

// Repeats the move while it ends as a plain step, so "next 5" that meets a breakpoint on its
// second step ends there. Only the last stop is reported, after the output of the whole series.
// `times` must be at least 1, which ReadCount ensures, or `stop` would describe no move.
void Console::Move(Stop (DebugSession::*move)(), int64_t times) {
  Stop stop;
  for (int64_t i = 0; i < times; ++i) {
    stop = (session_.*move)();
    if (stop.reason != Reason::kStep) break;
  }
  PrintNewOutput();
  Report(stop);
}

// Takes the bytes from the output of the whole timeline, but only as far as the length of the
// output at the current position. With 10 bytes shown, going back to where 4 were written prints
// nothing, and going on to 12 prints just the last two.
void Console::PrintNewOutput() {
  const std::string& all = session_.timeline().AllOutput();
  const size_t upTo = session_.Output().size();
  if (upTo <= shown_) return;
  std::fwrite(all.data() + shown_, 1, upTo - shown_, out_);
  lineOpen_ = all[upTo - 1] != '\n';
  shown_ = upTo;
}

// Writes the reason for the stop, then the location and the displays. A normal end returns early
// without those two; a failed run still shows them, so the user sees where it failed.
void Console::Report(const Stop& stop) {
  if (lineOpen_) {
    std::fputc('\n', out_);
    lineOpen_ = false;
  }
  // Gives the text the user typed for a breakpoint or watchpoint, or an empty string when the id
  // is not in the list.
  const auto written = [&](int32_t id) {
    for (const DebugSession::Breakpoint& breakpoint : session_.breakpoints()) {
      if (breakpoint.id == id) return breakpoint.written;
    }
    return std::string();
  };
  const auto where = [&](int32_t id) {
    for (const DebugSession::Breakpoint& breakpoint : session_.breakpoints()) {
      if (breakpoint.id != id) continue;
      if (breakpoint.kind == DebugSession::BreakKind::kCell)
        return "cell " + std::to_string(breakpoint.cell);
      return FileName(breakpoint.file) + ":" + std::to_string(breakpoint.line);
    }
    return std::string();
  };
  switch (stop.reason) {
    case Reason::kStep:
      break;
    case Reason::kBreakpoint:
      std::fprintf(out_, "Breakpoint %d, %s\n", stop.id, where(stop.id).c_str());
      break;
    case Reason::kWatch: {
      std::fprintf(out_, "Watchpoint %d, %s: %d -> %d\n", stop.id, written(stop.id).c_str(),
                   stop.before, stop.after);
      // The statement that made the change, which the stop is just after.
      const int32_t changed = session_.PreviousStatement();
      // A negative index means that no statement is known for the change, and the line naming it
      // is left out.
      if (changed >= 0) {
        const DebugMap::Statement& by = session_.map().statements[static_cast<size_t>(changed)];
        std::fprintf(out_, "changed by %s at %s:%d\n", by.text.c_str(), FileName(by.file).c_str(),
                     by.line);
      }
      break;
    }
    case Reason::kEntry:
      std::fputs("At the start of the run.\n", out_);
      break;
    case Reason::kPaused:
      std::fputs("Stopped.\n", out_);
      break;
    case Reason::kExited:
      std::fprintf(out_, "The program ended after %lld steps: exit status 0.\n",
                   static_cast<long long>(session_.step()));
      return;
    case Reason::kFailed: {
      // Works on a copy whose trailing newlines are cut, since the format below adds its own and a
      // blank line would otherwise come between the two messages.
      std::string failure = session_.failure();
      while (!failure.empty() && failure.back() == '\n')
        failure.pop_back();
      std::fprintf(out_, "%s\nThe program failed after %lld steps: exit status 2.\n",
                   failure.c_str(), static_cast<long long>(session_.step()));
      break;
    }
  }
  ShowLocation();
  for (size_t i = 0; i < displays_.size(); ++i) {
    Cell value = 0;
    std::string error;
    if (session_.Evaluate(displays_[i], &value, &error)) {
      std::fprintf(out_, "%zu: %s = %d\n", i + 1, displays_[i].c_str(), value);
    } else {
      // An expression that fails at this stop keeps its place and number in the list, and may
      // succeed again at a later one.
      std::fprintf(out_, "%zu: %s: %s\n", i + 1, displays_[i].c_str(), error.c_str());
    }
  }
}

std::string Console::FileName(int32_t file) const {
  const DebugMap& map = session_.map();
  if (file < 0 || static_cast<size_t>(file) >= map.files.size()) return "?";
  return map.files[static_cast<size_t>(file)].path;
}

// The returned reference stays good while other files are added, because a std::map does not move
// its elements.
const std::vector<std::string>& Console::Lines(int32_t file) {
  auto found = lines_.find(file);
  if (found != lines_.end()) return found->second;
  // The entry is made before the file is opened, so a file that cannot be read is remembered as
  // having no lines and is not tried again.
  std::vector<std::string>& lines = lines_[file];
  std::ifstream in(FileName(file), std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // The file is read in binary mode, so the carriage return of a CRLF line end is still there
    // and would upset the terminal when printed.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Lines count from 1. Zero, a negative number or a line past the end gives an empty string, so
// ShowLocation can still print the number when the source is not readable.
std::string Console::SourceLine(int32_t file, int32_t line) {
  const std::vector<std::string>& lines = Lines(file);
  if (line <= 0 || static_cast<size_t>(line) > lines.size()) return {};
  return lines[static_cast<size_t>(line - 1)];
}

void Console::ShowLocation() {
  const int32_t index = session_.CurrentStatement();
  // Leaves the line open: what follows ends it either with the note that no statement is there or
  // with the file and line.
  std::fprintf(out_, "step %lld, ip %d", static_cast<long long>(session_.step()), session_.ip());
  if (index < 0) {
    std::fputs(": no statement of the program is there\n", out_);
    return;
  }
  const DebugMap::Statement& statement = session_.map().statements[static_cast<size_t>(index)];
  std::fprintf(out_, ", %s:%d\n", FileName(statement.file).c_str(), statement.line);
  std::fprintf(out_, "%5d | %s\n", statement.line,
               SourceLine(statement.file, statement.line).c_str());
  // Set when the statement came out of a macro use. The source line above then shows what the file
  // says, and this extra line shows the expanded statement. The use's own text stands in for the
  // name when it refers to no macro.
  if (statement.expansion >= 0) {
    const DebugMap::Expansion& use =
        session_.map().expansions[static_cast<size_t>(statement.expansion)];
    const std::string& macro =
        use.macro >= 0 ? session_.map().macros[static_cast<size_t>(use.macro)].name : use.text;
    std::fprintf(out_, "      | in %s: %s\n", macro.c_str(), statement.text.c_str());
  }
}

void Console::Break(std::string_view written) {
  if (written.empty()) {
    std::fputs("break needs FILE:LINE, LINE, LABEL or *CELL\n", out_);
    return;
  }
  std::string error;
  const int32_t id = session_.BreakAt(written, &error);
  if (id < 0) {
    std::fprintf(out_, "%s\n", error.c_str());
    return;
  }
  // Relies on BreakAt having put the new breakpoint last in the list. The place is printed from
  // that entry and not from the typed text, so the user sees what a label or bare line number was
  // resolved to.
  const DebugSession::Breakpoint& breakpoint = session_.breakpoints().back();
  if (breakpoint.kind == DebugSession::BreakKind::kCell) {
    std::fprintf(out_, "Breakpoint %d at cell %d\n", id, breakpoint.cell);
  } else {
    std::fprintf(out_, "Breakpoint %d at %s:%d\n", id, FileName(breakpoint.file).c_str(),
                 breakpoint.line);
  }
}

void Console::Watch(std::string_view written) {
  std::string error;
  const int32_t id = session_.WatchAt(written, &error);
  if (id < 0) {
    std::fprintf(out_, "%s\n", error.c_str());
    return;
  }
  const int32_t cell = session_.breakpoints().back().cell;
  // Shows the value the cell has now, as the starting point for the "before -> after" pairs that
  // Report prints on later changes.
  std::fprintf(out_, "Watchpoint %d: cell %d (now %d)\n", id, cell, machine.cells[cell]);
}

void Console::Delete(std::string_view argument) {
  // No argument means all, and has to be caught before ReadCount turns it into 1.
  if (argument.empty()) {
    session_.DeleteAll();
    return;
  }
  int64_t id = 0;
  // The tests run from left to right, and the range test must precede the cast: 4294967297 would
  // otherwise be cut down to 1 and delete the wrong breakpoint.
  if (!ReadCount(argument, &id) || id > INT32_MAX || !session_.Delete(static_cast<int32_t>(id)))
    std::fprintf(out_, "no breakpoint %.*s\n", static_cast<int>(argument.size()), argument.data());
}

void Console::Info(std::string_view what) {
  // Breakpoints and watchpoints share one list and one numbering, so these words all print the
  // same table.
  if (what == "breakpoints" || what == "b" || what == "break" || what == "watchpoints") {
    if (session_.breakpoints().empty()) {
      std::fputs("No breakpoints or watchpoints.\n", out_);
      return;
    }
    std::fputs("Num  Type        Where\n", out_);
    for (const DebugSession::Breakpoint& breakpoint : session_.breakpoints()) {
      switch (breakpoint.kind) {
        case DebugSession::BreakKind::kLine:
          std::fprintf(out_, "%-4d breakpoint  %s:%d (%s)\n", breakpoint.id,
                       FileName(breakpoint.file).c_str(), breakpoint.line,
                       breakpoint.written.c_str());
          break;
        case DebugSession::BreakKind::kCell:
          std::fprintf(out_, "%-4d breakpoint  cell %d\n", breakpoint.id, breakpoint.cell);
          break;
        case DebugSession::BreakKind::kWatch:
          std::fprintf(out_, "%-4d watchpoint  cell %d (%s)\n", breakpoint.id, breakpoint.cell,
                       breakpoint.written.c_str());
          break;
      }
    }
  } else if (what == "ip") {
    std::fprintf(out_, "ip %d, step %lld of %lld recorded\n", session_.ip(),
                 static_cast<long long>(session_.step()),
                 static_cast<long long>(session_.furthest()));
  } else {
    std::fputs("info breakpoints or info ip\n", out_);
  }
}

void Console::Print(std::string_view expression) {
  Cell value = 0;
  std::string error;
  if (!session_.Evaluate(expression, &value, &error)) {
    std::fprintf(out_, "%s\n", error.c_str());
    return;
  }
  // No newline yet, because a bare label adds its cells to the same line. For a label on cell 20
  // that is "(cell 21; the label is on cell 20)". An expression such as "label+1" is not a label
  // by itself and gets only its value.
  std::fprintf(out_, "%.*s = %d", static_cast<int>(expression.size()), expression.data(), value);
  // A bare label: where its value lives, and its own statement's cell.
  if (const DebugMap::Label* label = session_.map().FindLabel(expression); label != nullptr)
    std::fprintf(out_, " (cell %d; the label is on cell %d)", label->cell + 1, label->cell);
  std::fputc('\n', out_);
}

void Console::Examine(std::string_view format, std::string_view expression) {
  int64_t count = 1;
  // The slash is cut off before the count is read, so "/4" gives 4 and "/" alone gives 1.
  if (format.starts_with('/') && !ReadCount(format.substr(1), &count)) {
    std::fputs("x/N EXPR: N is a count\n", out_);
    return;
  }
  Cell from = 0;
  std::string error;
  // The empty test comes first, so the evaluator is not asked about nothing and the message below
  // can tell a missing expression from a faulty one.
  if (expression.empty() || !session_.Evaluate(expression, &from, &error)) {
    std::fprintf(out_, "%s\n", expression.empty() ? "x/N needs a cell" : error.c_str());
    return;
  }
  for (int64_t i = 0; i < count; ++i) {
    // Added in 64 bits, so that a start near the largest Cell value runs past the end of the store
    // instead of overflowing.
    const int64_t cell = int64_t{from} + i;
    // Starts a row at each eighth cell, counted from the first one asked for: "x/10 100" has rows
    // headed 100 and 108.
    if (i % 8 == 0)
      std::fprintf(out_, "%s%7lld:", i == 0 ? "" : "\n", static_cast<long long>(cell));
    // Must precede the read below. It also bounds the loop, as a count far larger than the store
    // ends at the first cell outside it.
    if (!machine.Contains(cell)) {
      std::fputs(" (outside the store)", out_);
      break;
    }
    std::fprintf(out_, " %d", machine.cells[cell]);
  }
  std::fputc('\n', out_);
}

// Without an argument it shows the lines around the current statement, or the start of file 0 when
// there is none. With one, it shows another place in the same file.
void Console::List(std::string_view argument) {
  int32_t file = 0;
  int32_t line = 1;
  const int32_t index = session_.CurrentStatement();
  if (index >= 0) {
    file = session_.map().statements[static_cast<size_t>(index)].file;
    line = session_.map().statements[static_cast<size_t>(index)].line;
  }
  // Taken before the argument replaces `line`, so the arrow marks where the program is and not the
  // line asked for: "list 20" while stopped on 18 shows 15 to 25 with the arrow at 18. Zero
  // matches no line, as they count from 1.
  const int32_t current = index >= 0 ? line : 0;
  int64_t asked = 0;
  if (!argument.empty()) {
    if (!ReadCount(argument, &asked) || asked > INT32_MAX) {
      std::fputs("list [LINE]\n", out_);
      return;
    }
    line = static_cast<int32_t>(asked);
  }
  const std::vector<std::string>& lines = Lines(file);
  const int32_t first = std::max(1, line - 5);
  const int32_t last = std::min(static_cast<int32_t>(lines.size()), line + 5);
  for (int32_t at = first; at <= last; ++at)
    std::fprintf(out_, "%s%4d | %s\n", at == current ? "=>" : "  ", at,
                 lines[static_cast<size_t>(at - 1)].c_str());
}

void Console::Where() {
  const std::vector<DebugSession::Frame> frames = session_.Frames();
  if (frames.empty()) {
    std::fputs("no statement of the program is at ip\n", out_);
    return;
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    const DebugSession::Frame& frame = frames[i];
    const char* kind = frame.kind == DebugSession::Frame::Kind::kStatement  ? "statement"
                       : frame.kind == DebugSession::Frame::Kind::kMacroUse ? "in the use"
                                                                            : "included from";
    // An include frame is shown by its place alone, while the others add their kind and text.
    if (frame.kind == DebugSession::Frame::Kind::kInclude) {
      std::fprintf(out_, "#%zu %s:%d  the include line\n", i, FileName(frame.file).c_str(),
                   frame.line);
    } else {
      std::fprintf(out_, "#%zu %s:%d  %s %s\n", i, FileName(frame.file).c_str(), frame.line, kind,
                   frame.text.c_str());
    }
  }
}

}  // namespace

int RunDebugConsole(const CompileRequest& request, LineReader& reader, FILE* out) {
  DebugSession session;
  if (!session.Load(request).succeeded) return 1;
  std::fprintf(out, "%s: %d cells. 'help' lists the commands.\n", request.path,
               session.result().cellCount);
  // Declared after the session, so it is destroyed first and its reference to the session stays
  // good throughout.
  Console console(session, out);
  char line[kCommandLineSize];
  for (;;) {
    // Pushes out the replies and program output before waiting for input, since a stream that is
    // not a terminal may hold them back in its buffer.
    std::fflush(out);
    if (!reader.ReadLine(kDebugPrompt, line)) break;
    if (!console.Execute(line)) break;
  }
  std::fflush(out);
  // Quitting while the program is stopped midway gives 0, as there is no ended run whose status
  // could be passed on.
  return session.ended() ? session.ExitStatus() : 0;
}
