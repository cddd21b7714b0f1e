/*
 * Takes JSON-RPC messages of the language server protocol, dispatches each to a handler and sends
 * the answers and notifications through one callback. Edits change the text held in the overlay
 * and mark units, each a root document with the files it reads, as dirty; Check later compiles the
 * dirty units in memory and publishes their diagnostics. Requests join a lexical index of the
 * current text with what the last compile recorded in the unit, such as cells, labels and
 * expansions. Lines and columns are counted in bytes from 0 inside, compile records count from 1,
 * and positions are converted to the client's encoding where they enter and leave. Handlers keep
 * pointers into the cached texts, symbols and units, so no edit or Check may run in the middle of
 * a request.
 */
#include "language_server/language_server.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "assembler/compile.h"
#include "assembler/include_search.h"
#include "foundation/ascii.h"
#include "foundation/file_uri.h"
#include "machine/cell_machine.h"
#include "machine/instruction.h"
#include "preprocessor/preprocessor.h"

namespace {

using json = nlohmann::json;

// Error codes of the protocol.
constexpr int32_t kParseError = -32700;
// Also the answer to a second initialize and to any request that comes after shutdown.
constexpr int32_t kInvalidRequest = -32600;
constexpr int32_t kMethodNotFound = -32601;
// Dispatch gives this code to each json::exception that a handler lets out, so a missing member
// and one of the wrong type look alike to the client.
constexpr int32_t kInvalidParams = -32602;
constexpr int32_t kServerNotInitialized = -32002;
// For a well-formed request that cannot be carried out: handlers throw std::invalid_argument with
// the text for the client, and Dispatch maps that and a lack of memory to this code.
constexpr int32_t kRequestFailed = -32803;

// Initialize announces this name and ExecuteCommand compares against it; any other command is
// refused.
constexpr const char* kPreprocessedLineCommand = "veldrin.preprocessedLine";
// Marks an environment variable that was not set before the settings set it.
constexpr const char* kUnset = "\x01";

// What each instruction does, by opcode.
struct InstructionDoc {
  // Hover shows the alias beside the name; Completion offers it as an item of its own while no
  // word has been typed.
  const char* alias;
  const char* written;
  const char* effect;
};
// The index is the opcode: Hover and Completion subscript the table with it unchecked, so the
// order must follow the machine's numbering. Completion walks opcodes 0 to 10, which are these
// eleven entries; a new instruction needs a row here and a higher bound there.
constexpr InstructionDoc kInstructionDocs[] = {
    {".", "STOP", "ends a program: a run stops in front of it"},
    {"\"", "CITE v", "nothing; its operand is a constant the program can use"},
    {":=", "COPY s, d, n", "copies as many cells as cell n holds, from s on to d on"},
    {"@", "NORM c, t, f", "cell t becomes cell f if it passes test c, else 0"},
    {"+", "ADD a, b", "cell b = cell b + cell a"},
    {"-", "SUB a, b", "cell b = cell b - cell a"},
    {"*", "MUL a, b", "cell b = cell b * cell a (the low 32 bits)"},
    {"/", "DIV a, b", "cell b = cell b / cell a, rounded toward zero"},
    {"<<", "OUTPUT a", "prints cell a as one character (its low 8 bits)"},
    {">>", "INPUT a", "reads nothing; prints \"Input character to cell a\""},
    {"~&", "NAND a, b", "cell b = (NOT cell a) AND (NOT cell b)"},
};
// Parallel to the tokens below and indexed by the mnemonic's value less 100: value 103 gives index
// 3, the token > with the text x > 0. A change to one array must be made at the same place in the
// other.
constexpr const char* kComparisonDocs[] = {"x = 0", "x <> 0", "x < 0", "x > 0", "x <= 0", "x >= 0"};
constexpr const char* kComparisonTokens[] = {"=", "<>", "<", ">", "<=", ">="};

struct DirectiveDoc {
  // The character that follows ## in the source. Completion inserts just this character, since the
  // two signs are typed already.
  char kind;
  const char* text;
};
// Completion offers the directives in this order; Hover looks them up by kind through
// DirectiveText.
constexpr DirectiveDoc kDirectiveDocs[] = {
    {':', "`##:NAME body` defines a macro"},
    {'<', "`##<path.` includes a file"},
    {'~', "`##~cond` starts a conditional section"},
    {'@', "`##@cond` ends the current section and starts the next one"},
    {'.', "`##.` ends a conditional section"},
    {'$', "`##$` writes a pseudo-random number, new at every compile"},
    {'_', "`##_` writes the number of the current line minus 5"},
    {'{', "`##{` writes how many `{` were copied so far in this file"},
    {'}', "`##}` writes how many `}` were copied so far, modulo 5"},
    {'i', "`##i` writes `complex(0,1)`"},
};

// Gives null for a character without an entry, which Hover turns into an empty answer.
const char* DirectiveText(char kind) {
  for (const DirectiveDoc& doc : kDirectiveDocs)
    if (doc.kind == kind) return doc.text;
  return nullptr;
}

// Label names pass through this on both sides of a lookup, so labels match whatever their case.
// Macro names are looked up as written and must not be passed through it, except for the looser
// matching of Completion and WorkspaceSymbols.
std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    c = AsciiUpper(c);
  return upper;
}

// Bytes of a UTF-8 sequence that starts with `lead` (a malformed byte: 1).
size_t SequenceLength(unsigned char lead) {
  // The result is at least 1, also for a stray continuation byte or a lead of 0xf8 and above, so
  // loops that step by it move forward. It can reach past the end of a text that is cut inside a
  // sequence; callers clip it to the length.
  if (lead >= 0xf0 && lead < 0xf8) return 4;
  if (lead >= 0xe0 && lead < 0xf0) return 3;
  if (lead >= 0xc0 && lead < 0xe0) return 2;
  return 1;
}

// Null means that the value is no object or lacks the member. A member that is present with the
// value null is found, so callers still test the type. The pointer leads into the object and lasts
// no longer than it.
const json* Member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// For optional members: a missing one and one of another type both give the empty string, without
// an exception.
std::string StringMember(const json& object, const char* name) {
  const json* member = Member(object, name);
  return member != nullptr && member->is_string() ? member->get<std::string>() : std::string();
}

// A required member of the right type; throws json::type_error otherwise,
// which the dispatch turns into an invalid-params error.
const json& Required(const json& object, const char* name) {
  const json* member = Member(object, name);
  // A missing member throws other_error here; a wrong type shows up later, when the caller's get
  // raises type_error. Both derive from json::exception, which Dispatch catches.
  if (member == nullptr)
    throw json::other_error::create(501, std::string("missing ") + name, nullptr);
  return *member;
}

// Builds the text shown for a macro, from its documented arguments if there are some, else from
// the parameters counted in its body: a body with two of them gives NAME(#0, #1). SignatureHelp
// cuts the result apart again, so the name, one parenthesis, the separator of comma and space and
// the closing parenthesis must stay as they are.
std::string MacroSignature(const std::string& name, const std::string& body, const MacroDoc* doc) {
  // The documented text "(no argument)" is not put between the parentheses; the counted form is
  // used then, which is NAME() for a body without parameters.
  if (doc != nullptr && doc->arguments != "(no argument)") return name + "(" + doc->arguments + ")";
  bool variadic = false;
  const int32_t count = MacroParameterCount(body, &variadic);
  std::string signature = name + "(";
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) signature += ", ";
    signature += "#" + std::to_string(i);
  }
  if (variadic) signature += ", ...";
  return signature + ")";
}

// Spans are half open, so two that merely touch do not overlap: columns 3 to 5 and 5 to 6 fail the
// second test, since 5 < 5 is false. Rename uses this to keep its edits apart.
bool Overlaps(const SourceIndex::Span& a, const SourceIndex::Span& b) {
  return a.line == b.line && a.column < b.column + b.length && b.column < a.column + a.length;
}

}  // namespace

// The callback gets the JSON text of one message per call; no Content-Length header is added here.
LanguageServer::LanguageServer(std::function<void(const std::string&)> send)
    : send_(std::move(send)) {
  // Makes a compile put the files it writes into the overlay instead of on the disk;
  // CompileFromMemory picks the intermediate text up there and removes it.
  overlay_.writesInMemory = true;
}

// Returns false for the exit notification alone, which tells the caller to stop; broken messages
// are answered with an error and the loop goes on.
bool LanguageServer::Handle(const std::string& text) {
  // With exceptions turned off, text that does not parse gives a discarded value, tested next,
  // instead of a throw.
  json message = json::parse(text, nullptr, false);
  if (message.is_discarded()) {
    Error(nullptr, kParseError, "the message is not JSON");
    return true;
  }
  if (!message.is_object()) {
    Error(nullptr, kInvalidRequest, "a message is a JSON object");
    return true;
  }
  const json* method = Member(message, "method");
  // Such a message would fail the check for a method in Dispatch and be answered with an error,
  // although a response must get no answer.
  if (method == nullptr && Member(message, "id") != nullptr &&
      (Member(message, "result") != nullptr || Member(message, "error") != nullptr)) {
    return true;  // a response to nothing that the server asked
  }
  // Tested before Dispatch, so that exit works in every state, also before initialize, where other
  // notifications are dropped.
  if (method != nullptr && method->is_string() && *method == "exit") {
    // The exit status is 0 if a shutdown request came first and 1 if the client left without one.
    exitStatus_ = shutdown_ ? 0 : 1;
    return false;
  }
  Dispatch(message);
  return true;
}

// The id is null because without a usable header there is no message to take it from.
void LanguageServer::BadHeader() {
  Error(nullptr, kParseError, "the message header names no valid Content-Length");
}

// Sorts a message into request or notification by whether it has an id, checks its shape and the
// server's state, and turns exceptions into error answers. Handlers can therefore throw at any
// depth instead of passing errors up.
void LanguageServer::Dispatch(const json& message) {
  const json* method = Member(message, "method");
  const json* id = Member(message, "id");
  // An id that is present but null counts as invalid, not as absent: the message is then answered
  // with an error and not taken for a notification.
  const bool idValid =
      id != nullptr && (id->is_string() || id->is_number_integer() || id->is_number_unsigned());
  // The error echoes the id if it is usable, so that the client can match it to its request, and
  // carries null otherwise.
  if (method == nullptr || !method->is_string() || (id != nullptr && !idValid)) {
    Error(idValid ? *id : json(nullptr), kInvalidRequest,
          "a request needs a string \"method\" and a number or string \"id\"");
    return;
  }
  const json* paramsMember = Member(message, "params");
  // Absent params become an empty object, so a handler that needs a member reports it as missing
  // by the usual path.
  const json params = paramsMember != nullptr ? *paramsMember : json::object();
  if (paramsMember != nullptr && !params.is_object() && !params.is_array()) {
    if (id != nullptr) Error(*id, kInvalidParams, "\"params\" is an object or an array");
    return;
  }
  const std::string name = method->get<std::string>();
  // This branch stands before the state checks because they answer with errors, and a notification
  // gets none; Notification tests the same state itself and stays silent.
  if (id == nullptr) {
    try {
      Notification(name, params);
    } catch (const json::exception&) {
      // A notification has no answer: one of the wrong shape is dropped.
    }
    return;
  }
  // Only initialize may pass before the server is initialized. After shutdown the next check
  // refuses initialize as well.
  if (!initialized_ && name != "initialize") {
    Error(*id, kServerNotInitialized, "the server is not initialized");
    return;
  }
  if (shutdown_) {
    Error(*id, kInvalidRequest, "the server is shut down");
    return;
  }
  // A handler's result is computed before Respond is called, so a handler that throws has sent no
  // answer yet and the error below is the only one for this id.
  try {
    Request(name, *id, params);
  } catch (const json::exception& error) {
    Error(*id, kInvalidParams, std::string("invalid params: ") + error.what());
  } catch (const std::invalid_argument& error) {
    Error(*id, kRequestFailed, error.what());
  } catch (const std::bad_alloc&) {
    Error(*id, kRequestFailed, "out of memory");
  }
}

