/*
 * Runs one program under a debug session for the page and answers most calls with a JSON snapshot
 * of the state. The exported functions share a single PageDebugger: a call that moves the run or
 * changes breakpoints acts on its session, leaves a refusal in `error` and ends in State, which
 * writes `text` and clears `error`. The global `machine` changes hands between users, so loads,
 * moves and the store calls claim it with UseMachine before they work on its cells. A program must
 * be loaded before moves, breakpoints or watches have an effect. The store map is built apart from
 * the JSON, from the timeline and the first writes that ScanWrites collects.
 */
#include "playground/debug_interface.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/session.h"
#include "foundation/ascii.h"
#include "foundation/file_overlay.h"
#include "machine/cell_machine.h"
#include "playground/compile_result_json.h"
#include "playground/json_writer.h"
#include "playground/machine_owner.h"

namespace {

using Clock = std::chrono::steady_clock;

// The page's one debugging session, and what the page's views need beside
// it.
struct PageDebugger {
  DebugSession session;
  // The files the compile read and wrote, in memory: the intermediate file
  // is not left in the working directory.
  FileOverlay overlay;
  // The JSON last written by State. veldrin_debug_text hands out this very buffer.
  std::string text;
  // Why the current call was refused; State sends it once and then empties it.
  std::string error;
  // Whether the content of each statement is data (a CITE) or an
  // instruction, for the store map.
  std::vector<bool> statementIsData;
  // The step of the first write into each cell, found from the step log as
  // far as `scanned`; `nextUnwritten` leads from a cell to the first cell at
  // or after it that no step scanned wrote (a cell, once written, points
  // past itself), so that every cell is marked once however many steps
  // write it.
  std::vector<int64_t> firstWritten;
  // Has one entry more than there are cells: the last one keeps pointing to itself, so every
  // search ends there at the latest.
  std::vector<int32_t> nextUnwritten;
  // Steps below this one are already taken into `firstWritten`.
  int64_t scanned = 0;
  std::vector<uint8_t> storeMap;
  // The program's input, and the stream over it that INPUT reads.
  std::string input;
  FILE* inputStream = nullptr;
  // A move's time: the session's poll ends it once the clock passes this.
  Clock::time_point deadline;
  // True only while a move with a time limit runs; otherwise Poll ignores `deadline`.
  bool timed = false;
};

// One instance for the whole process, built at the first call that asks for it, so the session
// carries over from call to call.
PageDebugger& TheDebugger() {
  static PageDebugger debugger;
  return debugger;
}

// A path of the debug map as the page names its files: from the working
// directory, normalised.
std::string PagePath(std::string_view path) {
  std::string normal = FileOverlay::Normalised(path);
  std::string home = FileOverlay::Normalised(".");
  // The closing slash limits the match to whole directory names: with /work as home, /work/a
  // becomes a, but /workshop/a stays as it is.
  if (!home.ends_with('/')) home += '/';
  if (normal.starts_with(home)) normal.erase(0, home.size());
  return normal;
}

// Emptying the vectors is what makes the next ScanWrites rebuild them, since it compares the size
// of `firstWritten` with the capacity.
void ForgetWrites(PageDebugger& debugger) {
  debugger.scanned = 0;
  debugger.firstWritten.clear();
  debugger.nextUnwritten.clear();
}

// Takes the steps recorded since the last scan into `firstWritten`.
bool ScanWrites(PageDebugger& debugger) {
  const Timeline& timeline = debugger.session.timeline();
  const auto capacity = static_cast<size_t>(machine.capacity);
  // A timeline shorter than the part already scanned no longer matches the marks, so the scan
  // starts over.
  if (debugger.scanned > timeline.furthest()) ForgetWrites(debugger);
  if (debugger.firstWritten.size() != capacity) {
    try {
      // The maximum stands for "never written": it is below no present step, so the store map's
      // comparison fails for it.
      debugger.firstWritten.assign(capacity, std::numeric_limits<int64_t>::max());
      debugger.nextUnwritten.resize(capacity + 1);
    } catch (const std::bad_alloc&) {
      // When only the second allocation fails, the first vector already has its full size.
      // Clearing both keeps the next call from taking them for ready.
      ForgetWrites(debugger);
      return false;
    }
    for (size_t cell = 0; cell <= capacity; ++cell)
      debugger.nextUnwritten[cell] = static_cast<int32_t>(cell);
    debugger.scanned = 0;
  }
  std::vector<int32_t>& next = debugger.nextUnwritten;
  // The first unwritten cell at or after `cell`, shortening the path there.
  const auto find = [&next](int32_t cell) {
    int32_t root = cell;
    while (next[static_cast<size_t>(root)] != root)
      root = next[static_cast<size_t>(root)];
    // A second pass points every entry on the way straight at the root, so later searches over the
    // same stretch are short.
    while (next[static_cast<size_t>(cell)] != root) {
      const int32_t up = next[static_cast<size_t>(cell)];
      next[static_cast<size_t>(cell)] = root;
      cell = up;
    }
    return root;
  };
  const auto end = static_cast<int64_t>(capacity);
  // Goes to the furthest step rather than the present one, so moving back and forth within the run
  // needs no new scan. Steps are taken in ascending order, which makes the first mark of a cell
  // its earliest write.
  for (; debugger.scanned < timeline.furthest(); ++debugger.scanned) {
    int32_t first = 0;
    int32_t count = 0;
    timeline.WrittenBy(debugger.scanned, &first, &count);
    if (count <= 0 || first < 0) continue;
    // Added in 64 bits so that the sum cannot overflow, and cut at the store's end so that the
    // extra last entry is never marked.
    const int64_t stop = std::min(end, int64_t{first} + count);
    // Visits only the cells still unmarked. If step 0 wrote cells 3 to 5 and step 1 writes 4 to 6,
    // the search from 4 leads to 6, which alone is marked with 1; the next search gives 7, the
    // value of `stop`, and the loop ends.
    for (int32_t cell = find(first); cell < stop; cell = find(cell)) {
      debugger.firstWritten[static_cast<size_t>(cell)] = debugger.scanned;
      next[static_cast<size_t>(cell)] = cell + 1;
    }
  }
  return true;
}

// The last kind leaves by `break` instead of a default label, so a compiler can still warn about
// an enumerator left out while every path returns a name.
const char* KindName(DebugSession::BreakKind kind) {
  switch (kind) {
    case DebugSession::BreakKind::kLine:
      return "line";
    case DebugSession::BreakKind::kCell:
      return "cell";
    case DebugSession::BreakKind::kWatch:
      break;
  }
  return "watch";
}

const char* FrameKindName(DebugSession::Frame::Kind kind) {
  switch (kind) {
    case DebugSession::Frame::Kind::kStatement:
      return "statement";
    case DebugSession::Frame::Kind::kMacroUse:
      return "macro";
    case DebugSession::Frame::Kind::kInclude:
      break;
  }
  return "include";
}

// The session and the page number their reasons separately, so each is mapped by name rather than
// cast. kPaused takes the final return: an interrupted move is reported as a used-up time slice.
int32_t ReasonOf(DebugSession::Reason reason) {
  switch (reason) {
    case DebugSession::Reason::kStep:
      return kVeldrinStopStep;
    case DebugSession::Reason::kBreakpoint:
      return kVeldrinStopBreakpoint;
    case DebugSession::Reason::kWatch:
      return kVeldrinStopWatch;
    case DebugSession::Reason::kEntry:
      return kVeldrinStopEntry;
    case DebugSession::Reason::kExited:
      return kVeldrinStopExited;
    case DebugSession::Reason::kFailed:
      return kVeldrinStopFailed;
    case DebugSession::Reason::kPaused:
      break;
  }
  return kVeldrinStopSlice;
}

// Gives an empty path for an index outside the map's files, such as -1 for a place without a file.
std::string FilePath(const DebugSession& session, int32_t file) {
  const DebugMap& map = session.map();
  if (file < 0 || static_cast<size_t>(file) >= map.files.size()) return {};
  return PagePath(map.files[static_cast<size_t>(file)].path);
}

// Builds the snapshot in `text` from scratch. `stop` is null for calls that make no move; `reason`
// comes separately because kVeldrinStopNoProgram has no counterpart in the session. `compiled` is
// finished JSON and goes in as it stands. An allocation failure can leave `text` half written,
// which State deals with.
void WriteState(PageDebugger& debugger, const DebugSession::Stop* stop, int32_t reason,
                const std::string* compiled) {
  const DebugSession& session = debugger.session;
  std::string& json = debugger.text;
  json.clear();
  json += '{';
  JsonFlag("loaded", session.loaded(), &json);
  if (session.loaded()) {
    JsonMember("step", session.step(), &json);
    JsonMember("furthest", session.furthest(), &json);
    JsonFlag("ended", session.ended(), &json);
    JsonMember("exitStatus", session.ended() ? session.ExitStatus() : 0, &json);
    JsonMember("failure", session.ended() ? std::string_view(session.failure()) : "", &json);
    JsonMember("ip", session.ip(), &json);
    JsonMember("outputSize", static_cast<int64_t>(session.Output().size()), &json);
    // Step N is the state after N instructions, so the latest write is entry N - 1 of the log: at
    // step 5, entry 4. At step 0 nothing has run yet.
    if (session.step() > 0) {
      int32_t first = 0;
      int32_t count = 0;
      session.timeline().WrittenBy(session.step() - 1, &first, &count);
      JsonField("written", &json);
      json += '[';
      JsonNumber(first, &json);
      JsonNext(&json);
      JsonNumber(count, &json);
      json += ']';
    } else {
      JsonNull("written", &json);
    }
    JsonField("frames", &json);
    json += '[';
    // The macro uses among the frames come innermost first, as the chain of
    // the current statement's expansions does: each gets its macro's
    // definition.
    const DebugMap& map = session.map();
    const int32_t current = session.CurrentStatement();
    int32_t use = current < 0 ? -1 : map.statements[static_cast<size_t>(current)].expansion;
    for (const DebugSession::Frame& frame : session.Frames()) {
      JsonNext(&json);
      json += '{';
      JsonMember("kind", FrameKindName(frame.kind), &json);
      JsonMember("path", FilePath(session, frame.file), &json);
      JsonMember("line", frame.line, &json);
      JsonMember("column", frame.column, &json);
      JsonMember("text", frame.text, &json);
      if (frame.kind == DebugSession::Frame::Kind::kMacroUse && use >= 0) {
        const DebugMap::Expansion& expansion = map.expansions[static_cast<size_t>(use)];
        if (expansion.macro >= 0) {
          const DebugMap::Macro& macro = map.macros[static_cast<size_t>(expansion.macro)];
          JsonField("definition", &json);
          json += '{';
          JsonMember("name", macro.name, &json);
          JsonMember("path", FilePath(session, macro.file), &json);
          JsonMember("line", macro.line, &json);
          json += '}';
        }
        // Goes one level out even when the expansion names no macro, to keep pace with the next
        // macro frame.
        use = expansion.parent;
      }
      json += '}';
    }
    json += ']';
    JsonField("breakpoints", &json);
    json += '[';
    for (const DebugSession::Breakpoint& breakpoint : session.breakpoints()) {
      JsonNext(&json);
      json += '{';
      JsonMember("id", breakpoint.id, &json);
      JsonMember("kind", KindName(breakpoint.kind), &json);
      JsonMember("path", FilePath(session, breakpoint.file), &json);
      JsonMember("line", breakpoint.line, &json);
      JsonMember("cell", breakpoint.cell, &json);
      JsonMember("written", breakpoint.written, &json);
      if (breakpoint.kind == DebugSession::BreakKind::kWatch && machine.Contains(breakpoint.cell))
        JsonMember("value", machine.cells[breakpoint.cell], &json);
      json += '}';
    }
    json += ']';
  }
  if (stop != nullptr) {
    JsonField("stop", &json);
    json += '{';
    JsonMember("reason", reason, &json);
    JsonMember("id", stop->id, &json);
    JsonMember("before", stop->before, &json);
    JsonMember("after", stop->after, &json);
    json += '}';
  } else {
    JsonNull("stop", &json);
  }
  if (debugger.error.empty()) {
    JsonNull("error", &json);
  } else {
    JsonMember("error", debugger.error, &json);
  }
  JsonField("compile", &json);
  json += compiled != nullptr ? *compiled : std::string("null");
  json += '}';
}

// The state, or as much as memory allows.
void State(PageDebugger& debugger, const DebugSession::Stop* stop = nullptr, int32_t reason = 0,
           const std::string* compiled = nullptr) {
  try {
    WriteState(debugger, stop, reason, compiled);
  } catch (const std::bad_alloc&) {
    // Replaces the half-built text with a short object that is still valid JSON.
    debugger.text = "{\"loaded\":false,\"error\":\"out of memory\"}";
  }
  // Cleared after either outcome, so that the next call does not repeat this one's error.
  debugger.error.clear();
}

// Ends a long move once its time has passed.
void Poll(void* context) {
  auto& debugger = *static_cast<PageDebugger*>(context);
  // Only raises a flag: the session ends the move when it next looks, so a move can run slightly
  // past its time.
  if (debugger.timed && Clock::now() >= debugger.deadline) debugger.session.interrupt = 1;
}

// The session's move for each VeldrinMove before kVeldrinRestart, in their
// order.
constexpr DebugSession::Stop (DebugSession::*kMoves[])() = {
    &DebugSession::Continue,
    &DebugSession::Next,
    &DebugSession::StepIn,
    &DebugSession::StepInstruction,
    &DebugSession::StepOut,
    &DebugSession::ReverseContinue,
    &DebugSession::ReverseNext,
    &DebugSession::ReverseStepIn,
    &DebugSession::ReverseStepInstruction,
};
// Moves 0 to 8 index the table directly, so a move added on one side alone must not compile.
static_assert(std::size(kMoves) == kVeldrinRestart);

// A statement's text begins with its mnemonic.
bool IsDataStatement(std::string_view text) {
  // A statement that opens with a quote has no mnemonic to compare and counts as data.
  if (text.starts_with('"')) return true;
  if (text.size() < 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    if (AsciiUpper(text[i]) != "CITE"[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" {

// Keeps the bytes for the next load, which opens the stream over them. A size of 0 or less, or a
// failed allocation, leaves the input empty.
void veldrin_debug_input(const char* bytes, int32_t size) {
  PageDebugger& debugger = TheDebugger();
  try {
    debugger.input.assign(bytes, size > 0 ? static_cast<size_t>(size) : 0);
  } catch (const std::bad_alloc&) {
    debugger.input.clear();
  }
}

int32_t veldrin_debug_load(const char* path) {
  PageDebugger& debugger = TheDebugger();
  // Claimed first, because the input stream and the clearing below go to whichever machine is
  // current.
  if (!UseMachine(MachineUser::kDebugger)) {
    debugger.error = "out of memory";
    State(debugger);
    return 0;
  }
  // A stream over the input held, or one that is at its end at once.
  if (debugger.inputStream != nullptr) std::fclose(debugger.inputStream);
  if (!debugger.input.empty()) {
    debugger.inputStream = fmemopen(debugger.input.data(), debugger.input.size(), "rb");
  } else {
    // POSIX lets fmemopen refuse a size of zero, so empty input gets a stream whose read returns
    // 0, which stdio takes as end of file.
    cookie_io_functions_t nothing{};
    nothing.read = [](void*, char*, size_t) -> ssize_t { return 0; };
    debugger.inputStream = fopencookie(nullptr, "r", nothing);
  }
  machine.input = debugger.inputStream;
  machine.Clear();
  // ScanWrites notices a new run only when it is shorter than the old scan, so the old marks have
  // to be dropped here.
  ForgetWrites(debugger);
  debugger.overlay.writesInMemory = true;
  CompileRequest request;
  request.path = path;
  request.overlay = &debugger.overlay;
  request.output.messages = nullptr;
  request.output.diagnostics = nullptr;
  request.output.characterColumns = true;
  const CompileResult& result = debugger.session.Load(request);
  std::string compiled;
  try {
    WriteCompileResultJson(result, &compiled);
    debugger.statementIsData.clear();
    if (debugger.session.loaded()) {
      // One entry per statement in the map's order, because the store map looks them up by
      // statement index.
      for (const DebugMap::Statement& statement : debugger.session.map().statements)
        debugger.statementIsData.push_back(IsDataStatement(statement.text));
    }
  } catch (const std::bad_alloc&) {
    compiled = "null";
  }
  debugger.session.poll = Poll;
  // This pointer stays valid for every later poll, as the debugger is a static object.
  debugger.session.pollContext = &debugger;
  State(debugger, nullptr, 0, &compiled);
  return debugger.session.loaded() ? 1 : 0;
}

int32_t veldrin_debug_move(int32_t move, int32_t milliseconds) {
  PageDebugger& debugger = TheDebugger();
  DebugSession& session = debugger.session;
  // A loaded program is not enough: the console may hold the machine, and the move has to run on
  // the debugger's.
  if (!session.loaded() || !UseMachine(MachineUser::kDebugger)) {
    DebugSession::Stop none;
    State(debugger, &none, kVeldrinStopNoProgram);
    return kVeldrinStopNoProgram;
  }
  // With 0 or less the move has no limit, and the deadline computed next is not looked at.
  debugger.timed = milliseconds > 0;
  debugger.deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  DebugSession::Stop stop;
  if (move >= 0 && static_cast<size_t>(move) < std::size(kMoves)) {
    stop = (session.*kMoves[move])();
  } else if (move == kVeldrinRestart) {
    session.Restart();
    ForgetWrites(debugger);
    stop.reason = DebugSession::Reason::kEntry;
  } else {
    debugger.error = "no such move";
  }
  const int32_t reason = ReasonOf(stop.reason);
  debugger.timed = false;
  State(debugger, &stop, reason);
  return reason;
}

int32_t veldrin_debug_goto(double step) {
  PageDebugger& debugger = TheDebugger();
  DebugSession& session = debugger.session;
  // The range is tested as a double before the cast, since converting a value that int64_t cannot
  // hold is undefined. NaN fails the first comparison, and a fraction is cut off: 2.7 goes to step
  // 2.
  const bool moved = session.loaded() && UseMachine(MachineUser::kDebugger) && step >= 0 &&
                     step <= static_cast<double>(session.furthest()) &&
                     session.GoTo(static_cast<int64_t>(step));
  if (!moved) debugger.error = "no such step in the run";
  State(debugger);
  return moved ? 1 : 0;
}

int32_t veldrin_debug_break_line(const char* path, int32_t line) {
  PageDebugger& debugger = TheDebugger();
  DebugSession& session = debugger.session;
  int32_t id = -1;
  if (!session.loaded()) {
    debugger.error = "no program is loaded";
  } else {
    // The first file of the map with the path: the session finds the line's
    // statements in every inclusion of it.
    const std::string wanted = PagePath(path);
    int32_t file = -1;
    for (size_t i = 0; i < session.map().files.size() && file < 0; ++i) {
      // Both sides are brought to the page's form, so a relative and an absolute spelling of one
      // file can meet.
      if (PagePath(session.map().files[i].path) == wanted) file = static_cast<int32_t>(i);
    }
    if (file < 0) {
      debugger.error = "the file is not part of the program";
    } else {
      id = session.BreakAtLine(file, line, wanted + ":" + std::to_string(line), &debugger.error);
    }
  }
  State(debugger);
  return id;
}

int32_t veldrin_debug_break_cell(int32_t cell) {
  PageDebugger& debugger = TheDebugger();
  int32_t id = -1;
  if (!debugger.session.loaded()) {
    debugger.error = "no program is loaded";
  } else {
    // The session puts its reason for a refusal straight into `error`, which State then sends.
    id = debugger.session.BreakAtCell(cell, "*" + std::to_string(cell), &debugger.error);
  }
  State(debugger);
  return id;
}

int32_t veldrin_debug_watch(int32_t cell) {
  PageDebugger& debugger = TheDebugger();
  int32_t id = -1;
  // A watch is about a cell's content, so the debugger's store has to be in place before it is
  // set.
  if (!debugger.session.loaded() || !UseMachine(MachineUser::kDebugger)) {
    debugger.error = "no program is loaded";
  } else {
    id = debugger.session.Watch(cell, std::to_string(cell), &debugger.error);
  }
  State(debugger);
  return id;
}

int32_t veldrin_debug_delete(int32_t id) {
  PageDebugger& debugger = TheDebugger();
  const bool deleted = debugger.session.Delete(id);
  if (!deleted) debugger.error = "no breakpoint " + std::to_string(id);
  State(debugger);
  return deleted ? 1 : 0;
}

void veldrin_debug_state(void) {
  PageDebugger& debugger = TheDebugger();
  // Claimed so that the values of watches are read from the debugger's store and not the
  // console's.
  if (debugger.session.loaded()) UseMachine(MachineUser::kDebugger);
  State(debugger);
}

// Hands out the store itself, not a copy.
const int32_t* veldrin_debug_cells(void) {
  UseMachine(MachineUser::kDebugger);
  return machine.cells;
}

// Rebuilds the map on each call, in a buffer that the debugger owns and the next call overwrites.
// Returns null when the buffer cannot be allocated; without a loaded program every byte is 0.
const uint8_t* veldrin_debug_store_map(void) {
  PageDebugger& debugger = TheDebugger();
  const DebugSession& session = debugger.session;
  const auto capacity = static_cast<size_t>(machine.capacity);
  try {
    debugger.storeMap.assign(capacity, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!session.loaded() || !UseMachine(MachineUser::kDebugger)) return debugger.storeMap.data();
  // If the scan runs out of memory, the map goes out without kVeldrinCellWritten, and the other
  // bits are still set.
  const bool written = ScanWrites(debugger);
  const Timeline& timeline = session.timeline();
  const int64_t now = session.step();
  const DebugMap& map = session.map();
  for (size_t cell = 0; cell < capacity; ++cell) {
    int32_t bits = 0;
    // Code or data is decided by where the content came from, not by the cell it now lies in. A
    // negative origin gets neither bit.
    const int32_t origin = timeline.OriginOf(static_cast<int32_t>(cell));
    const int32_t statement = origin < 0 ? -1 : map.StatementAt(origin);
    // The flags can be fewer than the statements when memory ran out while a load collected them.
    if (statement >= 0 && static_cast<size_t>(statement) < debugger.statementIsData.size())
      bits |= debugger.statementIsData[static_cast<size_t>(statement)] ? kVeldrinCellData
                                                                       : kVeldrinCellCode;
    // A cell first written by step 7 has the bit from step 8 on and loses it again when the run
    // moves back to 7.
    if (written && debugger.firstWritten[cell] < now) bits |= kVeldrinCellWritten;
    debugger.storeMap[cell] = static_cast<uint8_t>(bits);
  }
  if (now > 0) {
    int32_t first = 0;
    int32_t count = 0;
    timeline.WrittenBy(now - 1, &first, &count);
    const int64_t stop = std::min(static_cast<int64_t>(capacity), int64_t{first} + count);
    // Taken from the last step's own log entry, because `firstWritten` says nothing about a cell
    // written again. The range is cut to the store at both ends, and a count of 0 marks nothing.
    for (int64_t cell = std::max(0, first); cell < stop; ++cell)
      debugger.storeMap[static_cast<size_t>(cell)] |= uint8_t{kVeldrinCellChanged};
  }
  if (machine.Contains(machine.ip))
    debugger.storeMap[static_cast<size_t>(machine.ip)] |= uint8_t{kVeldrinCellIp};
  return debugger.storeMap.data();
}

// The next call that writes the state may move or change this buffer, so fetch pointer and size
// again after each such call.
const char* veldrin_debug_text(void) {
  return TheDebugger().text.data();
}

int32_t veldrin_debug_text_size(void) {
  return static_cast<int32_t>(TheDebugger().text.size());
}

// Covers the recorded run up to its furthest step, so after a move back the page has to cut it at
// "outputSize".
const char* veldrin_debug_output(void) {
  const DebugSession& session = TheDebugger().session;
  return session.loaded() ? session.timeline().AllOutput().data() : "";
}

int32_t veldrin_debug_output_size(void) {
  const DebugSession& session = TheDebugger().session;
  return session.loaded() ? static_cast<int32_t>(session.timeline().AllOutput().size()) : 0;
}

}  // extern "C"
