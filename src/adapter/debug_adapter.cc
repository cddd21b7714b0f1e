/*
 * Translates debug-adapter messages into operations on one DebugSession and sends back responses
 * and events through the send callback. Handle takes one message, Request dispatches it by
 * command, and the handlers answer with Respond or Fail. Commands that run the program go through
 * Move, which blocks until the session stops; Report then turns the stop into events. While a move
 * runs, the session calls PollDuringMove, which answers a pause at once and queues other messages
 * for Handle to replay. Execution starts after both a successful launch and configurationDone, in
 * either order. Several handlers read the global machine directly.
 */
#include "adapter/debug_adapter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "assembler/include_search.h"
#include "foundation/file_overlay.h"
#include "machine/cell_machine.h"
#include "machine/instruction.h"

namespace {

using json = nlohmann::json;

// The program is presented as a single thread, so the thread list and the stop events must agree
// on this id.
constexpr int64_t kThread = 1;
// These values travel as variablesReference: Scopes hands them out and Variables gets them back.
// They start at 1 because a reference of 0 tells the client that a value has no children.
enum Scope : int64_t { kRegisters = 1, kLabels = 2, kCellsAroundIp = 3 };
// Counted on each side of ip, so the scope holds at most 8 + 1 + 8 = 17 cells, and fewer near the
// ends of the store.
constexpr int32_t kCellsShown = 8;

// `bytes` as UTF-8 text: valid sequences as they are, any other byte as
// "\xNN".
std::string Utf8OrEscaped(std::string_view bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the length of the sequence, and 0 marks a byte that cannot start one,
    // such as a stray continuation byte.
    size_t length = byte < 0x80         ? 1
                    : (byte >> 5) == 6  ? 2
                    : (byte >> 4) == 14 ? 3
                    : (byte >> 3) == 30 ? 4
                                        : 0;
    // The length is checked against the remaining bytes before any continuation byte is read, so a
    // sequence cut off at the end of the input is escaped and not read past.
    bool valid = length > 0 && i + length <= bytes.size();
    for (size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
    // Overlong forms and surrogates are no text either.
    if (valid && length == 2) valid = byte >= 0xC2;
    // After E0 a second byte below A0 would encode a value that fits in two bytes, and after ED
    // one from A0 up would encode a surrogate.
    if (valid && length == 3) {
      const auto next = static_cast<unsigned char>(bytes[i + 1]);
      valid = !(byte == 0xE0 && next < 0xA0) && !(byte == 0xED && next >= 0xA0);
    }
    // The same for four bytes: F0 needs a second byte of at least 90 to be no overlong form, and
    // F4 one below 90 to stay within U+10FFFF.
    if (valid && length == 4) {
      const auto next = static_cast<unsigned char>(bytes[i + 1]);
      valid = byte <= 0xF4 && !(byte == 0xF0 && next < 0x90) && !(byte == 0xF4 && next >= 0x90);
    }
    if (!valid) {
      // Room for the backslash, the x, two digits and the terminating null.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
      // Only the lead byte is consumed, so the bytes after it are judged afresh: C3 41 becomes
      // "\xC3" followed by a plain "A".
      ++i;
      continue;
    }
    text.append(bytes.substr(i, length));
    i += length;
  }
  return text;
}

// Encodes three bytes as four digits and pads a short last group with '='. The single byte 41
// gives the group 410000, whose first two digits are both 16, so the result is "QQ==".
std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size())
      group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    text += kDigits[(group >> 18) & 63];
    text += kDigits[(group >> 12) & 63];
    text += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
  }
  return text;
}

// A whole decimal number (an optional "0x" makes it hexadecimal), within
// +-2^40 as IntegerMember holds them.
bool ParseNumber(const std::string& text, int64_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const bool hex = text.starts_with("0x") || text.starts_with("0X");
  // strtoll reports overflow through errno and leaves it untouched on success, so an older error
  // has to be cleared first.
  errno = 0;
  *value = std::strtoll(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
  constexpr int64_t kBound = int64_t{1} << 40;
  // The end pointer must have moved past the start and reached the terminator: "0x" alone has no
  // digits and "12a" has a rest, so both are refused. *value may have been written even when the
  // result is false.
  return errno == 0 && end != nullptr && *end == '\0' && end != text.c_str() + (hex ? 2 : 0) &&
         *value >= -kBound && *value <= kBound;
}

// Returns null for a missing member and also when `object` is no object, so lookups can be chained
// on unchecked input. The pointer refers into `object` and is valid only as long as that is.
const json* Member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// The member `name` when it is an object, else an empty object.
const json& ObjectMember(const json& object, const char* name) {
  // Static because a reference to it is returned; callers keep that reference while they read
  // further members.
  static const json kEmpty = json::object();
  const json* member = Member(object, name);
  return member != nullptr && member->is_object() ? *member : kEmpty;
}

// A missing member and one of another type both yield the empty string, so callers cannot tell
// these apart from a member that is empty.
std::string StringMember(const json& object, const char* name) {
  const json* member = Member(object, name);
  return member != nullptr && member->is_string() ? member->get<std::string>() : std::string();
}

// An integer member, held to +-2^40 so that sums of a few of them cannot
// overflow: no address, count or offset of the store comes near.
int64_t IntegerMember(const json& object, const char* name, int64_t fallback) {
  constexpr int64_t kBound = int64_t{1} << 40;
  const json* member = Member(object, name);
  if (member == nullptr || !member->is_number_integer()) return fallback;
  // The comparison is made on unsigned values: a number above the signed range is cut to 2^40
  // here, where a conversion to int64_t first could make it negative.
  if (member->is_number_unsigned()) return std::min<uint64_t>(member->get<uint64_t>(), kBound);
  return std::clamp<int64_t>(member->get<int64_t>(), -kBound, kBound);
}

bool BoolMember(const json& object, const char* name) {
  const json* member = Member(object, name);
  return member != nullptr && member->is_boolean() && member->get<bool>();
}

}  // namespace

