/*
 * Turns a compile result into the JSON text the page reads, by appending to one string.
 * WriteCompileResultJson opens the object, passes each diagnostic to WriteDiagnostic, which uses
 * WriteLocation for its own place and those of its related entries, and passes the debug map, when
 * there is one, to WriteDebugMap. The order of calls is the order of the text: a value must follow
 * its JsonField directly, and JsonNext comes before each array element.
 */
#include "playground/compile_result_json.h"

#include <cstdint>
#include <string_view>

#include "playground/json_writer.h"

namespace {

void WriteLocation(const Location& location, std::string* json) {
  // An empty path marks a location without a file.
  if (location.path.empty()) {
    *json += "null";
    return;
  }
  *json += '{';
  JsonMember("path", location.path, json);
  JsonMember("line", location.line, json);
  JsonMember("column", location.column, json);
  JsonMember("characterColumn", location.characterColumn, json);
  *json += '}';
}

void WriteDiagnostic(const DiagnosticRecord& record, std::string* json) {
  *json += '{';
  JsonMember("severity", SeverityName(record.severity), json);
  JsonMember("rule", record.rule, json);
  JsonField("location", json);
  WriteLocation(record.location, json);
  JsonMember("message", record.message, json);
  JsonField("related", json);
  *json += '[';
  for (const RelatedLocation& related : record.related) {
    JsonNext(json);
    *json += '{';
    JsonMember("relation", related.relation == Relation::kIncludedFrom ? "includedFrom" : "note",
               json);
    JsonField("location", json);
    WriteLocation(related.location, json);
    JsonMember("message", related.text, json);
    *json += '}';
  }
  *json += "]}";
}

void WriteDebugMap(const DebugMap& map, std::string* json) {
  *json += '{';
  // Kept in the map's order, because statements and labels name a file by its index here.
  JsonField("files", json);
  *json += '[';
  for (const SourceMap::File& file : map.files) {
    JsonNext(json);
    JsonString(file.path, json);
  }
  *json += ']';
  // Statements as bare arrays: a large program has tens of thousands.
  JsonField("statements", json);
  *json += '[';
  for (const DebugMap::Statement& statement : map.statements) {
    JsonNext(json);
    *json += '[';
    for (const int32_t value : {statement.firstCell, statement.cellCount, statement.file,
                                statement.line, statement.column}) {
      JsonNext(json);
      JsonNumber(value, json);
    }
    *json += ']';
  }
  *json += ']';
  JsonField("labels", json);
  *json += '[';
  for (const DebugMap::Label& label : map.labels) {
    JsonNext(json);
    *json += '{';
    JsonMember("name", label.name, json);
    JsonMember("cell", label.cell, json);
    JsonMember("file", label.file, json);
    JsonMember("line", label.line, json);
    JsonMember("column", label.column, json);
    *json += '}';
  }
  *json += "]}";
}

}  // namespace

void WriteCompileResultJson(const CompileResult& result, std::string* json) {
  json->clear();
  *json += '{';
  JsonField("succeeded", json);
  *json += result.succeeded ? "true" : "false";
  // A failed compile reports 0 cells whatever `cellCount` holds.
  JsonMember("cells", result.succeeded ? result.cellCount : 0, json);
  JsonField("diagnostics", json);
  *json += '[';
  for (const DiagnosticRecord& record : result.diagnostics) {
    JsonNext(json);
    WriteDiagnostic(record, json);
  }
  *json += ']';
  JsonField("debugMap", json);
  if (result.debugMap != nullptr) {
    WriteDebugMap(*result.debugMap, json);
  } else {
    *json += "null";
  }
  *json += '}';
}
