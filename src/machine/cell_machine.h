#ifndef VELDRIN_MACHINE_CELL_MACHINE_H_
#define VELDRIN_MACHINE_CELL_MACHINE_H_

#include <csignal>
#include <cstdint>
#include <cstdio>

using Cell = int32_t;

// Opcodes of the instruction set.
enum Opcode : Cell {
  kStop = 0,
  kCite = 1,
  kCopy = 2,
  kNorm = 3,
  kAdd = 4,
  kSub = 5,
  kMul = 6,
  kDiv = 7,
  kOutput = 8,
  kInput = 9,
  kNand = 10,
};

// The abstract machine: a flat store of cells, an instruction pointer and a
// trace flag. There is one, `machine`; its fields are public. What it prints
// goes to two streams: the bytes that OUTPUT writes to `output`, everything
// else (trace, error messages, the end of a run, listing and dump) to
// `messages`.
class CellMachine {
 public:
  static constexpr int32_t kCapacity = 131072;

  // Sets `capacity`, both streams to standard output and `stepLimit` to
  // kNoStepLimit; every other field is zero in static storage.
  CellMachine();
  CellMachine(const CellMachine&) = delete;
  CellMachine& operator=(const CellMachine&) = delete;

  // Executes the instruction at `ip`, printing its trace when `debugMode` is
  // on. Returns false after an error, whose message it prints.
  bool Step();

  // How a stretch of a run ended (RunFor).
  enum class RunState { kAtRest, kFailed, kGoingOn };

  // Executes from `ip`, wherever it stands, until `ip` rests on a cell
  // holding 0 (kAtRest) or `steps` instructions have been executed with the
  // program not at rest (kGoingOn, nothing printed). kFailed after a failed
  // step, whose message the step printed, after "*** ERROR, RAN OUT OF
  // MEMORY\n" when `ip` leaves the store, and before the next instruction
  // once `interruptRequested` is set (ReportInterrupt with "Run", "IP", `ip`).
  // A front end that must stay responsive runs a program in such stretches.
  RunState RunFor(int64_t steps);

  // Sets `ip` to 0 and executes until `ip` rests on a cell holding 0, then
  // returns true. Returns false at the first failed step, and after
  // `stepLimit` instructions (when it is not kNoStepLimit) if the program has
  // not come to rest by then, printing "*** ERROR, STEP LIMIT %lld REACHED AT
  // IP %d\n" with the limit and `ip`. Returns false before the next
  // instruction once `interruptRequested` is set (ReportInterrupt with "Run",
  // "IP" and `ip`); `ip` and the cells stay as the last instruction left them.
  bool RunToRest();

  // RunToRest, then "\r\n" when it returned true.
  bool Run();

  // Prints the cells from `from` on, `size` cells in all, as instructions.
  // Returns false after an error message that ends the listing, and before the
  // next instruction once `interruptRequested` is set (ReportInterrupt with
  // "Listing", "cell" and that instruction's cell).
  bool List(int32_t from, int32_t size) const;

  // Prints the cells from `from` on, `size` cells in all, as "%d, " each on
  // one line, then "\n". At the first index outside the store it ends the line
  // and prints that index's message instead (ReportOutside); returns false.
  bool Dump(int32_t from, int32_t size) const;

  // Sets `ip` and every cell to 0; `debugMode` stays.
  void Clear();

  // Prints the message for `index`, which lies outside the store: "*** ERROR,
  // RAN OUT OF MEMORY\n" at or past its end, "*** ERROR, CELL <index> OUTSIDE
  // MEMORY\n" below it. Returns false.
  bool ReportOutside(int64_t index) const;

  // Flushes both streams, then prints "\n<what> interrupted at <place> <at>\n"
  // on standard error, after the "^C" that the terminal echoes. Returns false.
  bool ReportInterrupt(const char* what, const char* place, int32_t at) const;

  // True when `index` names a cell of the store.
  bool Contains(int64_t index) const { return index >= 0 && index < capacity; }

  static constexpr int64_t kNoStepLimit = -1;

  bool debugMode;
  int32_t capacity;
  int32_t ip;
  Cell cells[kCapacity];
  FILE* output;
  FILE* messages;
  // The program's input, which INPUT reads a byte at a time; null: INPUT
  // reads nothing, changes no cell and prints "Input character to cell %d\n"
  // whatever `debugMode` is. With a stream, that line is part of the trace
  // only, and INPUT stores the byte (0 to 255), or -1 at the end of the input
  // or after a read error, in the cell its operand names as stored.
  FILE* input;
  // Flushes `output` before each read of `input`, so that a prompt shows
  // before a person at a terminal types the answer.
  bool flushBeforeInput;
  // The most instructions one RunToRest executes, or kNoStepLimit.
  int64_t stepLimit;
  // Set from a signal handler (Ctrl-C at the monitor's terminal) to stop a
  // run or a listing at its next instruction. The machine only reads it;
  // whoever sets it clears it.
  volatile std::sig_atomic_t interruptRequested;
};

extern CellMachine machine;

#endif  // VELDRIN_MACHINE_CELL_MACHINE_H_