// The session takes a plain function and a context pointer, which a lambda without captures can
// supply. The context is this object's address, so the adapter has to stay where it was
// constructed while the session may poll.
DebugAdapter::DebugAdapter(std::function<void(const std::string&)> send) : send_(std::move(send)) {
  session_.poll = [](void* self) { static_cast<DebugAdapter*>(self)->PollDuringMove(); };
  session_.pollContext = this;
}

DebugAdapter::~DebugAdapter() {
  // The machine is global and outlives the adapter, so it must let go of the stream before the
  // stream is closed.
  machine.input = nullptr;
  if (input_ != nullptr) std::fclose(input_);
}

// Processes one message and then whatever was queued while it ran. The result is false once the
// adapter should end, after a disconnect or when the input ended during a move.
bool DebugAdapter::Handle(const std::string& text) {
  // With exceptions turned off, malformed text yields a discarded value, which is tested below.
  json message = json::parse(text, nullptr, false);
  if (message.is_discarded()) {
    Event("output", {{"category", "stderr"}, {"output", "veldrin-dap: a message is no JSON\n"}});
    // The text could not be parsed, so there is no sequence number or command to echo; 0 and the
    // empty string fill the required members.
    send_(json{{"seq", seq_++},
               {"type", "response"},
               {"request_seq", 0},
               {"success", false},
               {"command", ""},
               {"message", "parse error: the message is no JSON"}}
              .dump(-1, ' ', false, json::error_handler_t::replace));
    return !exiting_;
  }
  if (!message.is_object() || StringMember(message, "type") != "request" ||
      !Member(message, "command") || !Member(message, "command")->is_string()) {
    Fail(message,
         "invalid request: a request is an object with \"type\": \"request\" and a "
         "string \"command\"");
    return !exiting_;
  }
  // The member helpers tolerate wrong types, but other accesses to the JSON library may throw.
  // Catching here turns that into a failed response and keeps the adapter running.
  try {
    Request(message);
  } catch (const json::exception& error) {
    // A member of the wrong type deep in the arguments.
    Fail(message, std::string("invalid arguments: ") + error.what());
  }
  // Replays messages that PollDuringMove queued. A replayed message may itself start a move and
  // queue more, and the nested Handle drains the queue too. The moving_ test keeps a queued
  // message from being replayed inside a running move, and nothing is replayed once the adapter is
  // exiting.
  while (!deferred_.empty() && !moving_ && !exiting_) {
    // The text is taken out and removed before Handle runs, because the nested call works on the
    // same queue.
    const std::string next = std::move(deferred_.front());
    deferred_.pop_front();
    Handle(next);
  }
  return !exiting_;
}

// Answers `request` with success, echoing its seq and command so that the client can match them.
// Responses and events draw their own seq from one shared counter. An empty body is left out
// altogether.
void DebugAdapter::Respond(const json& request, json body) {
  json response{{"seq", seq_++},
                {"type", "response"},
                {"request_seq", IntegerMember(request, "seq", 0)},
                {"success", true},
                {"command", StringMember(request, "command")}};
  if (!body.empty()) response["body"] = std::move(body);
  // By default dump throws on a string that is not valid UTF-8; the replace handler substitutes
  // such bytes, so a message can still be sent.
  send_(response.dump(-1, ' ', false, json::error_handler_t::replace));
}

// The text is sent twice: as the short message and as the structured error in the body, whose
// showUser flag asks the client to display it.
void DebugAdapter::Fail(const json& request, const std::string& message) {
  json response{{"seq", seq_++},
                {"type", "response"},
                {"request_seq", IntegerMember(request, "seq", 0)},
                {"success", false},
                {"command", StringMember(request, "command")},
                {"message", message},
                {"body", {{"error", {{"id", 1}, {"format", message}, {"showUser", true}}}}}};
  send_(response.dump(-1, ' ', false, json::error_handler_t::replace));
}

void DebugAdapter::Event(const std::string& event, json body) {
  json message{{"seq", seq_++}, {"type", "event"}, {"event", event}};
  if (!body.empty()) message["body"] = std::move(body);
  send_(message.dump(-1, ' ', false, json::error_handler_t::replace));
}