void LanguageServer::Request(const std::string& method, const json& id, const json& params) {
  using Handler = json (LanguageServer::*)(const json&);
  // Maps method names to member functions that take the params and return the result. A new
  // handler also needs its capability announced in Initialize, or clients will not ask for it.
  static const std::map<std::string, Handler> kHandlers = {
      {"textDocument/hover", &LanguageServer::Hover},
      {"textDocument/definition", &LanguageServer::Definition},
      {"textDocument/references", &LanguageServer::References},
      {"textDocument/documentSymbol", &LanguageServer::DocumentSymbols},
      {"workspace/symbol", &LanguageServer::WorkspaceSymbols},
      {"textDocument/prepareRename", &LanguageServer::PrepareRename},
      {"textDocument/rename", &LanguageServer::Rename},
      {"textDocument/completion", &LanguageServer::Completion},
      {"textDocument/signatureHelp", &LanguageServer::SignatureHelp},
      {"textDocument/foldingRange", &LanguageServer::FoldingRanges},
      {"textDocument/inlayHint", &LanguageServer::InlayHints},
      {"textDocument/semanticTokens/full", &LanguageServer::SemanticTokens},
      {"workspace/executeCommand", &LanguageServer::ExecuteCommand},
  };
  // The two methods that change the server's state are treated apart from the table, since the
  // flag and the answer must change together.
  if (method == "initialize") {
    if (initialized_) {
      Error(id, kInvalidRequest, "the server is initialized already");
      return;
    }
    // The flag is set after Initialize returns: if the params make it throw, the server stays
    // uninitialized and the client can send initialize again.
    json result = Initialize(params);
    initialized_ = true;
    Respond(id, std::move(result));
    return;
  }
  // Only raises the flag; the server goes on reading messages until exit. From now on requests are
  // refused and notifications ignored.
  if (method == "shutdown") {
    shutdown_ = true;
    Respond(id, nullptr);
    return;
  }
  const auto handler = kHandlers.find(method);
  if (handler == kHandlers.end()) {
    Error(id, kMethodNotFound, "unknown method '" + method + "'");
    return;
  }
  // A request about a document needs it open; one about a file the server
  // does not know answers with nothing.
  Respond(id, (this->*handler->second)(params));
}

// Edits and settings arrive here. Nothing is compiled on the spot: the handlers change the stored
// state and mark units dirty for Check.
void LanguageServer::Notification(const std::string& method, const json& params) {
  if (!initialized_ || shutdown_) return;
  if (method == "textDocument/didOpen") {
    DidOpen(params);
  } else if (method == "textDocument/didChange") {
    DidChange(params);
  } else if (method == "textDocument/didClose") {
    DidClose(params);
  } else if (method == "workspace/didChangeConfiguration") {
    // The settings may come wrapped in a section of the server's own name or bare; both forms are
    // taken.
    const json& settings = Required(params, "settings");
    const json* veldrin = Member(settings, "veldrin");
    Configure(veldrin != nullptr ? *veldrin : settings);
    // New variables or include directories can change what any program reads or means, so every
    // open document marks its units to be compiled again, though no text changed.
    for (const auto& [path, document] : documents_)
      Touch(path);
  }
  // Other notifications (initialized, didSave, $/cancelRequest, ...) need
  // nothing: every check runs as soon as the input is idle.
}

// Writes the message on one line and with non-ASCII characters as they are. Sources can hold bytes
// that are not valid UTF-8, for which dump would throw; the replace handler substitutes them, so
// the answer still goes out.
void LanguageServer::Respond(const json& id, json result) {
  send_(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}.dump(
      -1, ' ', false, json::error_handler_t::replace));
}

// An error takes the place of the result in the answer. The id may be null, for messages whose own
// id could not be read.
void LanguageServer::Error(const json& id, int32_t code, const std::string& message) {
  send_(
      json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}}.dump(
          -1, ' ', false, json::error_handler_t::replace));
}

// Carries no id, so the client sends nothing back.
void LanguageServer::Notify(const std::string& method, json params) {
  send_(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}.dump(
      -1, ' ', false, json::error_handler_t::replace));
}

// Settles the position encoding, the working directory and the settings, then lists what the
// server can do. No document is open yet, so Configure needs no Touch to follow it here.
json LanguageServer::Initialize(const json& params) {
  const json* capabilities = Member(params, "capabilities");
  const json* general = capabilities != nullptr ? Member(*capabilities, "general") : nullptr;
  const json* encodings = general != nullptr ? Member(*general, "positionEncodings") : nullptr;
  if (encodings != nullptr && encodings->is_array()) {
    // UTF-16 is the protocol's default and stays in use unless the client lists utf-8, which
    // spares the conversion since columns are bytes inside. The choice is reported in the result
    // and holds for the whole session.
    for (const json& encoding : *encodings)
      if (encoding == "utf-8") utf8_ = true;
  }
  // Includes are found from the workspace folder, as veldrin-run finds them
  // from the directory it runs in; a setting may name another directory.
  std::string directory;
  // The sources of the directory are tried in falling order: the first workspace folder, rootUri,
  // rootPath. Each later one is read only while the directory is still empty.
  const json* folders = Member(params, "workspaceFolders");
  if (folders != nullptr && folders->is_array() && !folders->empty())
    directory = PathOfUri(StringMember((*folders)[0], "uri"));
  if (directory.empty()) directory = PathOfUri(StringMember(params, "rootUri"));
  if (directory.empty()) directory = StringMember(params, "rootPath");
  const json* options = Member(params, "initializationOptions");
  if (options != nullptr) {
    // A working directory named in the options wins over all that the client derived from its
    // workspace.
    const std::string chosen = StringMember(*options, "workingDirectory");
    if (!chosen.empty()) directory = chosen;
    Configure(*options);
  }
  // Changes the directory of the whole process, from which relative includes are then looked up
  // and file names completed. A failure is logged as a warning and the server goes on in the
  // directory it was in. With followWorkspace off the process stays where it is.
  if (followWorkspace && !directory.empty() && chdir(directory.c_str()) != 0) {
    Notify("window/logMessage",
           {{"type", 2}, {"message", "veldrin-lsp: cannot change to the directory " + directory}});
  }
  // Semantic tokens carry an index into this list, so its order must equal that of the Type enum
  // in SemanticTokens: keyword is 0, comment is 8.
  json tokenTypes = {"keyword",   "variable", "function", "macro",  "operator",
                     "parameter", "string",   "number",   "comment"};
  // Change kind 2 asks for incremental edits, which DidChange applies range by range. The single
  // token modifier is bit 0, so a declaration is sent as the value 1.
  json result = {{"capabilities",
                  {{"positionEncoding", utf8_ ? "utf-8" : "utf-16"},
                   {"textDocumentSync",
                    {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
                   {"hoverProvider", true},
                   {"definitionProvider", true},
                   {"referencesProvider", true},
                   {"documentSymbolProvider", true},
                   {"workspaceSymbolProvider", true},
                   {"renameProvider", {{"prepareProvider", true}}},
                   {"completionProvider", {{"triggerCharacters", {"#", "<", "/"}}}},
                   {"signatureHelpProvider", {{"triggerCharacters", {"(", ","}}}},
                   {"foldingRangeProvider", true},
                   {"inlayHintProvider", true},
                   {"semanticTokensProvider",
                    {{"legend", {{"tokenTypes", tokenTypes}, {"tokenModifiers", {"declaration"}}}},
                     {"full", true}}},
                   {"executeCommandProvider", {{"commands", {kPreprocessedLineCommand}}}}}},
                 {"serverInfo", {{"name", "veldrin-lsp"}, {"version", "1.1"}}}};
  return result;
}

// A key that is absent leaves the earlier setting in force; a list of directories replaces the old
// one whole, its non-strings skipped. The environment goes first because it can throw, and then
// the directories are still unchanged. Units compiled before do not notice the change until they
// are touched.
void LanguageServer::Configure(const json& settings) {
  const json* environment = Member(settings, "environment");
  if (environment != nullptr) SetEnvironment(*environment);
  const json* directories = Member(settings, "includeDirectories");
  if (directories != nullptr && directories->is_array()) {
    includeDirectories_.clear();
    for (const json& directory : *directories)
      if (directory.is_string()) includeDirectories_.push_back(directory.get<std::string>());
  }
}

// Applies a set of variables to the process in place of the set applied before. Each call first
// undoes the last one, so a variable that is dropped from the settings gets back the value the
// process started with.
void LanguageServer::SetEnvironment(const json& environment) {
  // Checked before anything is undone, so that settings of the wrong type leave the environment as
  // it was.
  if (!environment.is_object())
    throw json::type_error::create(302, "environment is an object", nullptr);
  // The variables that earlier settings set get back what they hid.
  for (const auto& [name, original] : environment_) {
    // The marker tells a variable that did not exist from one that was empty, which has to come
    // back as empty.
    if (original == kUnset)
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), original.c_str(), 1);
  }
  environment_.clear();
  for (const auto& [name, value] : environment.items()) {
    // The C library refuses such names, so they are skipped before they enter the record of what
    // to restore.
    if (name.empty() || name.find('=') != std::string::npos) continue;
    // Read after the earlier settings were undone, so it is the process's own value. With X=a at
    // the start and settings that say b and then c, the second call restores a, records a and sets
    // c; recording b would make the first setting permanent.
    const char* original = std::getenv(name.c_str());
    environment_[name] = original != nullptr ? original : kUnset;
    // Null and false remove a variable. True is stored as 1, a string without its quotes, and
    // anything else as its JSON text, so the number 5 becomes the string 5.
    if (value.is_null() || (value.is_boolean() && !value.get<bool>())) {
      unsetenv(name.c_str());
    } else if (value.is_string()) {
      setenv(name.c_str(), value.get<std::string>().c_str(), 1);
    } else {
      setenv(name.c_str(), value.is_boolean() ? "1" : value.dump().c_str(), 1);
    }
  }
}

// Normalises the path so that the documents, units, texts and overlay entries of one file share a
// single key. The empty result, for a URI that gives no path, is passed on as it is. The leading
// colons choose the free function; without them the method would call itself.
std::string LanguageServer::PathOfUri(const std::string& uri) const {
  const std::string path = ::PathOfUri(uri);
  return path.empty() ? path : FileOverlay::Normalised(path);
}

std::string LanguageServer::UriOf(const std::string& path) const {
  // The client's own spelling of an open document's URI.
  const auto open = documents_.find(path);
  // Other files get a URI made from the path. For an open one the stored spelling matters, because
  // a client may take a differently escaped URI for another document.
  return open != documents_.end() ? open->second.uri : UriOfPath(path);
}

void LanguageServer::DidOpen(const json& params) {
  const json& item = Required(params, "textDocument");
  const std::string uri = Required(item, "uri").get<std::string>();
  const std::string path = PathOfUri(uri);
  // A URI that names no file leaves no trace, so later changes to it are ignored too.
  if (path.empty()) return;
  documents_[path] = {uri, Member(item, "version") != nullptr ? item["version"].get<int64_t>() : 0};
  // From here on this text stands in for the file on disk, for compiles as well as for requests,
  // saved or not.
  overlay_.Set(path, Required(item, "text").get<std::string>());
  // The cache may hold the text read from disk, or the remembered result that there is no such
  // file; without this, requests would go on seeing that until the next Check.
  texts_.erase(path);
  Touch(path);
}

// Applies the edits to a copy and stores it at the end. If a later change in the list is malformed
// and throws, the overlay keeps the old text whole instead of half of the edits.
void LanguageServer::DidChange(const json& params) {
  const json& item = Required(params, "textDocument");
  const std::string path = PathOfUri(Required(item, "uri").get<std::string>());
  const auto document = documents_.find(path);
  if (document == documents_.end()) return;
  const std::string* current = overlay_.Find(path);
  std::string text = current != nullptr ? *current : std::string();
  // Each range refers to the text that the changes before it have left, so the order matters and
  // the line starts are computed anew for every ranged change.
  for (const json& change : Required(params, "contentChanges")) {
    const json* range = Member(change, "range");
    const std::string& replacement = Required(change, "text").get_ref<const std::string&>();
    // A change without a range carries the whole new text and throws away what earlier changes in
    // the list did.
    if (range == nullptr) {
      text = replacement;
      continue;
    }
    // A throwaway table of line starts, of the same form as in Text, because ByteOffset works on a
    // FileText. A text that ends in a newline has an empty last line.
    FileText file;
    file.text = std::make_shared<const std::string>(text);
    file.lineStarts.push_back(0);
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') file.lineStarts.push_back(static_cast<uint32_t>(i + 1));
    size_t start = 0;
    size_t end = 0;
    int32_t line = 0;
    int32_t column = 0;
    if (!ByteOffset(file, Required(*range, "start"), &start, &line, &column) ||
        !ByteOffset(file, Required(*range, "end"), &end, &line, &column) || end < start) {
      continue;  // a change outside the text: nothing to apply
    }
    // For the text "ab\ncd" the line starts are 0 and 3; replacing 1:0 to 1:1 by x turns offsets 3
    // to 4 into "ab\nxd".
    text.replace(start, end - start, replacement);
  }
  const json* version = Member(item, "version");
  if (version != nullptr && version->is_number_integer())
    document->second.version = version->get<int64_t>();
  overlay_.Set(path, std::move(text));
  texts_.erase(path);
  Touch(path);
}

