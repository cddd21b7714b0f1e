#include "playground/compile_result_json.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0
// when it does not start with one (a stray continuation byte, a sequence cut
// short, an overlong form, a surrogate or a value past U+10FFFF).
size_t SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

void String(std::string_view text, std::string* json) {
  *json += '"';
  while (!text.empty()) {
    const char c = text.front();
    const size_t length = SequenceLength(text);
    if (length == 0) {
      *json += "\xEF\xBF\xBD";
      text.remove_prefix(1);
      continue;
    }
    if (c == '"' || c == '\\') {
      *json += '\\';
      *json += c;
    } else if (c == '\n') {
      *json += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      *json += escape;
    } else {
      json->append(text.data(), length);
    }
    text.remove_prefix(length);
  }
  *json += '"';
}

void Number(int64_t value, std::string* json) {
  *json += std::to_string(value);
}

// The comma before an element of an array or an object, unless it is the
// first.
void Next(std::string* json) {
  if (json->back() != '[' && json->back() != '{') *json += ',';
}

void Field(const char* name, std::string* json) {
  Next(json);
  String(name, json);
  *json += ':';
}

void Member(const char* name, std::string_view text, std::string* json) {
  Field(name, json);
  String(text, json);
}

void Member(const char* name, int64_t value, std::string* json) {
  Field(name, json);
  Number(value, json);
}

void WriteLocation(const Location& location, std::string* json) {
  if (location.path.empty()) {
    *json += "null";
    return;
  }
  *json += '{';
  Member("path", location.path, json);
  Member("line", location.line, json);
  Member("column", location.column, json);
  Member("characterColumn", location.characterColumn, json);
  *json += '}';
}

void WriteDiagnostic(const DiagnosticRecord& record, std::string* json) {
  *json += '{';
  Member("severity", SeverityName(record.severity), json);
  Member("rule", record.rule, json);
  Field("location", json);
  WriteLocation(record.location, json);
  Member("message", record.message, json);
  Field("related", json);
  *json += '[';
  for (const RelatedLocation& related : record.related) {
    Next(json);
    *json += '{';
    Member("relation", related.relation == Relation::kIncludedFrom ? "includedFrom" : "note", json);
    Field("location", json);
    WriteLocation(related.location, json);
    Member("message", related.text, json);
    *json += '}';
  }
  *json += "]}";
}

void WriteDebugMap(const DebugMap& map, std::string* json) {
  *json += '{';
  Field("files", json);
  *json += '[';
  for (const SourceMap::File& file : map.files) {
    Next(json);
    String(file.path, json);
  }
  *json += ']';
  // Statements as bare arrays: a large program has tens of thousands.
  Field("statements", json);
  *json += '[';
  for (const DebugMap::Statement& statement : map.statements) {
    Next(json);
    *json += '[';
    for (const int32_t value : {statement.firstCell, statement.cellCount, statement.file,
                                statement.line, statement.column}) {
      Next(json);
      Number(value, json);
    }
    *json += ']';
  }
  *json += ']';
  Field("labels", json);
  *json += '[';
  for (const DebugMap::Label& label : map.labels) {
    Next(json);
    *json += '{';
    Member("name", label.name, json);
    Member("cell", label.cell, json);
    Member("file", label.file, json);
    Member("line", label.line, json);
    Member("column", label.column, json);
    *json += '}';
  }
  *json += "]}";
}

}  // namespace

void WriteCompileResultJson(const CompileResult& result, std::string* json) {
  json->clear();
  *json += '{';
  Field("succeeded", json);
  *json += result.succeeded ? "true" : "false";
  Member("cells", result.succeeded ? result.cellCount : 0, json);
  Field("diagnostics", json);
  *json += '[';
  for (const DiagnosticRecord& record : result.diagnostics) {
    Next(json);
    WriteDiagnostic(record, json);
  }
  *json += ']';
  Field("debugMap", json);
  if (result.debugMap != nullptr) {
    WriteDebugMap(*result.debugMap, json);
  } else {
    *json += "null";
  }
  *json += '}';
}
