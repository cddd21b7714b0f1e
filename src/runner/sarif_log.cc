/*
 * Builds the whole log as one JSON tree in memory and turns it into text at the end. A single pass
 * over the diagnostics fills two arrays side by side: the rules met so far and the results, which
 * point into the rules by index. PhysicalLocation serves both a result's own place and its related
 * places. Whether a working directory is known is settled once and passed down, so a location
 * names the base id only when the run also defines it. The ordered JSON type keeps keys in the
 * order they are inserted, so the order of the statements shapes the output.
 */
#include "runner/sarif_log.h"

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

#include "foundation/file_uri.h"

namespace {

using Json = nlohmann::ordered_json;

struct RuleDescription {
  // Matched by exact text against a diagnostic's rule, so a changed id here must change where the
  // diagnostics are made too.
  std::string_view id;
  std::string_view text;
};

// The rules that the compile reports, each with the short description a
// code-scanning view shows beside its results.
constexpr std::array kRules = {
    RuleDescription{"unreadable-source", "A source file cannot be opened or read."},
    RuleDescription{"empty-source", "The source holds nothing to compile."},
    RuleDescription{"path-too-long",
                    "The source's path is too long to name its intermediate file."},
    RuleDescription{"intermediate-file",
                    "The intermediate file cannot be created, written or read back."},
    RuleDescription{"out-of-memory", "Memory ran out during the compile."},
    RuleDescription{"unknown-directive", "'##' begins no directive that the preprocessor knows."},
    RuleDescription{"invalid-condition", "The condition of a conditional section cannot be read."},
    RuleDescription{"invalid-macro-definition",
                    "A macro definition lacks the space between its name and its body."},
    RuleDescription{"missing-macro-argument",
                    "A macro uses an argument that its invocation does not give."},
    RuleDescription{"unreadable-include", "An included file cannot be opened."},
    RuleDescription{"include-too-deep", "Includes are nested too deeply."},
    RuleDescription{"too-many-files", "The compile opens more files than it may."},
    RuleDescription{"preprocessor-limit",
                    "The preprocessor passes a limit: macro expansions, the length of a line or "
                    "of its output, macro text or the number of macros."},
    RuleDescription{"parse-error", "A statement cannot be parsed."},
    RuleDescription{"store-full", "The program does not fit in the machine's cells."},
    RuleDescription{"duplicate-label", "A label is defined again with another statement."},
    RuleDescription{"unresolved-label", "A reference names a label that no statement defines."},
    RuleDescription{"unresolved-expression", "An expression cannot be computed."},
    RuleDescription{"division-by-zero", "An expression divides by zero."},
};

Json PhysicalLocation(const Location& location, bool haveBase) {
  Json artifact = {{"uri", UriOfPath(location.path)}};
  if (haveBase && !location.path.starts_with('/')) artifact["uriBaseId"] = "SRCROOT";
  Json physical = {{"artifactLocation", std::move(artifact)}};
  if (location.line > 0) {
    Json region = {{"startLine", location.line}};
    if (location.characterColumn > 0) region["startColumn"] = location.characterColumn;
    physical["region"] = std::move(region);
  }
  return physical;
}

}  // namespace

std::string SarifLog(const std::vector<DiagnosticRecord>& diagnostics, const char* version,
                     const std::string& workingDirectory) {
  const bool haveBase = !workingDirectory.empty();
  // Made an array from the start, as the results are, so that a compile without diagnostics writes
  // [] rather than null.
  Json rules = Json::array();
  std::vector<std::string> ruleIds;
  Json results = Json::array();
  for (const DiagnosticRecord& record : diagnostics) {
    // The position in ruleIds is also the position in `rules`, because both grow together below.
    // Diagnostics with the rules parse-error, store-full, parse-error get the indexes 0, 1, 0.
    size_t ruleIndex = 0;
    while (ruleIndex < ruleIds.size() && ruleIds[ruleIndex] != record.rule)
      ++ruleIndex;
    if (ruleIndex == ruleIds.size()) {
      ruleIds.push_back(record.rule);
      Json rule = {{"id", record.rule}};
      for (const RuleDescription& known : kRules) {
        // A rule that the table lacks is still listed, with its id alone, so the index stays
        // valid.
        if (known.id == record.rule) rule["shortDescription"] = {{"text", known.text}};
      }
      rules.push_back(std::move(rule));
    }

    std::string message = record.message;
    Json related = Json::array();
    for (const RelatedLocation& place : record.related) {
      if (place.location.path.empty()) {
        message += "\nnote: " + place.text;
        continue;
      }
      // The size is read before the element is added, so ids run 0, 1, 2 within one result; notes
      // folded into the message use up none.
      related.push_back({{"id", related.size()},
                         {"physicalLocation", PhysicalLocation(place.location, haveBase)},
                         {"message", {{"text", place.text}}}});
    }
    Json result = {{"ruleId", record.rule},
                   {"ruleIndex", ruleIndex},
                   {"level", SeverityName(record.severity)},
                   {"message", {{"text", std::move(message)}}}};
    if (!record.location.path.empty()) {
      result["locations"] =
          Json::array({{{"physicalLocation", PhysicalLocation(record.location, haveBase)}}});
    }
    if (!related.empty()) result["relatedLocations"] = std::move(related);
    results.push_back(std::move(result));
  }

  Json run = {
      {"tool",
       {{"driver", {{"name", "veldrin-run"}, {"version", version}, {"rules", std::move(rules)}}}}}};
  if (haveBase) {
    std::string base = UriOfPath(workingDirectory);
    // Without the final slash, resolving a relative URI replaces the base's last segment: "a.c"
    // against "/w/p" would give "/w/a.c", not "/w/p/a.c".
    if (!base.ends_with('/')) base += '/';
    run["originalUriBaseIds"] = {{"SRCROOT", {{"uri", std::move(base)}}}};
  }
  // Has to agree with PhysicalLocation, which takes startColumn from characterColumn.
  run["columnKind"] = "unicodeCodePoints";
  run["results"] = std::move(results);
  const Json log = {{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
                    {"version", "2.1.0"},
                    {"runs", Json::array({std::move(run)})}};
  // Messages quote the source, which need not be UTF-8: a byte that is not
  // becomes U+FFFD rather than failing the log.
  return log.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}