void LanguageServer::DidClose(const json& params) {
  const std::string path =
      PathOfUri(Required(Required(params, "textDocument"), "uri").get<std::string>());
  // The document leaves the list before Touch is called, so Touch marks the units that read the
  // file but does not make the closed document a root again.
  if (documents_.erase(path) == 0) return;
  // Lets the file on disk show through again; edits that were not saved are gone.
  overlay_.Remove(path);
  texts_.erase(path);
  // Its diagnostics go with it unless a unit still reads it (from the disk
  // now).
  Touch(path);
  const auto unit = units_.find(path);
  if (unit != units_.end()) {
    // A copy, because erasing the unit destroys the set. Publish then sends a fresh list for each
    // of these files, empty where no remaining unit has anything to report, which clears the
    // editor.
    std::set<std::string> published = unit->second->published;
    units_.erase(unit);
    symbols_.erase(path);
    // Touch has just marked this root, since a unit lists its own root among its files; it must
    // not be compiled again.
    dirty_.erase(path);
    Publish(published);
  }
}

// Marks what has to be compiled after a change to the file, without compiling it: each unit that
// reads the file, or the file itself as a new root if no unit does and it is open. A file that is
// neither open nor read marks nothing.
void LanguageServer::Touch(const std::string& path) {
  bool read = false;
  for (const auto& [root, unit] : units_) {
    if (std::find(unit->files.begin(), unit->files.end(), path) != unit->files.end()) {
      dirty_.insert(root);
      read = true;
    }
  }
  if (!read && documents_.count(path) != 0) dirty_.insert(path);
}

// Does the work that the edits put off. The callback is asked between units, and a stop leaves the
// rest in dirty_ and the files still to be reported in unpublished_, so the next call carries on
// and no file misses its update.
void LanguageServer::Check(const std::function<bool()>& interrupted) {
  // Refers to the member, not to a copy: what is gathered here has to outlive an interrupted call.
  std::set<std::string>& published = unpublished_;
  // Files on disk may have changed since they were cached, and no message tells of it, so each
  // check starts by reading them afresh.
  texts_.clear();
  while (!dirty_.empty()) {
    if (interrupted()) return;
    const std::string root = *dirty_.begin();
    dirty_.erase(dirty_.begin());
    if (documents_.count(root) == 0) {
      // A unit whose root closed: its files are checked through whoever
      // still reads them.
      const auto unit = units_.find(root);
      if (unit != units_.end()) {
        published.insert(unit->second->published.begin(), unit->second->published.end());
        units_.erase(unit);
      }
      continue;
    }
    CompileUnit(root);
    Unit& unit = *units_[root];
    // Both sets are needed: the files read now may have new diagnostics, and files reported on
    // earlier, perhaps no longer read, must get a list without the old ones. CompileUnit carries
    // the published set over from the unit it replaces.
    published.insert(unit.files.begin(), unit.files.end());
    published.insert(unit.published.begin(), unit.published.end());
    // A unit whose root this one reads is now part of this one; an open
    // document that no unit reads any more becomes a unit of its own.
    for (auto other = units_.begin(); other != units_.end();) {
      // If a document was opened before the program that includes it, it first got a unit of its
      // own. Once the including root has been compiled that unit goes, so the document is no
      // longer judged as if it stood alone.
      if (other->first != root &&
          std::find(unit.files.begin(), unit.files.end(), other->first) != unit.files.end()) {
        published.insert(other->second->published.begin(), other->second->published.end());
        symbols_.erase(other->first);
        dirty_.erase(other->first);
        other = units_.erase(other);
      } else {
        ++other;
      }
    }
    // Happens when an edit takes out the include that led to a document. Marking it dirty makes
    // the outer loop go round again and compile it as a root.
    for (const auto& [path, document] : documents_) {
      if (units_.count(path) != 0) continue;
      bool read = false;
      for (const auto& [other, otherUnit] : units_)
        read = read || std::find(otherUnit->files.begin(), otherUnit->files.end(), path) !=
                           otherUnit->files.end();
      if (!read) dirty_.insert(path);
    }
  }
  // Everything is compiled by now, but publishing can wait for the next call; the set of files is
  // kept.
  if (interrupted()) return;
  Publish(published);
  published.clear();
  // The names of the units, for the requests to come, while the input is
  // idle.
  for (auto& [root, unit] : units_) {
    if (interrupted()) break;
    // Fills the cache ahead of time, so that the first hover or completion does not pay for the
    // indexing. Stopping halfway is harmless, as SymbolsOf computes what is absent on demand.
    SymbolsOf(unit.get(), root);
  }
  // Files that no editor holds are read again when a request needs them.
  for (auto file = texts_.begin(); file != texts_.end();)
    file = documents_.count(file->first) != 0 ? std::next(file) : texts_.erase(file);
}

namespace {

// Compiles `root` from the overlay, writing nothing; keeps the intermediate
// text in `*intermediate` when asked.
CompileResult CompileFromMemory(const std::string& root, FileOverlay* overlay,
                                const std::vector<std::string>& includeDirectories, bool debugMap,
                                std::shared_ptr<const std::string>* intermediate) {
  // With both outputs null nothing is printed; the diagnostics come back as records in the result.
  CompileRequest request;
  request.path = root.c_str();
  request.output.messages = nullptr;
  request.output.diagnostics = nullptr;
  request.overlay = overlay;
  request.debugMap = debugMap;
  request.includeDirectories = IncludeSearchList(includeDirectories);
  CompileResult result = Compile(request);
  // The name under which the compile leaves its intermediate text. Share has to come before
  // Remove: the shared pointer keeps the text alive once the overlay has let go of it. Removal
  // also happens when nobody asked for the text, or the overlay would hold one such file for each
  // root.
  const std::string written = root + ",opp";
  if (intermediate != nullptr) *intermediate = overlay->Share(written);
  overlay->Remove(written);
  return result;
}

}  // namespace

// Builds a new unit beside the old one and swaps it in at the end, so the old one stays whole
// until the new one is complete. Pointers to the old unit and references to its symbols end with
// this call.
void LanguageServer::CompileUnit(const std::string& root) {
  auto unit = std::make_unique<Unit>();
  unit->root = root;
  const auto before = units_.find(root);
  // Check still has to clear the files that the previous compile reported on, so their names move
  // over to the new unit.
  if (before != units_.end()) unit->published = before->second->published;
  // Asks for the debug map but not for the intermediate text, which can be large and serves few
  // requests; IntermediateOf makes it when needed.
  CompileResult result = CompileFromMemory(root, &overlay_, includeDirectories_, true, nullptr);
  unit->succeeded = result.succeeded;
  unit->cellCount = result.cellCount;
  unit->diagnostics = std::move(result.diagnostics);
  // The root takes index 0. Statements and expansions refer to files by their index in this list,
  // so names are appended later but not moved.
  unit->files.push_back(root);
  // Returns the index of a path and appends it if it is new, so no file appears twice.
  const auto add = [&unit](const std::string& path) {
    const auto found = std::find(unit->files.begin(), unit->files.end(), path);
    if (found != unit->files.end()) return static_cast<int32_t>(found - unit->files.begin());
    unit->files.push_back(path);
    return static_cast<int32_t>(unit->files.size() - 1);
  };
  // Without a map the unit has no statements, labels or expansions: hovers fall back on the index
  // of the source, and inlay hints are empty.
  if (result.debugMap != nullptr) {
    // The debug map describes every statement and expansion in full; the
    // unit keeps the first statement of each place, the labels' cells and
    // the uses written in the sources, and drops the rest.
    const DebugMap& map = *result.debugMap;
    unit->mapped = true;
    // Translates the map's file numbers into the unit's. Two spellings of one file in the map get
    // the same number here: with files main, ./a and a, the last two both become index 1 if they
    // normalise alike.
    std::vector<int32_t> fileOf;
    for (const SourceMap::File& file : map.files)
      fileOf.push_back(add(FileOverlay::Normalised(file.path)));
    // A number outside the map's list becomes -1, which FileIndexOf gives for no listed file, so
    // such a site matches no request.
    const auto unitFile = [&fileOf](int32_t file) {
      return file >= 0 && static_cast<size_t>(file) < fileOf.size()
                 ? fileOf[static_cast<size_t>(file)]
                 : -1;
    };
    // Lines and columns stay as the compile counts them, from 1; readers of these sites add or
    // subtract 1.
    for (const DebugMap::Statement& statement : map.statements) {
      const StatementSite site{unitFile(statement.file), statement.line, statement.column,
                               statement.firstCell, static_cast<int32_t>(statement.offset)};
      // A macro use can make many statements at one place. Skipping a repeat of the last one kept
      // holds the vector small before the sort; repeats that are further apart go in the step
      // after it.
      if (!unit->statements.empty()) {
        const StatementSite& last = unit->statements.back();
        if (last.file == site.file && last.line == site.line && last.column == site.column)
          continue;
      }
      unit->statements.push_back(site);
    }
    // Stable, so that among statements of one place the first in the store comes first and
    // survives the removal of duplicates. InlayHints searches this order with a binary search, so
    // its comparison must stay the same.
    std::stable_sort(unit->statements.begin(), unit->statements.end(),
                     [](const StatementSite& a, const StatementSite& b) {
                       return std::tie(a.file, a.line, a.column) <
                              std::tie(b.file, b.line, b.column);
                     });
    // Of two sites at one place (a macro use whose statements another use's
    // interleave), the first in the store stays.
    unit->statements.erase(std::unique(unit->statements.begin(), unit->statements.end(),
                                       [](const StatementSite& a, const StatementSite& b) {
                                         return a.file == b.file && a.line == b.line &&
                                                a.column == b.column;
                                       }),
                           unit->statements.end());
    // References use the last definition of a name. Labels that macro
    // expansions make are written in no source, and no request names them.
    std::map<std::string, LabelCell> labels;
    for (const DebugMap::Label& label : map.labels) {
      // Skips labels whose statement came from a macro expansion. A label whose statement number
      // is out of range is kept.
      if (label.statement >= 0 && static_cast<size_t>(label.statement) < map.statements.size() &&
          map.statements[static_cast<size_t>(label.statement)].expansion != -1)
        continue;
      // A reference to a label means the cell after the one recorded: for cell 7 the value is read
      // from cell 8. The sum is taken in 64 bits so that it cannot overflow, and a cell beyond the
      // capacity gives the value 0. The value is copied right after the compile, so a later hover
      // does not read the machine.
      const int64_t cell = int64_t{label.cell} + 1;
      labels[Upper(label.name)] = {Upper(label.name), label.cell,
                                   cell < CellMachine::kCapacity ? machine.cells[cell] : 0};
    }
    // The map hands the labels over sorted by upper-case name, the order that the binary search in
    // Hover needs.
    for (auto& [name, label] : labels)
      unit->labels.push_back(std::move(label));
    // Uses inside another expansion have a parent and stand in no source line of their own, so
    // they are left out.
    for (const DebugMap::Expansion& expansion : map.expansions)
      if (expansion.parent == -1)
        unit->expansions.push_back({unitFile(expansion.file), expansion.line, expansion.column,
                                    expansion.begin, expansion.end});
  }
  // Follows the includes found in the sources as well, so files that the compile did not name, for
  // example because it failed early, still belong to the unit and touching them checks it again.
  AddIncludedFiles(root, &unit->files, 0);
  // Files named in diagnostics join last; Check publishes to the files of the unit, so each file
  // that has something to report must be among them.
  for (const DiagnosticRecord& record : unit->diagnostics)
    if (!record.location.path.empty()) add(FileOverlay::Normalised(record.location.path));
  // The cached names were gathered from the old list of files and the old texts; SymbolsOf gathers
  // them again when asked.
  symbols_.erase(root);
  units_[root] = std::move(unit);
}

