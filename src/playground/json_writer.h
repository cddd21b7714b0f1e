#ifndef VELDRIN_PLAYGROUND_JSON_WRITER_H_
#define VELDRIN_PLAYGROUND_JSON_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>

// The pieces of the JSON texts that the playground hands to the page, written
// by hand: the WebAssembly build has no JSON library. Each appends to `json`.
// An element or a member starts with the comma that separates it from the one
// before, unless it is the first of its array or object.

// `text` as a JSON string; bytes that are not UTF-8 become U+FFFD, so that
// the whole stays valid JSON.
void JsonString(std::string_view text, std::string* json);
void JsonNumber(int64_t value, std::string* json);
// The comma before an element, unless it is the first.
void JsonNext(std::string* json);
// `"name":` after the comma it needs; the value follows.
void JsonField(const char* name, std::string* json);
void JsonMember(const char* name, std::string_view text, std::string* json);
void JsonMember(const char* name, int64_t value, std::string* json);
// A member that is true or false (no overload of JsonMember: a string
// literal would take it).
void JsonFlag(const char* name, bool value, std::string* json);
// `"name":null`.
void JsonNull(const char* name, std::string* json);

#endif  // VELDRIN_PLAYGROUND_JSON_WRITER_H_
