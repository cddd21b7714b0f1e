/*
 * Appends JSON to a string the caller owns and keeps no state of its own: whether a comma is due
 * is read off the last character already written. The member functions go through JsonField, which
 * puts the comma, the name and the colon, and then append one value. Brackets and braces are left
 * to the caller.
 */
#include "playground/json_writer.h"

#include <cstdio>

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
    // The second byte's range shrinks where the full one would admit overlong forms or surrogates:
    // E0 80 would start a value below U+0800, ED A0 a surrogate.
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

}  // namespace

void JsonString(std::string_view text, std::string* json) {
  *json += '"';
  while (!text.empty()) {
    const char c = text.front();
    const size_t length = SequenceLength(text);
    if (length == 0) {
      *json += "\xEF\xBF\xBD";
      // One byte goes at a time, so a sequence cut short gives a mark for each of its bytes: E2 82
      // before 'A' becomes two U+FFFD, then 'A'.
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

void JsonNumber(int64_t value, std::string* json) {
  *json += std::to_string(value);
}

void JsonNext(std::string* json) {
  // `json` must not be empty, as back() needs a character. A string ending in '[' does not mislead
  // the test, since its closing quote comes last.
  if (json->back() != '[' && json->back() != '{') *json += ',';
}

void JsonField(const char* name, std::string* json) {
  JsonNext(json);
  JsonString(name, json);
  *json += ':';
}

void JsonMember(const char* name, std::string_view text, std::string* json) {
  JsonField(name, json);
  JsonString(text, json);
}

void JsonMember(const char* name, int64_t value, std::string* json) {
  JsonField(name, json);
  JsonNumber(value, json);
}

void JsonFlag(const char* name, bool value, std::string* json) {
  JsonField(name, json);
  *json += value ? "true" : "false";
}

void JsonNull(const char* name, std::string* json) {
  JsonField(name, json);
  *json += "null";
}