// Compiles the unit a second time on first use and keeps the text until the unit is replaced. The
// result can be null, if the compile left no text. Recorded offsets stem from the earlier compile,
// so callers compare them with the size before they cut.
const std::string* LanguageServer::IntermediateOf(Unit* unit) {
  if (unit->intermediate == nullptr)
    CompileFromMemory(unit->root, &overlay_, includeDirectories_, false, &unit->intermediate);
  return unit->intermediate.get();
}

// Gives the number that the unit's statements and expansions use for the file, or -1 if the unit
// does not read it.
int32_t LanguageServer::FileIndexOf(const Unit& unit, const std::string& path) {
  const auto found = std::find(unit.files.begin(), unit.files.end(), path);
  return found == unit.files.end() ? -1 : static_cast<int32_t>(found - unit.files.begin());
}

// Appends the files reached through includes, depth first, each file before the ones that it
// includes. The order counts: SymbolsOf lets the first macro definition win and the last label.
void LanguageServer::AddIncludedFiles(const std::string& path, std::vector<std::string>* files,
                                      int32_t depth) {
  // Bounds the recursion for long chains; cycles end by the test for files already listed.
  if (depth >= 64) return;
  const std::shared_ptr<const SourceIndex> index = Index(path);
  if (index == nullptr) return;
  for (const SourceIndex::Include& include : index->includes) {
    const std::string included = ResolveInclude(include.path);
    if (std::find(files->begin(), files->end(), included) != files->end()) continue;
    // An include that leads to no readable file is left out, so the files listed here have a text.
    if (Text(included) == nullptr) continue;
    files->push_back(included);
    AddIncludedFiles(included, files, depth + 1);
  }
}

// Turns a compile record into the protocol's form. The record has one position and no length, so
// the range is worked out from the text of the line.
json LanguageServer::DiagnosticJson(const DiagnosticRecord& record) {
  const std::string path = FileOverlay::Normalised(record.location.path);
  const FileText* file = Text(path);
  // Records count from 1 and use 0 for none; both 0 and 1 become 0 here. Whether there was a
  // column at all is asked of the record again below.
  SourceIndex::Span span{record.location.line > 0 ? record.location.line - 1 : 0,
                         record.location.column > 0 ? record.location.column - 1 : 0, 0};
  // Stands if the file cannot be read: an empty range at the start of the line.
  json range = {{"start", {{"line", span.line}, {"character", 0}}},
                {"end", {{"line", span.line}, {"character", 0}}}};
  if (file != nullptr) {
    const std::string_view line = LineText(*file, span.line);
    if (record.location.column > 0) {
      // The word or character at the column; a column past the end points
      // at the line's end.
      size_t end = std::min(static_cast<size_t>(span.column), line.size());
      const auto word = [](char c) { return IsWordByte(c); };
      // With column 5 in "ADD foo, b" the search starts at byte 4 and stops at 7, so the range
      // covers foo.
      if (end < line.size() && word(line[end])) {
        while (end < line.size() && word(line[end]))
          ++end;
      } else if (end < line.size()) {
        // Takes in the whole of a multi-byte character, since a range may not end inside one.
        end += SequenceLength(static_cast<unsigned char>(line[end]));
      }
      // A column past the end gives a negative length, for example 10 - 12 in a line of ten bytes,
      // which becomes 0.
      span.length = static_cast<int32_t>(std::min(end, line.size())) - span.column;
      if (span.length < 0) span.length = 0;
    } else {
      // Without a column the diagnostic covers the whole line.
      span.length = static_cast<int32_t>(line.size());
    }
    range = RangeJson(*file, span);
  }
  std::string message = record.message;
  json related = json::array();
  for (const RelatedLocation& relation : record.related) {
    const std::string text = relation.relation == Relation::kIncludedFrom
                                 ? std::string("included from here")
                                 : relation.text;
    // Related information needs a place to point at; a note without one is added to the message so
    // that it is not lost.
    if (relation.location.path.empty()) {
      message += "\nnote: " + text;
      continue;
    }
    const std::string relatedPath = FileOverlay::Normalised(relation.location.path);
    const FileText* relatedFile = Text(relatedPath);
    const int32_t line = relation.location.line > 0 ? relation.location.line - 1 : 0;
    const int32_t column = relation.location.column > 0 ? relation.location.column - 1 : 0;
    json where = {{"start", {{"line", line}, {"character", 0}}},
                  {"end", {{"line", line}, {"character", 0}}}};
    if (relatedFile != nullptr) where = RangeJson(*relatedFile, {line, column, 0});
    related.push_back(
        {{"location", {{"uri", UriOf(relatedPath)}, {"range", where}}}, {"message", text}});
  }
  // The protocol counts severities from 1 for an error and 2 for a warning; all other kinds are
  // sent as 3, information.
  json diagnostic = {{"range", range},
                     {"severity", record.severity == Severity::kError     ? 1
                                  : record.severity == Severity::kWarning ? 2
                                                                          : 3},
                     {"source", "veldrin"},
                     {"message", message}};
  if (!record.rule.empty()) diagnostic["code"] = record.rule;
  if (!related.empty()) diagnostic["relatedInformation"] = std::move(related);
  return diagnostic;
}

// Sends a full list for each given path. The client replaces what it had, so the diagnostics of
// all units are gathered even if just one was compiled, or those of the others on a shared file
// would vanish.
void LanguageServer::Publish(const std::set<std::string>& paths) {
  std::map<std::string, json> lists;
  std::map<std::string, std::set<std::string>> seen;
  // Paths start with an empty list: one that nothing is found for is still sent, which is how old
  // diagnostics disappear.
  for (const std::string& path : paths)
    lists[path] = json::array();
  for (auto& [root, unit] : units_) {
    unit->published.clear();
    for (const DiagnosticRecord& record : unit->diagnostics) {
      const std::string path =
          record.location.path.empty() ? root : FileOverlay::Normalised(record.location.path);
      // Compared as text after conversion, so two records that would look the same in the editor
      // count as one, even if the units reached the file by different ways.
      json diagnostic = DiagnosticJson(record);
      // Two units that read one file report its faults once.
      if (!seen[path].insert(diagnostic.dump()).second) continue;
      // Recorded even if the path is not among those being sent, because the set was cleared above
      // and must again name the files this unit reports on. A diagnostic that another unit
      // reported first is not recorded here.
      unit->published.insert(path);
      if (paths.count(path) != 0) lists[path].push_back(std::move(diagnostic));
    }
  }
  for (auto& [path, list] : lists)
    Notify("textDocument/publishDiagnostics",
           {{"uri", UriOf(path)}, {"diagnostics", std::move(list)}});
}

// The one way to a file's text: first the cache, then the overlay, then the disk. Gives null if
// there is none. The pointer leads into the cache and must not be kept across an edit or a Check,
// which erase entries.
const LanguageServer::FileText* LanguageServer::Text(const std::string& path) {
  const auto cached = texts_.find(path);
  // Failures are cached too, as an entry with a null text, so the repeated probing of include
  // directories does not go to the disk each time.
  if (cached != texts_.end()) return cached->second.text != nullptr ? &cached->second : nullptr;
  FileText file;
  file.text = overlay_.Share(path);
  if (file.text == nullptr) {
    std::error_code error;
    // Directories and devices are not opened, and a file of 64 MiB or more is treated as
    // unreadable. If the size cannot be had, file_size returns the largest value there is, which
    // fails the test as well.
    if (std::filesystem::is_regular_file(path, error) &&
        std::filesystem::file_size(path, error) < (size_t{64} << 20)) {
      std::ifstream stream(path, std::ios::binary);
      std::ostringstream content;
      content << stream.rdbuf();
      // The stream fails if the file could not be opened. An empty file passes, because inserting
      // nothing marks the output stream and not this one; its text is then empty and not null.
      if (stream) file.text = std::make_shared<const std::string>(content.str());
    }
  }
  if (file.text != nullptr) {
    file.lineStarts.push_back(0);
    const std::string& text = *file.text;
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') file.lineStarts.push_back(static_cast<uint32_t>(i + 1));
  }
  FileText& stored = texts_[path] = std::move(file);
  return stored.text != nullptr ? &stored : nullptr;
}

// Scans the whole file at each call, since the result is not cached; callers hold on to the
// pointer they get. A null result means that the file has no text, so after a non-null one the
// same path can be passed to Text without a check.
std::shared_ptr<const SourceIndex> LanguageServer::Index(const std::string& path) {
  const FileText* file = Text(path);
  if (file == nullptr) return nullptr;
  return std::make_shared<const SourceIndex>(IndexSource(*file->text));
}

// Indexes one line by itself, which keeps requests about a position cheap in a long file. The scan
// counts this line as 0, so the four lists that TargetAt reads are renumbered. The other spans are
// left as the scan made them and should not be taken from this result.
SourceIndex LanguageServer::LineIndex(const FileText& file, int32_t line) const {
  SourceIndex index = IndexSource(LineText(file, line));
  for (SourceIndex::Word& word : index.words)
    word.span.line = line;
  for (SourceIndex::MacroDefinition& macro : index.macros)
    macro.span.line = line;
  for (SourceIndex::Include& include : index.includes)
    include.span.line = line;
  for (SourceIndex::Directive& directive : index.directives)
    directive.span.line = line;
  return index;
}

// A file's own unit comes first, else the first unit found that reads it, so a file shared by
// several programs is seen through one of them. Null means that no compile has covered the file
// yet.
LanguageServer::Unit* LanguageServer::UnitOf(const std::string& path) {
  const auto own = units_.find(path);
  if (own != units_.end()) return own->second.get();
  for (auto& [root, unit] : units_)
    if (std::find(unit->files.begin(), unit->files.end(), path) != unit->files.end())
      return unit.get();
  return nullptr;
}

// Without a unit the list is put together from the includes alone, the file itself first, so
// requests work before the first Check.
std::vector<std::string> LanguageServer::FilesOf(Unit* unit, const std::string& path) {
  if (unit != nullptr) return unit->files;
  std::vector<std::string> files{path};
  AddIncludedFiles(path, &files, 0);
  return files;
}

// Gathers the macros, their docs and the labels of a whole program. All files of a unit share the
// entry under its root. The reference stays good until that entry is erased, which CompileUnit,
// Check and DidClose do.
const LanguageServer::Symbols& LanguageServer::SymbolsOf(Unit* unit, const std::string& path) {
  const std::string key = unit != nullptr ? unit->root : path;
  const auto cached = symbols_.find(key);
  if (cached != symbols_.end()) return cached->second;
  Symbols symbols;
  symbols.files = FilesOf(unit, path);
  std::vector<std::shared_ptr<const SourceIndex>> indexes;
  for (size_t file = 0; file < symbols.files.size(); ++file) {
    // Unreadable files get a null entry, so that the positions in this vector keep matching those
    // in the list of files.
    indexes.push_back(Index(symbols.files[file]));
    if (indexes.back() == nullptr) continue;
    for (const SourceIndex::MacroDefinition& macro : indexes.back()->macros) {
      // The first definition of a name stays in effect.
      if (symbols.macros.count(macro.name) != 0) continue;
      symbols.macros[macro.name] = {static_cast<int32_t>(file), macro.span};
      symbols.macroBodies[macro.name] = macro.body;
    }
    for (MacroDoc& doc : MacroDocs(*Text(symbols.files[file])->text))
      symbols.docs[doc.name] = std::move(doc);
  }
  // A second pass over the indexes made above, for the labels, whose names are cut out of the text
  // because a word holds just its span.
  for (size_t file = 0; file < symbols.files.size(); ++file) {
    if (indexes[file] == nullptr) continue;
    const FileText& text = *Text(symbols.files[file]);
    for (const SourceIndex::Word& word : indexes[file]->words) {
      if (word.kind != SourceIndex::WordKind::kLabel) continue;
      const std::string_view line = LineText(text, word.span.line);
      symbols.labels.push_back({Upper(line.substr(static_cast<size_t>(word.span.column),
                                                  static_cast<size_t>(word.span.length))),
                                {static_cast<int32_t>(file), word.span}});
    }
  }
  // Brings labels of one name together, which Completion relies on. Being stable, the sort leaves
  // them in the order of the files and lines, so the last of a group is the definition that
  // references mean.
  std::stable_sort(
      symbols.labels.begin(), symbols.labels.end(),
      [](const Symbols::Label& a, const Symbols::Label& b) { return a.name < b.name; });
  return symbols_[key] = std::move(symbols);
}