void DebugAdapter::Request(const json& request) {
  const std::string command = StringMember(request, "command");
  const json* found = Member(request, "arguments");
  const json arguments = found != nullptr && found->is_object() ? *found : json::object();
  // These commands are accepted before a program is loaded, since they belong to setup and
  // shutdown or can give a useful answer without one. Everything else, unknown commands included,
  // fails below, so the handlers behind that test can use the session's map and state.
  const bool needsProgram = command != "initialize" && command != "launch" &&
                            command != "disconnect" && command != "terminate" &&
                            command != "configurationDone" && command != "threads" &&
                            command != "setBreakpoints" && command != "setDataBreakpoints" &&
                            command != "setInstructionBreakpoints" &&
                            command != "setExceptionBreakpoints" && command != "pause";
  if (needsProgram && !session_.loaded()) {
    Fail(request, "no program is launched");
    return;
  }
  if (command == "initialize") {
    Initialize(request);
  } else if (command == "launch") {
    Launch(request);
  } else if (command == "configurationDone") {
    // The client may finish configuring before or after the launch. Whichever comes second starts
    // the program: here if the launch has succeeded, else at the end of Launch.
    configured_ = true;
    Respond(request);
    if (launched_ && !started_) Start();
  } else if (command == "setBreakpoints") {
    SetBreakpoints(request);
  } else if (command == "setExceptionBreakpoints") {
    // No exception filters are offered, so there is nothing to set and the list in the answer is
    // empty.
    Respond(request, {{"breakpoints", json::array()}});
  } else if (command == "dataBreakpointInfo") {
    DataBreakpointInfo(request);
  } else if (command == "setDataBreakpoints") {
    SetDataBreakpoints(request);
  } else if (command == "setInstructionBreakpoints") {
    SetInstructionBreakpoints(request);
  } else if (command == "threads") {
    Respond(request, {{"threads", json::array({{{"id", kThread}, {"name", "program"}}})}});
  } else if (command == "stackTrace") {
    StackTrace(request);
  } else if (command == "scopes") {
    Scopes(request);
  } else if (command == "variables") {
    Variables(request);
  } else if (command == "readMemory") {
    ReadMemory(request);
  } else if (command == "disassemble") {
    Disassemble(request);
  } else if (command == "evaluate") {
    Evaluate(request);
  } else if (command == "continue") {
    // The response goes out before the move, because Move returns only when the program has
    // stopped and its events must follow the response. The step commands below keep the same
    // order.
    Respond(request, {{"allThreadsContinued", true}});
    Move(request, &DebugSession::Continue);
  } else if (command == "next" || command == "stepIn" || command == "stepBack") {
    // Instruction granularity replaces the statement move by a single instruction, for both next
    // and stepIn; any other or missing value keeps the statement move.
    const bool instruction = StringMember(arguments, "granularity") == "instruction";
    Respond(request);
    if (command == "next") {
      Move(request, instruction ? &DebugSession::StepInstruction : &DebugSession::Next);
    } else if (command == "stepIn") {
      Move(request, instruction ? &DebugSession::StepInstruction : &DebugSession::StepIn);
    } else {
      Move(request,
           instruction ? &DebugSession::ReverseStepInstruction : &DebugSession::ReverseNext);
    }
  } else if (command == "stepOut") {
    Respond(request);
    Move(request, &DebugSession::StepOut);
  } else if (command == "reverseContinue") {
    Respond(request);
    Move(request, &DebugSession::ReverseContinue);
  } else if (command == "pause") {
    Respond(request);
    // With nothing running, the pause is reported as a stop at the current position. A pause that
    // arrives during a move is dealt with in PollDuringMove.
    if (session_.loaded() && !moving_) Report(DebugSession::Stop{DebugSession::Reason::kPaused});
  } else if (command == "restart") {
    Respond(request);
    session_.Restart();
    // The restarted program prints from the beginning, so its output has to be sent again from
    // offset 0.
    sent_ = 0;
    started_ = false;
    Start();
  } else if (command == "terminate") {
    Respond(request);
    // The end may already have been announced by Report or Move; the flag keeps the event from
    // being sent a second time here.
    if (!terminated_) Event("terminated");
    terminated_ = true;
  } else if (command == "disconnect") {
    Respond(request);
    exiting_ = true;
  } else {
    Fail(request, "unknown request '" + command + "'");
  }
}

void DebugAdapter::Initialize(const json& request) {
  // Each capability announced here needs a matching branch in Request, or a field that its handler
  // honours: granularity for the steps, for example, and evaluate for hovers.
  Respond(request, {{"supportsConfigurationDoneRequest", true},
                    {"supportsStepBack", true},
                    {"supportsDataBreakpoints", true},
                    {"supportsInstructionBreakpoints", true},
                    {"supportsReadMemoryRequest", true},
                    {"supportsDisassembleRequest", true},
                    {"supportsEvaluateForHovers", true},
                    {"supportsTerminateRequest", true},
                    {"supportsRestartRequest", true},
                    {"supportsSteppingGranularity", true}});
  // Sent after the response: this event tells the client that it may begin to send breakpoints and
  // the rest of its configuration.
  Event("initialized");
}

