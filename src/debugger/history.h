#ifndef VELDRIN_DEBUGGER_HISTORY_H_
#define VELDRIN_DEBUGGER_HISTORY_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "diagnostics/debug_map.h"
#include "machine/cell_machine.h"

// Runs the program again as a run that failed ran it: from cell 0, with the
// store holding `initial` from cell 0 on and 0 beyond, and `input` as the
// bytes its INPUTs read, until an
// instruction fails (or it comes to rest, or `maxSteps` steps are made when
// it is not CellMachine::kNoStepLimit), printing nothing. Returns the
// statements of `map` that the last steps began, at most `count` of them,
// the newest last (the failing statement included), following code that
// the program copied back to the statement it came from. The machine is
// left as the replay left it.
std::vector<int32_t> StatementsBeforeFailure(const DebugMap& map, const std::vector<Cell>& initial,
                                             std::string_view input, size_t count,
                                             int64_t maxSteps);

#endif  // VELDRIN_DEBUGGER_HISTORY_H_