std::string_view LanguageServer::LineText(const FileText& file, int32_t line) const {
  if (line < 0 || static_cast<size_t>(line) >= file.lineStarts.size()) return {};
  const std::string& text = *file.text;
  const size_t start = file.lineStarts[static_cast<size_t>(line)];
  size_t end = static_cast<size_t>(line) + 1 < file.lineStarts.size()
                   ? file.lineStarts[static_cast<size_t>(line) + 1] - 1
                   : text.size();
  if (end > start && text[end - 1] == '\r') --end;
  return std::string_view(text).substr(start, end - start);
}

// Converts a byte column into the client's units. In UTF-16 a four-byte character takes two units
// and shorter ones take one: with a two-byte and a four-byte character in front, byte 6 becomes 1
// + 2 = 3.
json LanguageServer::PositionJson(const FileText& file, int32_t line, int32_t byteColumn) const {
  if (utf8_) return {{"line", line}, {"character", byteColumn}};
  const std::string_view text = LineText(file, line);
  int32_t units = 0;
  size_t i = 0;
  // Negative columns count as 0, and the walk stays inside the line whatever column comes in.
  const size_t end = std::min(static_cast<size_t>(std::max(byteColumn, 0)), text.size());
  while (i < end) {
    const size_t length = SequenceLength(static_cast<unsigned char>(text[i]));
    units += length == 4 ? 2 : 1;
    i += length;
  }
  // A column past the line's end stays past it by as many units.
  if (static_cast<size_t>(std::max(byteColumn, 0)) > text.size())
    units += byteColumn - static_cast<int32_t>(text.size());
  return {{"line", line}, {"character", units}};
}

// Spans lie within one line; the end is the column just after the last byte, as the protocol
// expects.
json LanguageServer::RangeJson(const FileText& file, const SourceIndex::Span& span) const {
  return {{"start", PositionJson(file, span.line, span.column)},
          {"end", PositionJson(file, span.line, span.column + span.length)}};
}

json LanguageServer::LocationJson(const Place& place) {
  const FileText* file = Text(place.path);
  // Used if the file cannot be read: an empty range whose column is sent unconverted.
  json range = {{"start", {{"line", place.span.line}, {"character", place.span.column}}},
                {"end", {{"line", place.span.line}, {"character", place.span.column}}}};
  if (file != nullptr) range = RangeJson(*file, place.span);
  return {{"uri", UriOf(place.path)}, {"range", range}};
}

// The reverse of PositionJson, for positions that come from the client. Returns false for negative
// numbers alone; positions beyond the line or the text are moved to its end. Members that are
// missing or no numbers throw.
bool LanguageServer::ByteOffset(const FileText& file, const json& position, size_t* offset,
                                int32_t* line, int32_t* byteColumn) const {
  const int64_t lineNumber = Required(position, "line").get<int64_t>();
  const int64_t character = Required(position, "character").get<int64_t>();
  if (lineNumber < 0 || character < 0) return false;
  if (static_cast<size_t>(lineNumber) >= file.lineStarts.size()) {
    // Past the last line: the end of the text.
    *offset = file.text->size();
    *line = static_cast<int32_t>(file.lineStarts.size()) - 1;
    *byteColumn = static_cast<int32_t>(*offset - file.lineStarts.back());
    return true;
  }
  *line = static_cast<int32_t>(lineNumber);
  const std::string_view text = LineText(file, *line);
  size_t i = 0;
  if (utf8_) {
    // A character past the line's end means the end of the line, in front of its line break.
    i = std::min(static_cast<size_t>(character), text.size());
  } else {
    int64_t units = 0;
    // A position between the two halves of a four-byte character moves to its end: for character 1
    // in front of one, the step adds two units and four bytes, and the loop stops at byte 4.
    while (i < text.size() && units < character) {
      const size_t length = SequenceLength(static_cast<unsigned char>(text[i]));
      units += length == 4 ? 2 : 1;
      // A sequence cut off at the end of the line must not carry the column beyond it.
      i = std::min(i + length, text.size());
    }
  }
  *byteColumn = static_cast<int32_t>(i);
  *offset = file.lineStarts[static_cast<size_t>(*line)] + i;
  return true;
}

// Reads the document and position that most requests share. False means that the file cannot be
// read or the position is negative, and handlers then answer with null. After true, Text of this
// path is not null, which they use without testing.
bool LanguageServer::At(const json& params, std::string* path, int32_t* line, int32_t* column) {
  *path = PathOfUri(Required(Required(params, "textDocument"), "uri").get<std::string>());
  const FileText* file = Text(*path);
  if (file == nullptr) return false;
  size_t offset = 0;
  return ByteOffset(*file, Required(params, "position"), &offset, line, column);
}

// Finds the file that an include names: first as written, which for a relative path means from the
// working directory and not from the including file, then in each directory of the search list in
// order. If nothing is found the path as written comes back, so callers test it with Text before
// they use it.
std::string LanguageServer::ResolveInclude(const std::string& written) {
  if (written.empty() || written[0] == '/') return FileOverlay::Normalised(written);
  const std::string here = FileOverlay::Normalised(written);
  if (Text(here) != nullptr) return here;
  for (const std::string& directory : IncludeSearchList(includeDirectories_)) {
    const std::string candidate = FileOverlay::Normalised(directory + "/" + written);
    if (Text(candidate) != nullptr) return candidate;
  }
  return here;
}

// Tells whether renaming has to keep its hands off a file.
bool LanguageServer::InLibrary(const std::string& path) const {
  const std::string installed = InstalledLibraryDirectory();
  // Finding the prefix at position 0 means that the path starts with it. The slash at the end
  // keeps a neighbour such as lib2 from matching lib.
  if (!installed.empty() && path.rfind(FileOverlay::Normalised(installed + "/lib") + "/", 0) == 0)
    return true;
  // The library that comes with the system: lib/*.inc in the source tree,
  // share/veldrin/lib when installed.
  const std::filesystem::path file(path);
  return file.extension() == ".inc" && file.parent_path().filename() == "lib";
}

// Finds what stands at a position. The include, macro definition and directive are tried before
// plain words, because words can lie inside them. If nothing fits, the kind stays as it was
// initialised, while the place and name may already be filled in for a number or an undefined
// macro.
LanguageServer::Target LanguageServer::TargetAt(const std::string& path, int32_t line,
                                                int32_t column) {
  Target target;
  const FileText* stored = Text(path);
  if (stored == nullptr) return target;
  const FileText& file = *stored;
  const SourceIndex lineIndex = LineIndex(file, line);
  const SourceIndex* index = &lineIndex;
  // The end column counts as inside, so a cursor right behind a word still finds it: a span at
  // column 4 of length 3 takes in 4 to 7.
  const auto contains = [line, column](const SourceIndex::Span& span) {
    return span.line == line && column >= span.column && column <= span.column + span.length;
  };
  for (const SourceIndex::Include& include : index->includes) {
    if (contains(include.span)) {
      target.kind = Target::Kind::kInclude;
      target.place = {path, include.span};
      target.includePath = include.path;
      return target;
    }
  }
  for (const SourceIndex::MacroDefinition& macro : index->macros) {
    if (contains(macro.span)) {
      target.kind = Target::Kind::kMacro;
      target.name = macro.name;
      target.place = {path, macro.span};
      return target;
    }
  }
  for (const SourceIndex::Directive& directive : index->directives) {
    // For directives the end is left out again, so that a cursor right behind one belongs to what
    // follows it.
    if (contains(directive.span) && column < directive.span.column + directive.span.length) {
      target.kind = Target::Kind::kDirective;
      target.value = directive.kind;
      target.place = {path, directive.span};
      return target;
    }
  }
  // Words that touch: the one the position lies in comes before the one it
  // ends.
  const SourceIndex::Word* found = nullptr;
  // With words at columns 0 to 3 and 3 to 5 and the cursor at 3, the first is found as the one
  // that ends there and is then replaced by the second, since 3 < 5.
  for (const SourceIndex::Word& word : index->words) {
    if (!contains(word.span)) continue;
    if (found == nullptr || column < word.span.column + word.span.length) found = &word;
  }
  if (found == nullptr) return target;
  const std::string_view text = LineText(file, line);
  target.place = {path, found->span};
  target.name = std::string(text.substr(static_cast<size_t>(found->span.column),
                                        static_cast<size_t>(found->span.length)));
  switch (found->kind) {
    case SourceIndex::WordKind::kMnemonic:
      target.kind = Target::Kind::kMnemonic;
      target.value = found->value;
      break;
    // Definitions and uses of a label give the same kind. The name stays as written; users of the
    // target bring it to upper case for lookups.
    case SourceIndex::WordKind::kLabel:
    case SourceIndex::WordKind::kName:
      target.kind = Target::Kind::kLabel;
      break;
    case SourceIndex::WordKind::kMacroUse: {
      const Symbols& symbols = SymbolsOf(UnitOf(path), path);
      // A macro use may have other characters in front of the name, so ever shorter endings of the
      // word are tried and the longest that names a macro wins. For xFOO with a macro FOO the
      // match is at 1, and the place shrinks to the three characters of the name.
      for (size_t from = 0; from < target.name.size(); ++from) {
        const std::string suffix = target.name.substr(from);
        if (symbols.macros.count(suffix) == 0) continue;
        target.kind = Target::Kind::kMacro;
        target.name = suffix;
        target.place.span.column += static_cast<int32_t>(from);
        target.place.span.length -= static_cast<int32_t>(from);
        break;
      }
      break;
    }
    case SourceIndex::WordKind::kNumber:
      break;
  }
  return target;
}

// Lists the places of a label or macro in all files of the program, for References and Rename;
// other targets give an empty list. With declarations set the definitions come first: each one of
// a label, not just the last, but the single one in effect for a macro.
std::vector<LanguageServer::Place> LanguageServer::Occurrences(const Target& target,
                                                               bool declarations) {
  std::vector<Place> places;
  if (target.kind != Target::Kind::kLabel && target.kind != Target::Kind::kMacro) return places;
  const Symbols& symbols = SymbolsOf(UnitOf(target.place.path), target.place.path);
  const bool label = target.kind == Target::Kind::kLabel;
  const std::string name = label ? Upper(target.name) : target.name;
  if (declarations) {
    if (label) {
      for (const Symbols::Label& definition : symbols.Labels(name))
        places.push_back(symbols.At(definition.site));
    } else {
      const auto found = symbols.macros.find(name);
      if (found != symbols.macros.end()) places.push_back(symbols.At(found->second));
    }
  }
  // The uses: words that refer to a label, and macro uses, where the first
  // macro name that the word ends with is the one expanded.
  for (const std::string& path : symbols.files) {
    const std::shared_ptr<const SourceIndex> index = Index(path);
    if (index == nullptr) continue;
    const FileText& text = *Text(path);
    for (const SourceIndex::Word& word : index->words) {
      // Label definitions have a word kind of their own and so are not met here; a caller that
      // wants them asks for declarations.
      const SourceIndex::WordKind wanted =
          label ? SourceIndex::WordKind::kName : SourceIndex::WordKind::kMacroUse;
      // A word shorter than the name can neither equal it nor end in it, which saves cutting and
      // comparing most words.
      if (word.kind != wanted || static_cast<size_t>(word.span.length) < name.size()) continue;
      const std::string_view written =
          LineText(text, word.span.line)
              .substr(static_cast<size_t>(word.span.column), static_cast<size_t>(word.span.length));
      if (label) {
        if (Upper(written) == name) places.push_back({path, word.span});
        continue;
      }
      // The first ending that names any macro is the one expanded, and the search stops there even
      // if it is not the wanted one: with macros FOO and OO, the use xFOO counts for FOO and not
      // for OO.
      for (size_t from = 0; from < written.size(); ++from) {
        if (symbols.macros.count(std::string(written.substr(from))) == 0) continue;
        if (written.substr(from) == name) {
          SourceIndex::Span span = word.span;
          span.column += static_cast<int32_t>(from);
          span.length -= static_cast<int32_t>(from);
          places.push_back({path, span});
        }
        break;
      }
    }
  }
  return places;
}

