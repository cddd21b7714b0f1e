#ifndef VELDRIN_LANGUAGE_SERVER_LANGUAGE_SERVER_H_
#define VELDRIN_LANGUAGE_SERVER_LANGUAGE_SERVER_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/debug_map.h"
#include "diagnostics/diagnostics.h"
#include "foundation/file_overlay.h"
#include "language_server/source_index.h"

// The language server protocol over the preprocessor and the assembler:
// requests and notifications in, responses and notifications out, one thread.
// Open documents live in a file overlay, so every compile reads the editor's
// text and writes nothing to disk. Each open document that no other open
// document includes is compiled as a program of its own (a unit); the
// diagnostics, labels, macros and cells of a unit serve every file it reads.
// Every message is outside input: one that is not JSON, not an object or of
// the wrong shape gets an error response and the server goes on.
class LanguageServer {
 public:
  // Sends each outgoing message (a JSON text) through `send`.
  explicit LanguageServer(std::function<void(const std::string&)> send);
  LanguageServer(const LanguageServer&) = delete;
  LanguageServer& operator=(const LanguageServer&) = delete;

  // Handles one incoming message's text. Returns false once the server is to
  // exit (after "exit").
  bool Handle(const std::string& text);
  // Answers a message whose header could not be read.
  void BadHeader();

  // True when edits wait to be checked.
  bool CheckPending() const { return !dirty_.empty() || !unpublished_.empty(); }
  // Compiles the units that edits touched and publishes the diagnostics of
  // every file they read. Before each compile and before publishing asks
  // `interrupted`; when it says a message waits, stops there, leaving the
  // rest for the next call: the message may be an edit that makes the work
  // stale, and what was compiled then is compiled again.
  void Check(const std::function<bool()>& interrupted);

  // With this set, initialize makes the workspace folder (or the directory
  // that the settings name) the working directory, which includes are found
  // from.
  bool followWorkspace = true;

  // The process's exit status: 0 after "shutdown" then "exit", else 1.
  int exitStatus() const { return exitStatus_; }

 private:
  using json = nlohmann::json;

  // A file's text with where its lines start.
  struct FileText {
    std::shared_ptr<const std::string> text;
    // Files are read up to 64 MiB, so that offsets fit 32 bits.
    std::vector<uint32_t> lineStarts;
  };
  struct Document {
    std::string uri;
    int64_t version = 0;
  };
  // What a unit keeps of its compile's debug map, the least that the
  // requests need, so that a large program costs little while it is open.
  // Files are indexes in Unit::files; lines 1-based, columns 1-based bytes.
  struct StatementSite {
    int32_t file = -1;
    int32_t line = 0;
    int32_t column = 0;
    int32_t firstCell = 0;
    // Where it begins in the intermediate text (which a compile keeps under
    // 1 GiB).
    int32_t offset = 0;
  };
  struct LabelCell {
    std::string name;  // upper-cased
    int32_t cell = 0;
    // The value after the compile of the cell that a reference means.
    int32_t value = 0;
  };
  struct ExpansionSite {
    int32_t file = -1;
    int32_t line = 0;
    int32_t column = 0;
    int64_t begin = 0;
    int64_t end = 0;
  };
  // One compile of a program and what it read.
  struct Unit {
    std::string root;
    // Normalised paths of the files it read, the root first.
    std::vector<std::string> files;
    std::vector<DiagnosticRecord> diagnostics;
    // The compile got as far as the statements: the sites below are known.
    bool mapped = false;
    // The first statement at each place, by file, line and column.
    std::vector<StatementSite> statements;
    // The labels that references resolve to, by name.
    std::vector<LabelCell> labels;
    // The macro uses written in the sources (not those that expansions made).
    std::vector<ExpansionSite> expansions;
    // The intermediate text, made again when a request needs it.
    std::shared_ptr<const std::string> intermediate;
    bool succeeded = false;
    int32_t cellCount = 0;
    // Files it published diagnostics for.
    std::set<std::string> published;
  };
  // A place in a file: normalised path and a span of a line.
  struct Place {
    std::string path;
    SourceIndex::Span span;
  };
  // A place in the file `files[file]` of a Symbols.
  struct Site {
    int32_t file = 0;
    SourceIndex::Span span;
  };
  // The labels and macros that a unit's files define, by name (labels
  // upper-cased); the words that use them are found when a request asks.
  struct Symbols {
    std::vector<std::string> files;
    // Every label definition, by name and then in the order written (the
    // last one is the one references mean).
    struct Label {
      std::string name;
      Site site;
    };
    std::vector<Label> labels;
    std::map<std::string, Site> macros;
    std::map<std::string, std::string> macroBodies;
    std::map<std::string, MacroDoc> docs;
    Place At(const Site& site) const { return {files[static_cast<size_t>(site.file)], site.span}; }
    // The definitions of the label `upper` (upper-cased).
    std::span<const Label> Labels(const std::string& upper) const {
      const auto range =
          std::equal_range(labels.begin(), labels.end(), Label{upper, {}},
                           [](const Label& a, const Label& b) { return a.name < b.name; });
      // (A pointer and a count: the WebAssembly build's library has no span
      // of two iterators.)
      return {labels.data() + (range.first - labels.begin()),
              static_cast<size_t>(range.second - range.first)};
    }
  };
  // What stands at a position of a file.
  struct Target {
    enum class Kind { kNone, kMnemonic, kLabel, kMacro, kInclude, kDirective } kind = Kind::kNone;
    std::string name;
    Place place;
    int32_t value = 0;
    std::string includePath;
  };

