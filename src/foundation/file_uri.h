#ifndef VELDRIN_FOUNDATION_FILE_URI_H_
#define VELDRIN_FOUNDATION_FILE_URI_H_

#include <string>
#include <string_view>

// `path` as a URI reference: its bytes other than the unreserved ones and '/'
// percent-encoded, an absolute path as a file URI ("file:///a%20b.asm").
std::string UriOfPath(std::string_view path);

// The path of a file URI ("file:///..." or "file://host/..."; the host is
// dropped), percent-escapes decoded; empty for any other URI.
std::string PathOfUri(std::string_view uri);

#endif  // VELDRIN_FOUNDATION_FILE_URI_H_