json LanguageServer::Hover(const json& params) {
  std::string path;
  int32_t line = 0;
  int32_t column = 0;
  if (!At(params, &path, &line, &column)) return nullptr;
  const Target target = TargetAt(path, line, column);
  std::string text;
  Unit* unit = UnitOf(path);
  switch (target.kind) {
    case Target::Kind::kNone:
      return nullptr;
    case Target::Kind::kMnemonic:
      // Values from 100 on stand for comparison codes, values below are opcodes; each selects a
      // row in its own table.
      if (target.value >= 100) {
        const auto code = static_cast<size_t>(target.value - 100);
        text = "**NORM code " + std::to_string(code) + "** `" + kComparisonTokens[code] +
               "`: cell t becomes the factor when " + kComparisonDocs[code];
      } else {
        const auto opcode = static_cast<size_t>(target.value);
        const InstructionDoc& doc = kInstructionDocs[opcode];
        text = std::string("**") + InstructionName(target.value) + "** (alias `" + doc.alias +
               "`): opcode " + std::to_string(opcode) + ", " +
               std::to_string(InstructionLength(target.value)) +
               (opcode == 0 ? " cell" : " cells") + "\n\n`" + doc.written + "`: " + doc.effect;
        // Leaves out the opcodes whose operands are not explained this way: 0 has none, the
        // operand of 1 is a constant and 9 reads nothing.
        if (opcode >= 2 && opcode != 9)
          text +=
              "\n\nAn operand v >= 0 means cell v; v < 0 means the cell whose index cell -v "
              "holds.";
      }
      break;
    case Target::Kind::kLabel: {
      const Symbols& symbols = SymbolsOf(unit, path);
      const auto definitions = symbols.Labels(Upper(target.name));
      const LabelCell* label = nullptr;
      if (unit != nullptr) {
        const std::string name = Upper(target.name);
        // Needs the labels sorted by upper-case name, as CompileUnit leaves them.
        const auto found = std::lower_bound(
            unit->labels.begin(), unit->labels.end(), name,
            [](const LabelCell& cell, const std::string& key) { return cell.name < key; });
        if (found != unit->labels.end() && found->name == name) label = &*found;
      }
      // One source is enough: the compile may have failed so that there is no cell, or the text
      // may have changed so that the definition is known to just one of the two.
      if (label == nullptr && definitions.empty()) return nullptr;
      text = "**" + target.name + "** (label)";
      if (label != nullptr) {
        // Shows both numbers because they differ by one: a label on cell 7 is referred to as cell
        // 8, whose content was saved at the compile.
        text += "\n\nA reference means cell " + std::to_string(label->cell + 1) + ", which holds " +
                std::to_string(label->value) + " after the compile; the statement's own cell is " +
                std::to_string(label->cell) + ".";
      }
      if (!definitions.empty()) {
        const Place place = symbols.At(definitions.back().site);
        text += "\n\nDefined at " + std::filesystem::path(place.path).filename().string() + ":" +
                std::to_string(place.span.line + 1);
        const FileText* file = Text(place.path);
        if (file != nullptr) text += ": `" + std::string(LineText(*file, place.span.line)) + "`";
      }
      break;
    }
    case Target::Kind::kMacro: {
      const Symbols& symbols = SymbolsOf(unit, path);
      const auto definition = symbols.macros.find(target.name);
      if (definition == symbols.macros.end()) return nullptr;
      const auto doc = symbols.docs.find(target.name);
      // Macros and bodies are filled in together under the same names, so this lookup succeeds
      // whenever the one above did.
      const std::string& body = symbols.macroBodies.at(target.name);
      text = "**" +
             MacroSignature(target.name, body, doc != symbols.docs.end() ? &doc->second : nullptr) +
             "** (macro)";
      if (doc != symbols.docs.end()) text += "\n\n" + doc->second.text;
      const Place place = symbols.At(definition->second);
      text += "\n\n```\n##:" + target.name + " " + body + "\n```\nDefined at " +
              std::filesystem::path(place.path).filename().string() + ":" +
              std::to_string(place.span.line + 1);
      // This use's expansion, as the preprocessor wrote it: the use written
      // in the line that begins nearest before the position.
      const int32_t file = unit != nullptr ? FileIndexOf(*unit, path) : -1;
      const ExpansionSite* use = nullptr;
      if (file >= 0) {
        // Expansion sites count lines and columns from 1, the target from 0. Of the uses in this
        // line that begin at or before the name, the one furthest right is taken, so a second use
        // in the line does not show the text of the first.
        for (const ExpansionSite& expansion : unit->expansions)
          if (expansion.file == file && expansion.line == line + 1 &&
              expansion.column - 1 <= target.place.span.column &&
              (use == nullptr || expansion.column > use->column))
            use = &expansion;
      }
      // Compiles the unit again on the first such hover; without a matching use this cost is
      // avoided.
      const std::string* intermediate = use != nullptr ? IntermediateOf(unit) : nullptr;
      // The offsets were recorded by another compile than the one that made this text, so they are
      // tested against its size before cutting.
      if (intermediate != nullptr && use->begin >= 0 && use->begin <= use->end &&
          use->end <= static_cast<int64_t>(intermediate->size())) {
        text += "\n\nThis use expands to:\n```\n" +
                intermediate->substr(static_cast<size_t>(use->begin),
                                     static_cast<size_t>(use->end - use->begin)) +
                "\n```";
      }
      break;
    }
    case Target::Kind::kInclude: {
      const std::string resolved = ResolveInclude(target.includePath);
      text = "Includes `" + resolved + "`";
      // ResolveInclude returns a path also for a file it could not find, which this test brings
      // out.
      if (Text(resolved) == nullptr) text += " (not found)";
      break;
    }
    case Target::Kind::kDirective: {
      const char* doc = DirectiveText(static_cast<char>(target.value));
      if (doc == nullptr) return nullptr;
      text = doc;
      break;
    }
  }
  const FileText& file = *Text(path);
  return {{"contents", {{"kind", "markdown"}, {"value", text}}},
          {"range", RangeJson(file, target.place.span)}};
}

// Answers with a list that holds one location, or with null if the target has no known definition.
// An include leads to the start of the file it names.
json LanguageServer::Definition(const json& params) {
  std::string path;
  int32_t line = 0;
  int32_t column = 0;
  if (!At(params, &path, &line, &column)) return nullptr;
  const Target target = TargetAt(path, line, column);
  Unit* unit = UnitOf(path);
  json locations = json::array();
  if (target.kind == Target::Kind::kInclude) {
    const std::string resolved = ResolveInclude(target.includePath);
    if (Text(resolved) == nullptr) return nullptr;
    locations.push_back(LocationJson({resolved, {0, 0, 0}}));
  } else if (target.kind == Target::Kind::kLabel) {
    const Symbols& symbols = SymbolsOf(unit, path);
    const auto definitions = symbols.Labels(Upper(target.name));
    if (definitions.empty()) return nullptr;
    // References mean the last definition.
    locations.push_back(LocationJson(symbols.At(definitions.back().site)));
  } else if (target.kind == Target::Kind::kMacro) {
    const Symbols& symbols = SymbolsOf(unit, path);
    const auto definition = symbols.macros.find(target.name);
    if (definition == symbols.macros.end()) return nullptr;
    locations.push_back(LocationJson(symbols.At(definition->second)));
  } else {
    return nullptr;
  }
  return locations;
}

json LanguageServer::References(const json& params) {
  std::string path;
  int32_t line = 0;
  int32_t column = 0;
  if (!At(params, &path, &line, &column)) return nullptr;
  const Target target = TargetAt(path, line, column);
  const json* context = Member(params, "context");
  // Declarations are included unless the client says otherwise, also if the context is absent.
  const bool declarations =
      context == nullptr || !context->is_object() || context->value("includeDeclaration", true);
  json locations = json::array();
  for (const Place& place : Occurrences(target, declarations))
    locations.push_back(LocationJson(place));
  return locations;
}

json LanguageServer::DocumentSymbols(const json& params) {
  const std::string path =
      PathOfUri(Required(Required(params, "textDocument"), "uri").get<std::string>());
  const std::shared_ptr<const SourceIndex> index = Index(path);
  if (index == nullptr) return nullptr;
  const FileText& file = *Text(path);
  json symbols = json::array();
  // The selection range covers the name alone and must lie within the full range, so the full one
  // starts at the same place and is merely stretched to the end of its last line for sections.
  const auto add = [&](const std::string& name, int32_t kind, const SourceIndex::Span& span,
                       int32_t endLine, const std::string& detail) {
    json range = RangeJson(file, span);
    if (endLine > span.line)
      range["end"] =
          PositionJson(file, endLine, static_cast<int32_t>(LineText(file, endLine).size()));
    symbols.push_back({{"name", name},
                       {"detail", detail},
                       {"kind", kind},
                       {"range", range},
                       {"selectionRange", RangeJson(file, span)}});
  };
  for (const SourceIndex::Word& word : index->words) {
    if (word.kind != SourceIndex::WordKind::kLabel) continue;
    // Labels are sent with the protocol's symbol kind 13, a variable, and macros below with 12, a
    // function.
    add(std::string(LineText(file, word.span.line)
                        .substr(static_cast<size_t>(word.span.column),
                                static_cast<size_t>(word.span.length))),
        13, word.span, word.span.line, "label");
  }
  for (const SourceIndex::MacroDefinition& macro : index->macros)
    add(macro.name.empty() ? std::string("(empty name)") : macro.name, 12, macro.span,
        macro.span.line, "macro");
  // A section is named after its opening directive: the character two bytes behind its start,
  // after ##, followed by the condition. One that is not closed covers its first line only.
  for (const SourceIndex::Section& section : index->sections)
    add("##" +
            std::string(LineText(file, section.start.line)
                            .substr(static_cast<size_t>(section.start.column) + 2, 1)) +
            section.condition,
        3, section.start, section.endLine >= 0 ? section.endLine : section.start.line, "section");
  // The three lists were gathered one after another; sorting by start brings labels, macros and
  // sections into the order of the source.
  std::sort(symbols.begin(), symbols.end(), [](const json& a, const json& b) {
    const auto key = [](const json& s) {
      return std::make_pair(s["selectionRange"]["start"]["line"].get<int64_t>(),
                            s["selectionRange"]["start"]["character"].get<int64_t>());
    };
    return key(a) < key(b);
  });
  return symbols;
}

// Searches the open documents and all files that their programs read. The set makes a file that
// several programs include appear once.
json LanguageServer::WorkspaceSymbols(const json& params) {
  const std::string query = Upper(StringMember(params, "query"));
  std::set<std::string> files;
  for (const auto& [path, document] : documents_) {
    const std::vector<std::string> read = FilesOf(UnitOf(path), path);
    files.insert(read.begin(), read.end());
  }
  json symbols = json::array();
  for (const std::string& path : files) {
    const std::shared_ptr<const SourceIndex> index = Index(path);
    if (index == nullptr) continue;
    const FileText& file = *Text(path);
    const auto add = [&](const std::string& name, int32_t kind, const SourceIndex::Span& span) {
      // Matches the query anywhere in the name and without regard to case; an absent query is
      // empty and so matches each name.
      if (Upper(name).find(query) == std::string::npos) return;
      symbols.push_back({{"name", name}, {"kind", kind}, {"location", LocationJson({path, span})}});
    };
    for (const SourceIndex::Word& word : index->words)
      if (word.kind == SourceIndex::WordKind::kLabel)
        add(std::string(LineText(file, word.span.line)
                            .substr(static_cast<size_t>(word.span.column),
                                    static_cast<size_t>(word.span.length))),
            13, word.span);
    for (const SourceIndex::MacroDefinition& macro : index->macros)
      if (!macro.name.empty()) add(macro.name, 12, macro.span);
  }
  return symbols;
}

