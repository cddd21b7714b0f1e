#ifndef VELDRIN_PLAYGROUND_MACHINE_OWNER_H_
#define VELDRIN_PLAYGROUND_MACHINE_OWNER_H_

// The page's console and its debugger each have a machine of their own, so
// that a debugging session leaves the monitor's store, `ip` and trace flag
// as the console left them. The one `machine` holds the state of whichever
// used it last; the other's is kept aside, and a switch exchanges the two.
enum class MachineUser { kConsole, kDebugger };

// Makes `machine` hold `user`'s state: its cells, `ip`, trace flag and
// input. The debugger's starts as a cleared store. Returns false, leaving
// the machine as it was, when memory for the state kept aside cannot be had.
bool UseMachine(MachineUser user);

#endif  // VELDRIN_PLAYGROUND_MACHINE_OWNER_H_
