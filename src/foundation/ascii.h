#ifndef VELDRIN_FOUNDATION_ASCII_H_
#define VELDRIN_FOUNDATION_ASCII_H_

// Character classes and case of ASCII text, the same in every locale: only
// the 26 ASCII letters have a case, and bytes above 127 belong to no class.

constexpr char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

constexpr bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether `c` may begin a name of the language: a letter or '_'.
constexpr bool IsWordStart(char c) {
  return IsAsciiLetter(c) || c == '_';
}

// Whether `c` may stand in a name of the language: a letter, a digit or '_'.
constexpr bool IsWordByte(char c) {
  return IsWordStart(c) || IsAsciiDigit(c);
}

// Whether `c` is white space in a source: blank, tab, line feed or carriage
// return.
constexpr bool IsWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether `c` is white space as the C library's number conversions (strtoll)
// skip it: blank, tab, line feed, vertical tab, form feed or carriage return.
constexpr bool IsCSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// True when the two strings are equal with ASCII letters compared without
// regard to case.
inline bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
  for (; *a != '\0' && AsciiUpper(*a) == AsciiUpper(*b); ++a, ++b) {
  }
  return *a == '\0' && *b == '\0';
}

#endif  // VELDRIN_FOUNDATION_ASCII_H_
