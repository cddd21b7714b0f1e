#ifndef VELDRIN_PLAYGROUND_EDITOR_SERVER_H_
#define VELDRIN_PLAYGROUND_EDITOR_SERVER_H_

// The C interface of the browser playground to the language server
// (src/language_server/language_server.h) that veldrin-lsp runs: the page's
// editor speaks the language server protocol to it, one JSON-RPC message at a
// time, and gets the diagnostics, hovers, definitions and completions that
// an editor gets from veldrin-lsp. The server reads the files that the page
// opens in it and, for the others, the worker's files. Its compiles use the
// one machine but leave its cells, `ip` and trace flag as they found them,
// and it prints nothing to the console.

#include <cstdint>

extern "C" {

// Hands the `size` bytes at `message`, one JSON-RPC message, to the server;
// the messages it sends in answer make the server's text. Returns 0, or 1
// once the server has exited.
int32_t veldrin_lsp_message(const char* message, int32_t size);
// Compiles the programs that the edits since the last check touched; the
// diagnostics it publishes for their files make the server's text. Returns
// 1 when there was anything to check, else 0.
int32_t veldrin_lsp_check(void);
// The server's text: the messages that the last call of the two above sent,
// as a JSON array of them, and its size in bytes.
const char* veldrin_lsp_text(void);
int32_t veldrin_lsp_text_size(void);

}  // extern "C"

#endif  // VELDRIN_PLAYGROUND_EDITOR_SERVER_H_