void DebugAdapter::Launch(const json& request) {
  const json* found = Member(request, "arguments");
  const json arguments = found != nullptr && found->is_object() ? *found : json::object();
  std::string program = StringMember(arguments, "program");
  if (program.empty()) {
    Fail(request, "launch needs \"program\", the path of a source file");
    return;
  }
  std::error_code error;
  // Made absolute before the directory changes, so a relative program path refers to the directory
  // the adapter was in, not to the launch's cwd.
  const std::filesystem::path absolute = std::filesystem::absolute(program, error);
  std::string cwd = StringMember(arguments, "cwd");
  // Without a cwd the program's own directory is used, so for /a/b/prog the working directory
  // becomes /a/b.
  if (cwd.empty()) cwd = absolute.parent_path().string();
  if (!sandboxed && !cwd.empty() && ::chdir(cwd.c_str()) != 0) {
    Fail(request, "cannot change to the directory '" + cwd + "'");
    return;
  }
  // Applied before the compile, so that it runs under the launch's environment. A string sets a
  // variable, null removes it and other types are ignored. Names that are empty or hold '=' are
  // skipped, as setenv refuses them.
  if (const json* env = Member(arguments, "env"); env != nullptr && env->is_object()) {
    for (const auto& [name, value] : env->items()) {
      if (name.empty() || name.find('=') != std::string::npos) continue;
      if (value.is_string()) {
        setenv(name.c_str(), value.get<std::string>().c_str(), 1);
      } else if (value.is_null()) {
        unsetenv(name.c_str());
      }
    }
  }
  stopOnEntry_ = BoolMember(arguments, "stopOnEntry");
  program = absolute.string();
  // INPUT reads the launch's input file, else nothing: standard input
  // carries the protocol.
  const std::string inputPath = StringMember(arguments, "input");
  // Opened after the change of directory, so a relative input path, unlike the program path, is
  // taken from the launch's cwd.
  FILE* input = std::fopen(inputPath.empty() || sandboxed ? "/dev/null" : inputPath.c_str(), "rb");
  if (input == nullptr) {
    Fail(request, "cannot open the input file '" + inputPath + "'");
    return;
  }
  // The earlier stream is closed only once the new one is open, so a launch that fails to open its
  // input leaves the previous stream in place. The machine is pointed at the new stream right
  // after.
  if (input_ != nullptr) std::fclose(input_);
  input_ = input;
  machine.input = input_;

  // The compile's diagnostics reach the client as output.
  char* text = nullptr;
  size_t size = 0;
  // Collects the diagnostics in a buffer that grows with them. If the stream cannot be made, text
  // stays null and size 0, and the launch goes on without reporting them as output.
  FILE* diagnostics = open_memstream(&text, &size);
  // An editor's debugger leaves the user's directory as it was: the
  // intermediate file stays in memory.
  FileOverlay overlay;
  overlay.writesInMemory = true;
  CompileRequest compile;
  compile.overlay = &overlay;
  compile.path = program.c_str();
  // Includes are found as veldrin-run finds them, from the launch's working
  // directory.
  compile.includeDirectories = IncludeSearchList({});
  compile.output.messages = nullptr;
  compile.output.diagnostics = diagnostics;
  const CompileResult& result = session_.Load(compile);
  // The buffer and its size are dependable only after a flush or close, so the stream is closed
  // before they are read. The buffer then belongs to this function and is freed once the event is
  // sent.
  if (diagnostics != nullptr) std::fclose(diagnostics);
  // Sent for a successful compile as well, so that warnings reach the client, and ahead of the
  // response.
  if (size > 0) Event("output", {{"category", "stderr"}, {"output", Utf8OrEscaped({text, size})}});
  std::free(text);
  if (!result.succeeded) {
    Fail(request, result.diagnostics.empty()
                      ? "the program did not compile"
                      : "the program did not compile: " + result.diagnostics.front().message);
    return;
  }
  launched_ = true;
  // The response precedes Start, whose events describe a program the client must already know to
  // be launched.
  Respond(request);
  if (configured_) Start();
}

void DebugAdapter::Start() {
  started_ = true;
  // The program has not moved yet, so a stop on entry needs just the event. The next command from
  // the client then sets it going.
  if (stopOnEntry_) {
    Event("stopped", {{"reason", "entry"}, {"threadId", kThread}, {"allThreadsStopped", true}});
    return;
  }
  Move(json::object(), &DebugSession::Continue);
}

// Runs one of the session's moves to its end and reports the outcome. The call blocks; messages
// that arrive meanwhile are seen through PollDuringMove.
void DebugAdapter::Move(const json& request, DebugSession::Stop (DebugSession::*move)()) {
  (void)request;
  // Remembered to tell a fresh failure from a repeated one: a failure after some progress is
  // reported as an exception stop, while one that leaves the step count unchanged ends the run.
  const int64_t before = session_.step();
  moving_ = true;
  const DebugSession::Stop stop = (session_.*move)();
  moving_ = false;
  if (stop.reason == DebugSession::Reason::kFailed && session_.step() == before) {
    // Going on from the failing instruction ends the run, as veldrin-run
    // ends it.
    SendOutput();
    Event("exited", {{"exitCode", session_.ExitStatus()}});
    Event("terminated");
    terminated_ = true;
    return;
  }
  Report(stop);
}

// Sends the part of the output that the client has not seen. sent_ never shrinks here, so nothing
// is repeated after going backwards: with 10 bytes sent, a step back to 4 sends nothing, and
// running on to 15 sends the last 5.
void DebugAdapter::SendOutput() {
  const std::string& all = session_.timeline().AllOutput();
  const size_t upTo = session_.Output().size();
  if (upTo <= sent_) return;
  Event("output", {{"category", "stdout"},
                   {"output", Utf8OrEscaped(std::string_view(all).substr(sent_, upTo - sent_))}});
  sent_ = upTo;
}

