#ifndef VELDRIN_FOUNDATION_ASCII_H_
#define VELDRIN_FOUNDATION_ASCII_H_

// Character classes and case of ASCII text, the same in every locale: only
// the 26 ASCII letters have a case, and bytes above 127 belong to no class.

inline char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// True when the two strings are equal with ASCII letters compared without
// regard to case.
inline bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
  for (; *a != '\0' && AsciiUpper(*a) == AsciiUpper(*b); ++a, ++b) {
  }
  return *a == '\0' && *b == '\0';
}

#endif  // VELDRIN_FOUNDATION_ASCII_H_
