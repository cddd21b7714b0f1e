#include "playground/editor_server.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "language_server/language_server.h"
#include "machine/cell_machine.h"

namespace {

// The page's one language server, and the messages of the last call.
struct EditorServer {
  // "[" and the messages sent so far, between commas, until the call ends.
  std::string sent = "[]";
  // The machine's state while the server compiles into it.
  std::vector<Cell> cells;
  LanguageServer server{[this](const std::string& message) {
    if (sent.size() > 1) sent += ',';
    sent += message;
  }};
  bool exited = false;
  EditorServer() { server.followWorkspace = false; }
};

EditorServer& TheServer() {
  static EditorServer editor;
  return editor;
}

// Runs `call` with the machine's cells, `ip` and trace flag kept aside: the
// server's compiles fill the store, which the console or the debugger holds.
// Without the memory to keep them, the server is not called.
template <typename Call>
bool WithMachineKept(EditorServer& editor, Call call) {
  const auto capacity = static_cast<size_t>(machine.capacity);
  try {
    editor.cells.resize(capacity);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::copy_n(machine.cells, capacity, editor.cells.begin());
  const int32_t ip = machine.ip;
  const bool debugMode = machine.debugMode;
  try {
    call();
  } catch (const std::bad_alloc&) {
    // The server answers what it could; the machine comes back below.
  }
  std::copy_n(editor.cells.begin(), capacity, machine.cells);
  machine.ip = ip;
  machine.debugMode = debugMode;
  return true;
}

}  // namespace

extern "C" {

int32_t veldrin_lsp_message(const char* message, int32_t size) {
  EditorServer& editor = TheServer();
  editor.sent = "[";
  if (!editor.exited && size >= 0) {
    WithMachineKept(editor, [&] {
      editor.exited = !editor.server.Handle(std::string(message, static_cast<size_t>(size)));
    });
  }
  editor.sent += ']';
  return editor.exited ? 1 : 0;
}

int32_t veldrin_lsp_check(void) {
  EditorServer& editor = TheServer();
  editor.sent = "[]";
  if (editor.exited || !editor.server.CheckPending()) return 0;
  editor.sent.pop_back();
  WithMachineKept(editor, [&] { editor.server.Check([] { return false; }); });
  editor.sent += ']';
  return 1;
}

const char* veldrin_lsp_text(void) {
  return TheServer().sent.c_str();
}

int32_t veldrin_lsp_text_size(void) {
  return static_cast<int32_t>(TheServer().sent.size());
}

}  // extern "C"