void DebugAdapter::Report(const DebugSession::Stop& stop) {
  // Output goes first, so the client shows what the program printed before it shows the stop.
  SendOutput();
  json body{{"threadId", kThread}, {"allThreadsStopped", true}};
  switch (stop.reason) {
    case DebugSession::Reason::kStep:
      body["reason"] = "step";
      break;
    case DebugSession::Reason::kBreakpoint: {
      body["reason"] = "breakpoint";
      // The stop carries just an id, so the breakpoint is looked up to see whether it was set on a
      // cell or on a source line; the client has a different reason for each.
      for (const DebugSession::Breakpoint& breakpoint : session_.breakpoints()) {
        if (breakpoint.id == stop.id && breakpoint.kind == DebugSession::BreakKind::kCell)
          body["reason"] = "instruction breakpoint";
      }
      body["hitBreakpointIds"] = json::array({stop.id});
      break;
    }
    case DebugSession::Reason::kWatch:
      body["reason"] = "data breakpoint";
      body["hitBreakpointIds"] = json::array({stop.id});
      body["description"] =
          "cell changed from " + std::to_string(stop.before) + " to " + std::to_string(stop.after);
      // Names the statement that made the change. The program has already gone past it, hence the
      // previous statement; a negative index means that there is none.
      if (const int32_t by = session_.PreviousStatement(); by >= 0)
        body["description"] = body["description"].get<std::string>() + " by " +
                              session_.map().statements[static_cast<size_t>(by)].text;
      break;
    case DebugSession::Reason::kEntry:
      body["reason"] = "entry";
      break;
    case DebugSession::Reason::kPaused:
      body["reason"] = "pause";
      break;
    case DebugSession::Reason::kFailed: {
      std::string failure = session_.failure();
      // The failure text may end in line breaks, which the client's description should not have.
      while (!failure.empty() && failure.back() == '\n')
        failure.pop_back();
      body["reason"] = "exception";
      body["description"] = failure;
      body["text"] = failure;
      break;
    }
    case DebugSession::Reason::kExited:
      // An ended program is not stopped, so this case returns before the stopped event that the
      // other cases share.
      Event("exited", {{"exitCode", session_.ExitStatus()}});
      Event("terminated");
      terminated_ = true;
      return;
  }
  Event("stopped", std::move(body));
}

// Called by the session during a move to look at waiting messages without blocking. It does
// nothing unless both callbacks are set. Setting session_.interrupt asks the session to end the
// move early.
void DebugAdapter::PollDuringMove() {
  if (!messageWaiting || !readMessage) return;
  while (messageWaiting()) {
    std::string text;
    if (!readMessage(&text)) {
      // The input ended: the adapter ends with the move.
      session_.interrupt = 1;
      exiting_ = true;
      return;
    }
    // Text that does not parse has no command and falls into the last branch, so Handle reports
    // the error after the move.
    const json message = json::parse(text, nullptr, false);
    const std::string command =
        message.is_object() ? StringMember(message, "command") : std::string();
    if (command == "pause") {
      session_.interrupt = 1;
      // Answered here, while the move is still on. The stop itself is reported when the move
      // returns.
      Respond(message);
    } else if (command == "disconnect" || command == "terminate") {
      session_.interrupt = 1;
      // Put at the front so that ending the session overtakes requests that are already waiting.
      deferred_.push_front(text);
    } else {
      deferred_.push_back(text);
    }
  }
}

// Describes a file of the debug map by name and full path. An index outside the map, such as -1,
// gives an empty object.
DebugAdapter::json DebugAdapter::SourceOf(int32_t file) const {
  const DebugMap& map = session_.map();
  if (file < 0 || static_cast<size_t>(file) >= map.files.size()) return json::object();
  const std::string path = FileOverlay::Normalised(map.files[static_cast<size_t>(file)].path);
  return {{"name", std::filesystem::path(path).filename().string()}, {"path", path}};
}

void DebugAdapter::SetBreakpoints(const json& request) {
  const json& arguments = ObjectMember(request, "arguments");
  const std::string path = StringMember(ObjectMember(arguments, "source"), "path");
  if (path.empty()) {
    Fail(request, "setBreakpoints needs source.path");
    return;
  }
  std::vector<int64_t> lines;
  if (const json* list = Member(arguments, "breakpoints"); list != nullptr && list->is_array()) {
    for (const json& entry : *list)
      lines.push_back(IntegerMember(entry, "line", 0));
  } else if (const json* old = Member(arguments, "lines"); old != nullptr && old->is_array()) {
    for (const json& line : *old)
      lines.push_back(line.is_number_integer() ? line.get<int64_t>() : 0);
  }
  // Normalised so that different spellings of one path share an entry, and so that the key can be
  // compared with the map's files below.
  const std::string key = FileOverlay::Normalised(path);
  // The request carries the complete set for this file, so the previous ones are removed first; an
  // empty list therefore clears the file. Breakpoints of other files stay.
  for (const int32_t id : lineBreakpoints_[key])
    session_.Delete(id);
  lineBreakpoints_[key].clear();
  int32_t file = -1;
  if (session_.loaded()) {
    for (size_t i = 0; i < session_.map().files.size(); ++i) {
      if (FileOverlay::Normalised(session_.map().files[i].path) == key)
        file = static_cast<int32_t>(i);
    }
  }
  json answered = json::array();
  // Every requested line gets one answer, in the order asked, since the client matches them by
  // position. A line that is missing or no integer was stored as 0 and is answered as unverified.
  for (const int64_t line : lines) {
    std::string error =
        session_.loaded() ? "the file is not part of the program" : "no program is launched yet";
    const int32_t id = file >= 0 && line > 0 && line <= INT32_MAX
                           ? session_.BreakAtLine(file, static_cast<int32_t>(line),
                                                  std::filesystem::path(key).filename().string() +
                                                      ":" + std::to_string(line),
                                                  &error)
                           : -1;
    if (id < 0) {
      answered.push_back({{"verified", false}, {"line", line}, {"message", error}});
      continue;
    }
    lineBreakpoints_[key].push_back(id);
    answered.push_back({{"verified", true},
                        {"id", id},
                        {"line", session_.breakpoints().back().line},
                        {"source", SourceOf(file)}});
  }
  Respond(request, {{"breakpoints", answered}});
}