// Checks that the name at the position can be renamed and returns its range. Refusals are thrown,
// so that the client gets the reason as an error. Rename calls this too, which keeps the rules in
// one place.
json LanguageServer::PrepareRename(const json& params) {
  std::string path;
  int32_t line = 0;
  int32_t column = 0;
  if (!At(params, &path, &line, &column)) return nullptr;
  const Target target = TargetAt(path, line, column);
  if (target.kind != Target::Kind::kLabel && target.kind != Target::Kind::kMacro)
    throw std::invalid_argument("only a label or a macro can be renamed");
  // Names that the library defines belong to it.
  Unit* unit = UnitOf(path);
  const Symbols& symbols = SymbolsOf(unit, path);
  std::vector<Site> definitions;
  if (target.kind == Target::Kind::kLabel) {
    for (const Symbols::Label& label : symbols.Labels(Upper(target.name)))
      definitions.push_back(label.site);
  } else {
    definitions.push_back(symbols.macros.at(target.name));
  }
  if (definitions.empty()) throw std::invalid_argument("no label of this name is defined");
  // One definition in the library is enough to refuse, even if the program defines the label as
  // well, since a rename would edit all of them.
  for (const Site& site : definitions)
    if (InLibrary(symbols.At(site).path))
      throw std::invalid_argument("the library defines " + target.name);
  return {{"range", RangeJson(*Text(path), target.place.span)}, {"placeholder", target.name}};
}

json LanguageServer::Rename(const json& params) {
  const std::string newName = Required(params, "newName").get<std::string>();
  std::string path;
  int32_t line = 0;
  int32_t column = 0;
  if (!At(params, &path, &line, &column)) return nullptr;
  // Called for the exceptions it throws; the range it returns is not needed here.
  PrepareRename(params);
  const Target target = TargetAt(path, line, column);
  // The new name must be made of word characters and may not start with a digit, or the uses would
  // no longer be read as one name.
  const bool word = !newName.empty() && std::all_of(newName.begin(), newName.end(), [](char c) {
    return IsWordByte(c);
  }) && !IsAsciiDigit(newName[0]);
  if (!word) throw std::invalid_argument("'" + newName + "' is not a name");
  int32_t length = 0;
  // A label that starts with an instruction name would be split there when it is read, as
  // mnemonics are recognised at the start of a word. Macros are not held to this.
  if (target.kind == Target::Kind::kLabel && MnemonicAt(newName, &length) >= 0)
    throw std::invalid_argument("'" + newName + "' begins with an instruction name");
  // Edits are grouped by file. An edit that overlaps one already taken is dropped, because a
  // client cannot apply overlapping edits.
  std::map<std::string, std::vector<SourceIndex::Span>> spans;
  for (const Place& place : Occurrences(target, true)) {
    std::vector<SourceIndex::Span>& list = spans[place.path];
    if (std::none_of(list.begin(), list.end(),
                     [&](const SourceIndex::Span& other) { return Overlaps(other, place.span); }))
      list.push_back(place.span);
  }
  json changes = json::object();
  for (const auto& [file, list] : spans) {
    json edits = json::array();
    // These files were indexed to find the places, so their texts are there.
    for (const SourceIndex::Span& span : list)
      edits.push_back({{"range", RangeJson(*Text(file), span)}, {"newText", newName}});
    changes[UriOf(file)] = std::move(edits);
  }
  return {{"changes", changes}};
}

// Offers items by what stands before the cursor: directives right after ##, file names inside an
// include, otherwise instructions, labels and macros. The first two cases return early with a
// plain list; the last reports whether it was cut short.
json LanguageServer::Completion(const json& params) {
  std::string path;
  int32_t line = 0;
  int32_t column = 0;
  if (!At(params, &path, &line, &column)) return nullptr;
  // What follows the cursor is cut off, so the searches from the right end below start at the
  // cursor.
  const std::string_view text = LineText(*Text(path), line).substr(0, static_cast<size_t>(column));
  json items = json::array();
  const size_t directive = text.rfind("##");
  if (directive != std::string_view::npos && directive + 2 == text.size()) {
    for (const DirectiveDoc& doc : kDirectiveDocs)
      items.push_back({{"label", std::string("##") + doc.kind},
                       {"insertText", std::string(1, doc.kind)},
                       {"kind", 14},
                       {"documentation", doc.text}});
    return items;
  }
  // The test of the length comes first, so that the character after ## exists before it is read.
  if (directive != std::string_view::npos && directive + 3 <= text.size() &&
      text[directive + 2] == '<') {
    // File names in the include notation: a dot in a name is written "\.",
    // and a single dot ends the path.
    const std::string typed =
        Preprocessor::IncludePath(std::string(text.substr(directive + 3)).c_str());
    // What is typed up to the last slash is the directory to list; what comes after it is left to
    // the client, which filters by the plain name.
    const size_t slash = typed.rfind('/');
    const std::string directoryPart =
        slash == std::string::npos ? std::string() : typed.substr(0, slash + 1);
    // With an error code instead of exceptions, a directory that does not exist or cannot be read
    // simply gives no items.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(
             directoryPart.empty() ? std::filesystem::path(".")
                                   : std::filesystem::path(directoryPart),
             error)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name[0] == '.') continue;
      const bool directory = entry.is_directory(error);
      std::string written;
      // The file a.inc is written as a\.inc and gets a single dot after it to end the path; a
      // directory gets a slash instead, so that typing can go on below it.
      for (const char c : name)
        written += c == '.' ? std::string("\\.") : std::string(1, c);
      items.push_back({{"label", name + (directory ? "/" : "")},
                       {"kind", directory ? 19 : 17},
                       {"insertText", written + (directory ? "/" : ".")},
                       {"filterText", name}});
    }
    return items;
  }
  // Only the names that begin with the word typed so far, at most
  // kMaxCompletions of them: a large program has thousands of labels, and
  // the client asks again as the word grows.
  constexpr size_t kMaxCompletions = 200;
  size_t wordStart = text.size();
  while (wordStart > 0 && IsWordByte(text[wordStart - 1]))
    --wordStart;
  const std::string prefix = Upper(text.substr(wordStart));
  bool incomplete = false;
  // Tests the prefix without regard to case and enforces the limit. The flag is raised by the
  // first match that no longer fits, so exactly 200 matches still count as a complete list; the
  // client asks again if the list is incomplete.
  const auto wanted = [&](std::string_view label) {
    if (label.size() < prefix.size() || Upper(label.substr(0, prefix.size())) != prefix)
      return false;
    if (items.size() >= kMaxCompletions) {
      incomplete = true;
      return false;
    }
    return true;
  };
  for (int32_t opcode = 0; opcode <= 10; ++opcode) {
    const InstructionDoc& doc = kInstructionDocs[opcode];
    if (wanted(InstructionName(opcode)))
      items.push_back({{"label", InstructionName(opcode)},
                       {"kind", 14},
                       {"detail", doc.written},
                       {"documentation", doc.effect}});
    // The aliases are signs, not words, so no typed prefix could match them; they are offered
    // while nothing is typed.
    if (prefix.empty())
      items.push_back({{"label", doc.alias},
                       {"kind", 14},
                       {"detail", std::string(InstructionName(opcode)) + " alias"}});
  }
  Unit* unit = UnitOf(path);
  const Symbols& symbols = SymbolsOf(unit, path);
  for (size_t i = 0; i < symbols.labels.size(); ++i) {
    // One item a name, for its last definition.
    const std::string& name = symbols.labels[i].name;
    // Labels of one name stand next to each other, so skipping all but the last of a group leaves
    // the definition that references mean.
    if (i + 1 < symbols.labels.size() && symbols.labels[i + 1].name == name) continue;
    if (!wanted(name)) continue;
    const Place place = symbols.At(symbols.labels[i].site);
    const FileText* file = Text(place.path);
    // The table holds names in upper case; the spelling is taken from the source, so that
    // completion inserts what the author of the label wrote.
    const std::string written =
        file != nullptr ? std::string(LineText(*file, place.span.line)
                                          .substr(static_cast<size_t>(place.span.column),
                                                  static_cast<size_t>(place.span.length)))
                        : name;
    items.push_back({{"label", written},
                     {"kind", 21},
                     {"detail", "label, " + std::filesystem::path(place.path).filename().string() +
                                    ":" + std::to_string(place.span.line + 1)}});
  }
  for (const auto& [name, place] : symbols.macros) {
    if (name.empty() || !wanted(name)) continue;
    const auto doc = symbols.docs.find(name);
    bool variadic = false;
    int32_t count = MacroParameterCount(symbols.macroBodies.at(name), &variadic);
    if (doc != symbols.docs.end()) {
      // The documented arguments: "a, b", "cell, test, block...", "(no
      // argument)".
      const std::string& arguments = doc->second.arguments;
      // Counts commas: "a, b" has one and so two arguments. A text that is empty or begins with a
      // parenthesis stands for none.
      count = arguments.empty() || arguments[0] == '('
                  ? 0
                  : static_cast<int32_t>(std::count(arguments.begin(), arguments.end(), ',')) + 1;
      variadic = arguments.find("...") != std::string::npos;
    }
    json item = {{"label", name},
                 {"kind", 3},
                 {"detail", MacroSignature(name, symbols.macroBodies.at(name),
                                           doc != symbols.docs.end() ? &doc->second : nullptr) +
                                " — " + std::to_string(count) + (variadic ? " or more" : "") +
                                (count == 1 && !variadic ? " argument" : " arguments")},
                 {"insertText", name + "("}};
    if (doc != symbols.docs.end())
      item["documentation"] = {{"kind", "markdown"}, {"value", doc->second.text}};
    items.push_back(std::move(item));
  }
  return {{"isIncomplete", incomplete}, {"items", std::move(items)}};
}

// Finds the macro call around the cursor within its line and shows the macro's parameters, with
// the current one marked.
json LanguageServer::SignatureHelp(const json& params) {
  std::string path;
  int32_t line = 0;
  int32_t column = 0;
  if (!At(params, &path, &line, &column)) return nullptr;
  const std::string_view text = LineText(*Text(path), line).substr(0, static_cast<size_t>(column));
  // The innermost open parenthesis before the position, and the commas
  // outside nested ones after it.
  int32_t depth = 0;
  int32_t commas = 0;
  size_t open = std::string_view::npos;
  // Walks back from the cursor. In "F(a,G(b),c" it counts the comma before c, skips the nested
  // call by raising the depth at its closing and lowering it at its opening parenthesis, counts
  // the comma after a, and stops at column 1 with two commas: the third parameter is active.
  for (size_t i = text.size(); i-- > 0;) {
    if (text[i] == ')') {
      ++depth;
    } else if (text[i] == '(') {
      if (depth == 0) {
        open = i;
        break;
      }
      --depth;
    } else if (text[i] == ',' && depth == 0) {
      ++commas;
    }
  }
  // Without an open parenthesis, or with nothing in front of it, there is no macro name to look
  // up.
  if (open == std::string_view::npos || open == 0) return nullptr;
  size_t start = open;
  while (start > 0 && IsWordByte(text[start - 1]))
    --start;
  const std::string word(text.substr(start, open - start));
  const Symbols& symbols = SymbolsOf(UnitOf(path), path);
  // The same rule as for macro uses elsewhere: the longest ending of the word that names a macro
  // is the one called.
  for (size_t from = 0; from < word.size(); ++from) {
    const std::string name = word.substr(from);
    const auto body = symbols.macroBodies.find(name);
    if (body == symbols.macroBodies.end()) continue;
    const auto doc = symbols.docs.find(name);
    const MacroDoc* macroDoc = doc != symbols.docs.end() ? &doc->second : nullptr;
    const std::string label = MacroSignature(name, body->second, macroDoc);
    // Parameters as offsets into the label.
    json parameters = json::array();
    // Starts behind the name and its parenthesis and leaves out the closing one. For F(#0, #1)
    // this gives the offsets 2 to 4 and 6 to 8; F() gives no parameters.
    size_t from2 = name.size() + 1;
    while (from2 < label.size() - 1) {
      size_t end = label.find(", ", from2);
      if (end == std::string::npos || end > label.size() - 1) end = label.size() - 1;
      parameters.push_back({{"label", {from2, end}}});
      from2 = end + 2;
    }
    json signature = {{"label", label}, {"parameters", parameters}};
    if (macroDoc != nullptr) signature["documentation"] = macroDoc->text;
    // Commas beyond the last parameter keep that one active, as for the trailing dots of a macro
    // that takes any number of arguments.
    const int32_t last = std::max<int32_t>(static_cast<int32_t>(parameters.size()) - 1, 0);
    return {{"signatures", {signature}},
            {"activeSignature", 0},
            {"activeParameter", std::min(commas, last)}};
  }
  return nullptr;
}

