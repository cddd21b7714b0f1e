#ifndef VELDRIN_ADAPTER_DEBUG_ADAPTER_H_
#define VELDRIN_ADAPTER_DEBUG_ADAPTER_H_

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "debugger/session.h"
#include "protocol/message_stream.h"

// The debug adapter protocol over a debug session: requests in, responses and
// events out. One program at a time, one thread. Every message is outside
// input: one that is not JSON, not an object or of the wrong shape gets an
// error response and the adapter goes on.
class DebugAdapter {
 public:
  // Sends each outgoing message (a JSON text) through `send`.
  explicit DebugAdapter(std::function<void(const std::string&)> send);
  ~DebugAdapter();
  DebugAdapter(const DebugAdapter&) = delete;
  DebugAdapter& operator=(const DebugAdapter&) = delete;

  // Handles one incoming message's text. Returns false once the adapter is
  // to exit (after disconnect).
  bool Handle(const std::string& text);

  // While a long move runs, `poll` is asked whether messages wait; those
  // read meanwhile are handled at once when they are a pause or a
  // disconnect, and after the move otherwise.
  std::function<bool()> messageWaiting;
  std::function<bool(std::string*)> readMessage;

  // A launch neither opens the program's input file nor changes the working
  // directory (for a fuzz run, whose messages must reach no file).
  bool sandboxed = false;

 private:
  using json = nlohmann::json;

  void Request(const json& request);
  void Respond(const json& request, json body = json::object());
  void Fail(const json& request, const std::string& message);
  void Event(const std::string& event, json body = json::object());

  void Initialize(const json& request);
  void Launch(const json& request);
  void Start();
  void SetBreakpoints(const json& request);
  void DataBreakpointInfo(const json& request);
  void SetDataBreakpoints(const json& request);
  void SetInstructionBreakpoints(const json& request);
  // Replaces the breakpoints `ids` with those of the request's list, each
  // added by `add` (an id, or -1 with the reason).
  void ReplaceBreakpoints(const json& request, std::vector<int32_t>* ids,
                          const std::function<int32_t(const json& entry, std::string* error)>& add);
  void StackTrace(const json& request);
  void Scopes(const json& request);
  void Variables(const json& request);
  void ReadMemory(const json& request);
  void Disassemble(const json& request);
  void Evaluate(const json& request);
  // A move of the session, then the events that tell how it ended.
  void Move(const json& request, DebugSession::Stop (DebugSession::*move)());
  void Report(const DebugSession::Stop& stop);
  void SendOutput();
  // The cell that a label, "[N]" or "N" names, or -1.
  int32_t CellNamed(const std::string& name) const;
  // The instruction at `cell` as the listing prints it, and its length.
  std::string Listed(int32_t cell, int32_t* length) const;
  json SourceOf(int32_t file) const;
  // Takes the messages that arrived during a move.
  void PollDuringMove();

  std::function<void(const std::string&)> send_;
  int64_t seq_ = 1;
  DebugSession session_;
  bool launched_ = false;
  bool configured_ = false;
  bool started_ = false;
  bool stopOnEntry_ = false;
  bool terminated_ = false;
  bool exiting_ = false;
  // Program bytes sent so far: going back sends none again.
  size_t sent_ = 0;
  // Breakpoint ids of the session by kind, replaced whole by each set request
  // (line breakpoints per source path).
  std::map<std::string, std::vector<int32_t>> lineBreakpoints_;
  std::vector<int32_t> dataBreakpoints_;
  std::vector<int32_t> instructionBreakpoints_;
  // Requests that came during a move, handled after it.
  std::deque<std::string> deferred_;
  bool moving_ = false;
  // The program's input, opened by the launch.
  FILE* input_ = nullptr;
};

#endif  // VELDRIN_ADAPTER_DEBUG_ADAPTER_H_