// Resolves a cell number, such as 12, [12] or 0xc, or a label to a cell of the store, or gives -1.
// A number is never tried as a label. A label on cell 10 resolves to 11, the cell after it, which
// matches what Variables shows for that label.
int32_t DebugAdapter::CellNamed(const std::string& name) const {
  std::string text = name;
  if (text.size() > 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  int64_t number = 0;
  if (ParseNumber(text, &number))
    return machine.Contains(number) ? static_cast<int32_t>(number) : -1;
  if (!session_.loaded()) return -1;
  const DebugMap::Label* label = session_.map().FindLabel(name);
  return label != nullptr && machine.Contains(int64_t{label->cell} + 1) ? label->cell + 1 : -1;
}

void DebugAdapter::DataBreakpointInfo(const json& request) {
  const std::string name = StringMember(ObjectMember(request, "arguments"), "name");
  const int32_t cell = CellNamed(name);
  if (cell < 0) {
    // A null dataId is how the protocol says that no data breakpoint can be set here; the request
    // itself still succeeds.
    Respond(request, {{"dataId", nullptr}, {"description", "'" + name + "' names no cell"}});
    return;
  }
  // The id is the cell number behind a "cell:" prefix, which SetDataBreakpoints takes apart again.
  // A label on cell 10 yields "cell:11".
  Respond(request, {{"dataId", "cell:" + std::to_string(cell)},
                    {"description", "cell " + std::to_string(cell) + " (" + name + ")"},
                    {"accessTypes", json::array({"write"})},
                    {"canPersist", true}});
}

// Shared by the breakpoint kinds whose request replaces the whole set. It deletes the old ids,
// calls `add` for each entry and answers in the same order. `add` returns the new id, or a
// negative number with the reason in *error.
void DebugAdapter::ReplaceBreakpoints(
    const json& request, std::vector<int32_t>* ids,
    const std::function<int32_t(const json& entry, std::string* error)>& add) {
  for (const int32_t id : *ids)
    session_.Delete(id);
  ids->clear();
  json answered = json::array();
  if (const json* list = Member(ObjectMember(request, "arguments"), "breakpoints");
      list != nullptr && list->is_array()) {
    for (const json& entry : *list) {
      std::string error;
      const int32_t id = add(entry, &error);
      if (id < 0) {
        answered.push_back({{"verified", false}, {"message", error}});
        continue;
      }
      ids->push_back(id);
      answered.push_back({{"verified", true}, {"id", id}});
    }
  }
  Respond(request, {{"breakpoints", answered}});
}

void DebugAdapter::SetDataBreakpoints(const json& request) {
  ReplaceBreakpoints(request, &dataBreakpoints_, [this](const json& entry, std::string* error) {
    const std::string dataId = StringMember(entry, "dataId");
    int64_t cell = -1;
    *error = "'" + dataId + "' is no cell";
    // The number is held to the range of int32_t before it is narrowed for Watch, so a huge one
    // cannot wrap round to some other cell.
    const bool named = dataId.starts_with("cell:") && ParseNumber(dataId.substr(5), &cell) &&
                       cell >= INT32_MIN && cell <= INT32_MAX;
    return named ? session_.Watch(static_cast<int32_t>(cell), dataId, error) : -1;
  });
}

void DebugAdapter::SetInstructionBreakpoints(const json& request) {
  ReplaceBreakpoints(
      request, &instructionBreakpoints_, [this](const json& entry, std::string* error) {
        int64_t address = 0;
        *error = "the instruction reference is no cell";
        // References are byte addresses, four bytes a cell.
        const bool named = ParseNumber(StringMember(entry, "instructionReference"), &address);
        // With the reference "40" and an offset of 8, the address is 48 and the cell 12.
        const int64_t cell = (address + IntegerMember(entry, "offset", 0)) / 4;
        return named && cell >= 0 && cell <= INT32_MAX
                   ? session_.BreakAtCell(static_cast<int32_t>(cell), "*" + std::to_string(cell),
                                          error)
                   : -1;
      });
}

std::string DebugAdapter::Listed(int32_t cell, int32_t* length) const {
  *length = 1;
  if (!machine.Contains(cell)) return "";
  // A cell that holds no instruction has the length 0 and is listed as a single cell, which also
  // lets callers advance past it.
  const int32_t instruction = InstructionLength(machine.cells[cell]);
  if (instruction > 0) *length = instruction;
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  if (stream == nullptr) return "";
  // List prints to the machine's message stream, so that stream is swapped for a memory buffer
  // during the call and put back right after; otherwise the program's later messages would go to a
  // closed stream.
  FILE* messages = machine.messages;
  machine.messages = stream;
  machine.List(cell, 1);
  machine.messages = messages;
  // Closing the stream completes the text and its size; the buffer is then copied and freed.
  std::fclose(stream);
  std::string line(text, size);
  std::free(text);
  // "   12: ADD 3, 5\n": the text after the cell's number.
  const size_t colon = line.find(": ");
  if (colon != std::string::npos) line = line.substr(colon + 2);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  return line;
}

void DebugAdapter::StackTrace(const json& request) {
  json frames = json::array();
  const std::vector<DebugSession::Frame> chain = session_.Frames();
  // Addresses in the protocol count bytes, four to a cell, so ip 12 is sent as "48". The widening
  // comes before the multiplication to keep it from overflowing.
  const std::string ip = std::to_string(int64_t{session_.ip()} * 4);
  if (chain.empty()) {
    int32_t length = 0;
    frames.push_back(
        {{"id", 0},
         {"name", "cell " + std::to_string(session_.ip()) + ": " + Listed(session_.ip(), &length)},
         {"line", 0},
         {"column", 0},
         {"instructionPointerReference", ip}});
  }
  for (size_t i = 0; i < chain.size(); ++i) {
    const DebugSession::Frame& frame = chain[i];
    std::string name = frame.text;
    if (frame.kind == DebugSession::Frame::Kind::kInclude)
      name = "included from " + std::filesystem::path(frame.text).filename().string();
    json entry{{"id", i},
               {"name", name},
               {"source", SourceOf(frame.file)},
               {"line", frame.line},
               {"column", std::max(frame.column, 1)}};
    // Only the innermost frame stands at ip; the others just tell how the source got there.
    if (i == 0) entry["instructionPointerReference"] = ip;
    frames.push_back(std::move(entry));
  }
  Respond(request, {{"stackFrames", frames}, {"totalFrames", frames.size()}});
}

void DebugAdapter::Scopes(const json& request) {
  Respond(request,
          {{"scopes",
            json::array(
                {{{"name", "Registers"}, {"variablesReference", kRegisters}, {"expensive", false}},
                 {{"name", "Labels"}, {"variablesReference", kLabels}, {"expensive", false}},
                 {{"name", "Cells around ip"},
                  {"variablesReference", kCellsAroundIp},
                  {"expensive", false}}})}});
}

void DebugAdapter::Variables(const json& request) {
  const int64_t reference =
      IntegerMember(ObjectMember(request, "arguments"), "variablesReference", 0);
  json variables = json::array();
  const auto variable = [](const std::string& name, const std::string& value, int64_t cell) {
    json entry{{"name", name}, {"value", value}, {"variablesReference", 0}};
    // A negative cell marks a value that does not live in the store, such as the step count, and
    // gets no memory reference.
    if (cell >= 0) entry["memoryReference"] = std::to_string(cell * 4);
    return entry;
  };
  if (reference == kRegisters) {
    variables.push_back(variable("ip", std::to_string(session_.ip()), session_.ip()));
    variables.push_back(variable("step", std::to_string(session_.step()), -1));
  } else if (reference == kLabels) {
    const DebugMap& map = session_.map();
    for (const DebugMap::Label& label : map.labels) {
      // A name defined twice shows the definition that references use.
      if (map.FindLabel(label.name) != &label) continue;
      const int64_t cell = int64_t{label.cell} + 1;
      if (!machine.Contains(label.cell)) continue;
      std::string value;
      // For a label on a kCite instruction, the value shown is the operand in the next cell. A
      // label on anything else shows the listed instruction.
      if (machine.cells[label.cell] == kCite && machine.Contains(cell)) {
        value = std::to_string(machine.cells[cell]);
      } else {
        int32_t length = 0;
        value = Listed(label.cell, &length);
      }
      json entry = variable(label.name, value, cell);
      entry["evaluateName"] = label.name;
      entry["type"] =
          "cell " + std::to_string(cell) + " (label on cell " + std::to_string(label.cell) + ")";
      variables.push_back(std::move(entry));
    }
  } else if (reference == kCellsAroundIp) {
    const int64_t ip = session_.ip();
    for (int64_t cell = ip - kCellsShown; cell <= ip + kCellsShown; ++cell) {
      if (!machine.Contains(cell)) continue;
      json entry =
          variable("[" + std::to_string(cell) + "]", std::to_string(machine.cells[cell]), cell);
      entry["evaluateName"] = "[" + std::to_string(cell) + "]";
      variables.push_back(std::move(entry));
    }
  } else {
    Fail(request, "no such variables reference");
    return;
  }
  Respond(request, {{"variables", variables}});
}

void DebugAdapter::ReadMemory(const json& request) {
  const json& arguments = ObjectMember(request, "arguments");
  int64_t base = 0;
  if (!ParseNumber(StringMember(arguments, "memoryReference"), &base)) {
    Fail(request, "the memory reference is no address");
    return;
  }
  // Capped at 2^22 bytes, which bounds the size of one response; a negative count becomes 0.
  const int64_t count =
      std::clamp<int64_t>(IntegerMember(arguments, "count", 0), 0, int64_t{1} << 22);
  const int64_t start = base + IntegerMember(arguments, "offset", 0);
  const int64_t storeBytes = int64_t{machine.capacity} * 4;
  std::string bytes;
  int64_t address = start;
  // Bytes before the store are unreadable; the response starts at the first
  // readable one.
  if (address < 0) address = std::min<int64_t>(0, start + count);
  // A read from -4 of 16 bytes thus covers the addresses 0 to 11: 12 bytes are returned and 4 are
  // counted as unreadable. A read that ends before 0 or begins after the store returns none.
  const int64_t end = std::min(start + count, storeBytes);
  for (int64_t at = address; at < end; ++at) {
    const auto value = static_cast<uint32_t>(machine.cells[at / 4]);
    // Takes the bytes of a cell from the lowest up, whatever the order on the host: a cell of 258
    // reads as 02 01 00 00.
    bytes.push_back(static_cast<char>((value >> (8 * (at % 4))) & 0xFF));
  }
  json body{{"address", std::to_string(std::max<int64_t>(address, 0))}, {"data", Base64(bytes)}};
  const int64_t unreadable = count - static_cast<int64_t>(bytes.size());
  if (unreadable > 0) body["unreadableBytes"] = unreadable;
  Respond(request, std::move(body));
}

void DebugAdapter::Disassemble(const json& request) {
  const json& arguments = ObjectMember(request, "arguments");
  int64_t base = 0;
  if (!ParseNumber(StringMember(arguments, "memoryReference"), &base)) {
    Fail(request, "the memory reference is no address");
    return;
  }
  const int64_t wanted =
      std::clamp<int64_t>(IntegerMember(arguments, "instructionCount", 0), 0, 100000);
  const int64_t skip = IntegerMember(arguments, "instructionOffset", 0);
  const int64_t cell = (base + IntegerMember(arguments, "offset", 0)) / 4;
  // Instruction boundaries are found by decoding from cell 0, as the
  // listing does.
  std::vector<int32_t> starts;
  int64_t index = -1;
  for (int32_t at = 0; at < machine.capacity;) {
    // Keeps the last instruction that starts at or before the wanted cell. With starts at 0, 4 and
    // 6, cell 5 gives index 1; an instructionOffset of -1 then begins the listing at cell 0.
    if (at <= cell) index = static_cast<int64_t>(starts.size());
    starts.push_back(at);
    const int32_t length = InstructionLength(machine.cells[at]);
    // A cell that starts no instruction advances by one, so the loop is sure to end.
    at += length > 0 ? length : 1;
  }
  json instructions = json::array();
  // The client expects exactly as many entries as it asked for, so positions before the first or
  // after the last instruction are filled with invalid placeholders.
  for (int64_t k = 0; k < wanted; ++k) {
    const int64_t position = index + skip + k;
    if (position < 0 || position >= static_cast<int64_t>(starts.size())) {
      instructions.push_back({{"address", std::to_string(std::max<int64_t>(-1, position) * 4)},
                              {"instruction", "??"},
                              {"presentationHint", "invalid"}});
      continue;
    }
    const int32_t at = starts[static_cast<size_t>(position)];
    int32_t length = 0;
    json entry{{"address", std::to_string(int64_t{at} * 4)}, {"instruction", Listed(at, &length)}};
    std::string bytes;
    // An instruction at the end of the store may claim more cells than are left, so the loop stops
    // there as well.
    for (int32_t i = 0; i < length && machine.Contains(int64_t{at} + i); ++i) {
      char hex[12];
      std::snprintf(hex, sizeof hex, "%s%08x", i == 0 ? "" : " ",
                    static_cast<uint32_t>(machine.cells[at + i]));
      bytes += hex;
    }
    entry["instructionBytes"] = bytes;
    // Cells that belong to no statement have a negative index and get no source position.
    const int32_t statement = session_.map().StatementAt(at);
    if (statement >= 0) {
      const DebugMap::Statement& s = session_.map().statements[static_cast<size_t>(statement)];
      entry["location"] = SourceOf(s.file);
      entry["line"] = s.line;
    }
    instructions.push_back(std::move(entry));
  }
  Respond(request, {{"instructions", instructions}});
}

void DebugAdapter::Evaluate(const json& request) {
  const std::string expression = StringMember(ObjectMember(request, "arguments"), "expression");
  Cell value = 0;
  std::string error;
  if (!session_.Evaluate(expression, &value, &error)) {
    Fail(request, error);
    return;
  }
  json body{{"result", std::to_string(value)}, {"variablesReference", 0}};
  // A bare number or label also gets a memory reference, so that the client can open the store
  // there. The bracketed form is left out, and so is an expression that CellNamed cannot resolve.
  const int32_t cell = CellNamed(expression);
  if (cell >= 0 && !expression.starts_with('['))
    body["memoryReference"] = std::to_string(int64_t{cell} * 4);
  Respond(request, std::move(body));
}
