/*
 * Converts between paths and file URIs byte by byte, keeping no state between calls. An absolute
 * path survives the round trip unchanged; a relative one is encoded without a scheme, so PathOfUri
 * gives an empty string for it.
 */
#include "foundation/file_uri.h"

#include "foundation/ascii.h"

namespace {

// The value of a hexadecimal digit, or -1.
int HexValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  const char upper = AsciiUpper(c);
  return upper >= 'A' && upper <= 'F' ? upper - 'A' + 10 : -1;
}

}  // namespace

std::string UriOfPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = path.starts_with('/') ? "file://" : "";
  for (const char c : path) {
    // Unsigned, so that a byte such as 0xC3 indexes kHex with 12 and 3 ("%C3") and never with a
    // negative number.
    const auto byte = static_cast<unsigned char>(c);
    if (IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
        c == '/') {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xF];
    }
  }
  return uri;
}

std::string PathOfUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (!uri.starts_with(kScheme)) return std::string();
  size_t i = uri.find('/', kScheme.size());
  if (i == std::string_view::npos) return std::string();
  std::string path;
  for (; i < uri.size(); ++i) {
    // A '%' without two hexadecimal digits after it is copied as it stands: "/%4" stays "/%4".
    const int high = uri[i] == '%' && i + 2 < uri.size() ? HexValue(uri[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(uri[i + 2]) : -1;
    if (low >= 0) {
      path += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path;
}
