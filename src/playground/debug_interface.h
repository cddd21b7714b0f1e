#ifndef VELDRIN_PLAYGROUND_DEBUG_INTERFACE_H_
#define VELDRIN_PLAYGROUND_DEBUG_INTERFACE_H_

// The C interface of the browser playground's debugger: one program under a
// debug session (src/debugger/session.h), compiled with its debug map and run
// on a timeline that moves to any step it reached. The debugger has a
// machine of its own (machine_owner.h): the console's store, `ip` and trace
// are as the console left them whatever the debugger does, and the debugger
// prints nothing to the console. Every call but the two that read the
// store writes the session's state, as JSON, into the debugger's text
// (veldrin_debug_text):
//   {"loaded": BOOL, "step": N, "furthest": N, "ended": BOOL,
//    "exitStatus": N, "failure": TEXT, "ip": N,
//    "outputSize": N,          bytes of output up to the present step
//    "written": null | [FIRST, COUNT],   the cells the last step wrote
//    "frames": [{"kind": "statement"|"macro"|"include", "path", "line",
//                "column", "text", "definition"}],  the current statement,
//                 then each macro use (with its macro's {"name", "path",
//                 "line"}) and include line it lies in
//    "breakpoints": [{"id", "kind": "line"|"cell"|"watch", "path", "line",
//                     "cell", "written", "value"}],   a watch's value now
//    "stop": null | {"reason", "id", "before", "after"},  the move's end
//    "error": null | TEXT,     why the call did nothing
//    "compile": null | RESULT} the load's result (compile_result_json.h)
// Steps cross as doubles, which hold every step a run can reach exactly.
//
// The page's scripts take the values of the enumerations below from this
// header when they are bundled: keep each enumerator on a line of its own,
// "kVeldrinName = VALUE,".

#include <cstdint>

extern "C" {

// The moves of veldrin_debug_move.
enum VeldrinMove : int32_t {
  kVeldrinContinue = 0,
  kVeldrinNext = 1,    // the next statement written, a macro use as one
  kVeldrinStepIn = 2,  // the next statement of the expanded program
  kVeldrinStepInstruction = 3,
  kVeldrinStepOut = 4,  // out of the macro use of the current statement
  kVeldrinReverseContinue = 5,
  kVeldrinReverseNext = 6,
  kVeldrinReverseStepIn = 7,
  kVeldrinReverseStepInstruction = 8,
  kVeldrinRestart = 9,  // back to cell 0 with the store as compiled
};

// Why a move stopped (the "reason" of "stop").
enum VeldrinStopReason : int32_t {
  kVeldrinStopStep = 0,        // the move asked for was made
  kVeldrinStopBreakpoint = 1,  // a breakpoint's cell is next
  kVeldrinStopWatch = 2,       // a watched cell changed
  kVeldrinStopEntry = 3,       // back at the start of the run
  kVeldrinStopExited = 4,      // the program came to rest
  kVeldrinStopFailed = 5,      // an instruction failed ("failure" says why)
  kVeldrinStopSlice = 6,       // the move used its time: move again to go on
  kVeldrinStopNoProgram = 7,   // no program is loaded
};

// Sets the `size` bytes at `bytes` as the program's input, which INPUT reads
// in the runs of the next load (and of its restarts): a byte a read, -1 at
// the end. The console's machine reads nothing, as the monitor does.
void veldrin_debug_input(const char* bytes, int32_t size);

// Compiles the file `path` with its debug map into the debugger's machine,
// cleared first, and starts a run at step 0; the intermediate file stays in
// memory; breakpoints and watches of an earlier load are gone. Returns 1
// when the program compiled, else 0 (the result's diagnostics say why).
int32_t veldrin_debug_load(const char* path);

// Makes a move (a VeldrinMove) for at most about `milliseconds` (0: as long
// as it takes); a move that runs out of time stops with kVeldrinStopSlice
// where it got to. The time is looked at every DebugSession::kPollSteps
// instructions. Returns the reason it stopped.
int32_t veldrin_debug_move(int32_t move, int32_t milliseconds);

// Moves the run to `step` (0 to "furthest"). Returns 1, or 0 when it is
// outside the run.
int32_t veldrin_debug_goto(double step);

// Adds a breakpoint at `line` of the file `path` (the next line with a
// statement when that one has none), at the instruction in `cell`, or a
// watch on `cell`. Returns its id, or -1 with the reason in "error".
int32_t veldrin_debug_break_line(const char* path, int32_t line);
int32_t veldrin_debug_break_cell(int32_t cell);
int32_t veldrin_debug_watch(int32_t cell);
// Deletes the breakpoint or watch `id`; returns 1, or 0 when there is none.
int32_t veldrin_debug_delete(int32_t id);

// Writes the state.
void veldrin_debug_state(void);

// The debugger's store, its machine holding the machine (until a console
// call takes it back): the cells, and a map of them at the present step, a
// byte a cell of the VeldrinCellClass bits.
const int32_t* veldrin_debug_cells(void);
const uint8_t* veldrin_debug_store_map(void);

// The bits of a cell in the store map.
enum VeldrinCellClass : int32_t {
  kVeldrinCellCode = 1,     // its content came from an instruction of the program
  kVeldrinCellData = 2,     // its content came from a CITE of the program
  kVeldrinCellWritten = 4,  // a step of the run so far wrote it
  kVeldrinCellChanged = 8,  // the last step wrote it
  kVeldrinCellIp = 16,      // `ip` is on it
};

// The state's JSON, and every byte the program wrote up to the furthest
// step ("outputSize" of them up to the present one).
const char* veldrin_debug_text(void);
int32_t veldrin_debug_text_size(void);
const char* veldrin_debug_output(void);
int32_t veldrin_debug_output_size(void);

}  // extern "C"

#endif  // VELDRIN_PLAYGROUND_DEBUG_INTERFACE_H_