  void Dispatch(const json& message);
  void Request(const std::string& method, const json& id, const json& params);
  void Notification(const std::string& method, const json& params);
  void Respond(const json& id, json result);
  void Error(const json& id, int32_t code, const std::string& message);
  void Notify(const std::string& method, json params);

  json Initialize(const json& params);
  void Configure(const json& settings);
  void SetEnvironment(const json& environment);
  void DidOpen(const json& params);
  void DidChange(const json& params);
  void DidClose(const json& params);
  json Hover(const json& params);
  json Definition(const json& params);
  json References(const json& params);
  json DocumentSymbols(const json& params);
  json WorkspaceSymbols(const json& params);
  json PrepareRename(const json& params);
  json Rename(const json& params);
  json Completion(const json& params);
  json SignatureHelp(const json& params);
  json FoldingRanges(const json& params);
  json InlayHints(const json& params);
  json SemanticTokens(const json& params);
  json ExecuteCommand(const json& params);

  // Marks the units that read `path` for a new check, or `path` itself when
  // none does.
  void Touch(const std::string& path);
  // Compiles the unit of `root`, replacing the one before.
  void CompileUnit(const std::string& root);
  // The files that a unit of `root` reads by the includes written in them.
  void AddIncludedFiles(const std::string& path, std::vector<std::string>* files, int32_t depth);
  void Publish(const std::set<std::string>& paths);
  json DiagnosticJson(const DiagnosticRecord& record);

  // The text of a file: the open document's, else the disk's (cached until
  // the next check); null when it cannot be read.
  const FileText* Text(const std::string& path);
  // The scan of a whole file, made anew for each use; of one line of it,
  // for the requests about a position.
  std::shared_ptr<const SourceIndex> Index(const std::string& path);
  SourceIndex LineIndex(const FileText& file, int32_t line) const;
  // The unit's intermediate text, compiled again when it was dropped.
  const std::string* IntermediateOf(Unit* unit);
  // The index in `unit->files` of `path`, or -1.
  static int32_t FileIndexOf(const Unit& unit, const std::string& path);
  // The unit that reads `path`, or null.
  Unit* UnitOf(const std::string& path);
  const Symbols& SymbolsOf(Unit* unit, const std::string& path);
  std::vector<std::string> FilesOf(Unit* unit, const std::string& path);

  // Converts between LSP positions (in the negotiated encoding) and byte
  // offsets of lines.
  json PositionJson(const FileText& file, int32_t line, int32_t byteColumn) const;
  json RangeJson(const FileText& file, const SourceIndex::Span& span) const;
  json LocationJson(const Place& place);
  bool ByteOffset(const FileText& file, const json& position, size_t* offset, int32_t* line,
                  int32_t* byteColumn) const;
  std::string_view LineText(const FileText& file, int32_t line) const;

  std::string PathOfUri(const std::string& uri) const;
  std::string UriOf(const std::string& path) const;
  // The document's path and the position asked about.
  bool At(const json& params, std::string* path, int32_t* line, int32_t* column);
  Target TargetAt(const std::string& path, int32_t line, int32_t column);
  bool InLibrary(const std::string& path) const;
  // The file that an include of `written` reads: from the working directory,
  // then from each directory of the include search list, as a compile finds
  // it; the first place when none has it.
  std::string ResolveInclude(const std::string& written);
  std::vector<Place> Occurrences(const Target& target, bool declarations);

  std::function<void(const std::string&)> send_;
  FileOverlay overlay_;
  std::map<std::string, Document> documents_;
  std::map<std::string, FileText> texts_;
  std::map<std::string, std::unique_ptr<Unit>> units_;
  std::map<std::string, Symbols> symbols_;
  std::set<std::string> dirty_;
  // Files whose diagnostics changed since they were last published.
  std::set<std::string> unpublished_;
  // Environment variables that the settings set, with the values they hid.
  std::map<std::string, std::string> environment_;
  // The directories given by the settings, searched first for includes.
  std::vector<std::string> includeDirectories_;
  bool initialized_ = false;
  bool shutdown_ = false;
  bool utf8_ = false;
  int exitStatus_ = 1;
};

#endif  // VELDRIN_LANGUAGE_SERVER_LANGUAGE_SERVER_H_