json LanguageServer::FoldingRanges(const json& params) {
  const std::string path =
      PathOfUri(Required(Required(params, "textDocument"), "uri").get<std::string>());
  const std::shared_ptr<const SourceIndex> index = Index(path);
  if (index == nullptr) return nullptr;
  json ranges = json::array();
  for (const SourceIndex::Section& section : index->sections) {
    // A section that is not closed yet folds down to the last line of the file.
    const int32_t end = section.endLine >= 0
                            ? section.endLine
                            : static_cast<int32_t>(Text(path)->lineStarts.size()) - 1;
    // There is nothing to fold in a section that ends on the line it starts on.
    if (end > section.start.line)
      ranges.push_back({{"startLine", section.start.line}, {"endLine", end}, {"kind", "region"}});
  }
  for (const SourceIndex::CommentBlock& block : index->comments)
    ranges.push_back({{"startLine", block.first}, {"endLine", block.last}, {"kind", "comment"}});
  return ranges;
}

// Shows in front of each statement the cell where it begins, from the sites of the last compile.
// Files that no unit covers give an empty list.
json LanguageServer::InlayHints(const json& params) {
  const std::string path =
      PathOfUri(Required(Required(params, "textDocument"), "uri").get<std::string>());
  const FileText* file = Text(path);
  Unit* unit = UnitOf(path);
  if (file == nullptr || unit == nullptr) return json::array();
  const int32_t fileIndex = FileIndexOf(*unit, path);
  int64_t first = 0;
  // Without a range the whole file is covered; a range that the client sends is clipped to the
  // lines that exist.
  int64_t last = static_cast<int64_t>(file->lineStarts.size()) - 1;
  const json* range = Member(params, "range");
  if (range != nullptr) {
    first = std::max<int64_t>(0, Required(Required(*range, "start"), "line").get<int64_t>());
    last = std::min(last, Required(Required(*range, "end"), "line").get<int64_t>());
  }
  json hints = json::array();
  if (fileIndex < 0 || first > last) return hints;
  // Each place keeps the first statement written there: the statements
  // that one macro use makes share its column, and its first cell stands
  // for them all.
  const StatementSite from{fileIndex, static_cast<int32_t>(first + 1), 0, 0, 0};
  auto site = std::lower_bound(unit->statements.begin(), unit->statements.end(), from,
                               [](const StatementSite& a, const StatementSite& b) {
                                 return std::tie(a.file, a.line, a.column) <
                                        std::tie(b.file, b.line, b.column);
                               });
  for (; site != unit->statements.end() && site->file == fileIndex && site->line <= last + 1;
       ++site) {
    hints.push_back(
        {{"position", PositionJson(*file, site->line - 1, std::max(site->column - 1, 0))},
         {"label", std::to_string(site->firstCell) + ":"},
         {"kind", 2},
         {"paddingRight", true}});
  }
  return hints;
}

// Gathers tokens from the index list by list, sorts them, drops overlaps and encodes them relative
// to one another.
json LanguageServer::SemanticTokens(const json& params) {
  const std::string path =
      PathOfUri(Required(Required(params, "textDocument"), "uri").get<std::string>());
  const std::shared_ptr<const SourceIndex> index = Index(path);
  if (index == nullptr) return nullptr;
  const FileText& file = *Text(path);
  // The values are indexes into the token types that Initialize announces; both lists must keep
  // the same order.
  enum Type {
    kKeyword,
    kVariable,
    kFunction,
    kMacro,
    kOperator,
    kParameter,
    kString,
    kNumber,
    kComment
  };
  struct Token {
    SourceIndex::Span span;
    int32_t type;
    // A bit set in the order of the announced modifiers: 1 marks a declaration, 0 none.
    int32_t modifiers;
  };
  std::vector<Token> tokens;
  const Symbols& symbols = SymbolsOf(UnitOf(path), path);
  for (const SourceIndex::Word& word : index->words) {
    switch (word.kind) {
      case SourceIndex::WordKind::kMnemonic:
        tokens.push_back({word.span, word.value >= 100 ? kOperator : kKeyword, 0});
        break;
      case SourceIndex::WordKind::kLabel:
        tokens.push_back({word.span, kVariable, 1});
        break;
      case SourceIndex::WordKind::kName: {
        const std::string name(LineText(file, word.span.line)
                                   .substr(static_cast<size_t>(word.span.column),
                                           static_cast<size_t>(word.span.length)));
        // A name without a label of that name gets no token, which sets it apart in the editor
        // from one that resolves.
        if (!symbols.Labels(Upper(name)).empty()) tokens.push_back({word.span, kVariable, 0});
        break;
      }
      case SourceIndex::WordKind::kMacroUse:
        tokens.push_back({word.span, kFunction, 0});
        break;
      case SourceIndex::WordKind::kNumber:
        tokens.push_back({word.span, kNumber, 0});
        break;
    }
  }
  // The order in which the lists are added counts: of two tokens that start at the same place the
  // one added earlier comes first after the stable sort, and the overlap rule keeps it.
  for (const SourceIndex::Directive& directive : index->directives)
    tokens.push_back({directive.span, kMacro, 0});
  for (const SourceIndex::MacroDefinition& macro : index->macros)
    tokens.push_back({macro.span, kFunction, 1});
  for (const SourceIndex::Include& include : index->includes)
    tokens.push_back({include.span, kString, 0});
  for (const SourceIndex::Span& span : index->stringSpans)
    tokens.push_back({span, kString, 0});
  for (const SourceIndex::Span& span : index->commentSpans)
    tokens.push_back({span, kComment, 0});
  // A condition's operators and the names of its variables.
  for (const SourceIndex::Section& section : index->sections) {
    const std::string_view line = LineText(file, section.start.line);
    // Skips ## and the character of the directive, so the scan starts at the condition.
    size_t i = static_cast<size_t>(section.start.column) + 3;
    // Splits the condition at its operators: A.B gives a parameter, an operator and a parameter.
    // Each round moves on by at least one byte, since the character at i is known not to be an
    // operator once the search for the next one starts.
    while (i < line.size()) {
      const char c = line[i];
      if (c == '~' || c == '.' || c == '(' || c == ')') {
        tokens.push_back({{section.start.line, static_cast<int32_t>(i), 1}, kOperator, 0});
        ++i;
        continue;
      }
      const size_t end = line.find_first_of("~.()", i);
      const size_t stop = end == std::string_view::npos ? line.size() : end;
      tokens.push_back(
          {{section.start.line, static_cast<int32_t>(i), static_cast<int32_t>(stop - i)},
           kParameter,
           0});
      i = stop;
    }
  }
  std::stable_sort(tokens.begin(), tokens.end(), [](const Token& a, const Token& b) {
    return a.span.line != b.span.line ? a.span.line < b.span.line : a.span.column < b.span.column;
  });
  json data = json::array();
  int32_t previousLine = 0;
  int32_t previousStart = 0;
  SourceIndex::Span last{-1, 0, 0};
  for (const Token& token : tokens) {
    // Empty spans are dropped before they can become the last token, so they have no part in the
    // overlap test.
    if (token.span.length <= 0) continue;
    // Tokens never overlap: the first of two that do is kept.
    if (token.span.line == last.line && token.span.column < last.column + last.length) continue;
    last = token.span;
    // Both ends are converted to the client's units and the length is their difference, since a
    // length in bytes would be wrong behind or across multi-byte characters.
    const int32_t start =
        PositionJson(file, token.span.line, token.span.column)["character"].get<int32_t>();
    const int32_t end =
        PositionJson(file, token.span.line, token.span.column + token.span.length)["character"]
            .get<int32_t>();
    // Five numbers a token: lines since the previous one, the start, counted from the previous
    // start if both share a line and from the line's beginning if not, then length, type and
    // modifiers. Tokens at 2:4 and 2:10 begin with 2, 4 and 0, 6; one at 5:1 after them begins
    // with 3, 1.
    data.push_back(token.span.line - previousLine);
    data.push_back(token.span.line == previousLine ? start - previousStart : start);
    data.push_back(end - start);
    data.push_back(token.type);
    data.push_back(token.modifiers);
    // Updated for sent tokens only; a dropped one must not shift the differences that the client
    // adds up.
    previousLine = token.span.line;
    previousStart = start;
  }
  return {{"data", data}};
}

// Runs the server's one command, which returns the preprocessed text of a source line, or null if
// the line cannot be placed in it.
json LanguageServer::ExecuteCommand(const json& params) {
  const std::string command = Required(params, "command").get<std::string>();
  if (command != kPreprocessedLineCommand)
    throw std::invalid_argument("unknown command '" + command + "'");
  const json& arguments = Required(params, "arguments");
  if (!arguments.is_array() || arguments.empty())
    throw std::invalid_argument("the command takes a document and a line");
  // Either [uri, line] or [{textDocument, position}].
  std::string path;
  int64_t line = 0;
  if (arguments[0].is_string()) {
    path = PathOfUri(arguments[0].get<std::string>());
    line = arguments.size() > 1 ? arguments[1].get<int64_t>() : 0;
  } else {
    path = PathOfUri(Required(Required(arguments[0], "textDocument"), "uri").get<std::string>());
    line = Required(Required(arguments[0], "position"), "line").get<int64_t>();
  }
  Unit* unit = UnitOf(path);
  const std::string* text = unit != nullptr ? IntermediateOf(unit) : nullptr;
  // Also covers a file without a unit, so the unit can be used without a test from here on.
  if (text == nullptr) return nullptr;
  const std::string& intermediate = *text;
  // Where the line's text begins in the intermediate text: the statements
  // and macro uses of the line know it; a program of one file keeps its
  // lines where they are.
  int64_t offset = -1;
  const int32_t file = FileIndexOf(*unit, path);
  // Takes the smallest offset of all statements and expansions written in this line, since one
  // line can hold several and the text is to start with the first. Sites count lines from 1, the
  // request from 0.
  for (const StatementSite& site : unit->statements)
    if (site.file == file && site.line == line + 1 && (offset < 0 || site.offset < offset))
      offset = site.offset;
  for (const ExpansionSite& expansion : unit->expansions)
    if (expansion.file == file && expansion.line == line + 1 &&
        (offset < 0 || expansion.begin < offset))
      offset = expansion.begin;
  // A line without statements or macro uses has no site. In a program of one file its number is
  // counted off in the intermediate text instead, by skipping as many newlines; with several files
  // the lines have moved and the answer is null.
  if (offset < 0 && unit->files.size() == 1 && path == unit->root) {
    size_t at = 0;
    for (int64_t i = 0; i < line && at != std::string::npos; ++i) {
      at = intermediate.find('\n', at);
      if (at != std::string::npos) ++at;
    }
    if (at != std::string::npos) offset = static_cast<int64_t>(at);
  }
  // The offset may stem from an earlier compile than the text, so it is tested before it is used
  // as an index.
  if (offset < 0 || offset > static_cast<int64_t>(intermediate.size())) return nullptr;
  // Widens the offset to the whole line. In "ab\ncd" with offset 4 the search back from 3 finds
  // the newline at 2, so the line begins at 3 and, with no newline after it, runs to the end of
  // the text. Offset 0 is treated apart because nothing lies in front of it.
  const size_t start = intermediate.rfind('\n', offset == 0 ? 0 : static_cast<size_t>(offset) - 1);
  const size_t begin = offset == 0 || start == std::string::npos ? 0 : start + 1;
  const size_t end = intermediate.find('\n', static_cast<size_t>(offset));
  return intermediate.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}
