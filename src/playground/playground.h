#ifndef VELDRIN_PLAYGROUND_PLAYGROUND_H_
#define VELDRIN_PLAYGROUND_PLAYGROUND_H_

// The C interface of the browser playground to the monitor's core. Each call
// collects what the core prints: standard output (the monitor's console, byte
// for byte) and standard error (the located diagnostics) into two texts that
// the caller reads with veldrin_text and empties with veldrin_clear; the bytes
// that the program itself writes go to a third text as well as to the
// console, listings made for the page's own views to a fourth, and the
// result of a compile command, as JSON, to a fifth. One monitor session at a
// time: the calls share the console's machine, which the debugger's calls
// (debug_interface.h) leave as it was.
//
// The page's scripts take the values of the two enumerations below from this
// header when they are bundled: keep each enumerator on a line of its own,
// "kVeldrinName = VALUE,".

#include <cstdint>

extern "C" {

// What a console call leaves the monitor waiting for.
enum VeldrinState : int32_t {
  kVeldrinPrompt = 0,   // the next command line; the prompt has been printed
  kVeldrinQuit = 1,     // nothing: a quit command ended the session
  kVeldrinRunning = 2,  // veldrin_resume: a run is under way
};

// Which text veldrin_text reads.
enum VeldrinText : int32_t {
  kVeldrinConsole = 0,      // standard output of the console calls
  kVeldrinDiagnostics = 1,  // standard error of every call
  kVeldrinView = 2,         // output of veldrin_list
  kVeldrinProgram = 3,      // the bytes that OUTPUT wrote, without the trace
  kVeldrinResult = 4,       // the last compile command's result (JSON)
};

// Starts a monitor session: prints the banner and the first prompt, with the
// trace off and `ip` at 0, as the terminal monitor does. With `fresh` set, the
// store is cleared first, as in a new process. Returns kVeldrinPrompt.
int32_t veldrin_start(int32_t fresh);

// Carries out the `size` bytes at `line` as one command line typed at the
// prompt, read as the terminal monitor reads its input (the first 255 bytes,
// a carriage return before the line end dropped, a zero byte ending the
// command). Prints the command's output, then the next prompt unless the
// command quits or starts a run. A run (G) only starts here: it goes on in
// veldrin_resume, so that the caller can stop it between two instructions.
// A compile (C) prints what the monitor's prints and also writes its result,
// with the debug map, into the result text (see compile_result_json.h).
int32_t veldrin_line(const char* line, int32_t size);

// Executes at most `steps` instructions of the run under way, printing what
// the monitor's G prints for them; at the run's end also the next prompt.
// Returns kVeldrinRunning while the run goes on, else kVeldrinPrompt.
int32_t veldrin_resume(int32_t steps);

// Ends the run under way between two instructions as Ctrl-C does at the
// terminal: prints "\nRun interrupted at IP <ip>\n" on standard error, then the
// next prompt. Returns `ip`, where the next instruction would have been.
int32_t veldrin_stop(void);

// Prints the cells from `from` on, `size` cells in all, as instructions into
// the view text; the console does not see it. Returns List's result.
int32_t veldrin_list(int32_t from, int32_t size);

// Sets the environment variable `name` to `value` for the conditions of later
// compiles; a null `value` removes it. Returns 0, or -1 when the name is not
// valid.
int32_t veldrin_setenv(const char* name, const char* value);

// The machine for the page's views: the first cell of the store, its
// capacity, the instruction pointer and the trace flag.
const int32_t* veldrin_cells(void);
int32_t veldrin_capacity(void);
int32_t veldrin_ip(void);
int32_t veldrin_trace(void);

// The bytes of one text (a VeldrinText) collected since it was last emptied,
// and their number.
const char* veldrin_text(int32_t which);
int32_t veldrin_text_size(int32_t which);

// Empties all five texts.
void veldrin_clear(void);

}  // extern "C"

#endif  // VELDRIN_PLAYGROUND_PLAYGROUND_H_
