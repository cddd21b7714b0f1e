// File URIs of paths and back: the bytes that a URI cannot hold are
// percent-encoded, and decoding gives the same bytes.

#include "foundation/file_uri.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FileUri, EncodesWhatAUriCannotHoldAndDecodesItBack) {
  const struct {
    const char* path;
    const char* uri;
  } cases[] = {
      {"/work/a.asm", "file:///work/a.asm"},
      {"/a b/#x%.asm", "file:///a%20b/%23x%25.asm"},
      {"/caf\xc3\xa9.asm", "file:///caf%C3%A9.asm"},
      {"/", "file:///"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UriOfPath(c.path), c.uri) << c.path;
    EXPECT_EQ(PathOfUri(c.uri), c.path) << c.uri;
  }
  // A relative path stays a relative reference.
  EXPECT_EQ(UriOfPath("lib/a b.inc"), "lib/a%20b.inc");
}

TEST(FileUri, ReadsHostsLowerCaseEscapesAndRefusesOtherSchemes) {
  EXPECT_EQ(PathOfUri("file://host/x/y.asm"), "/x/y.asm");
  EXPECT_EQ(PathOfUri("file:///a%c3%a9"), "/a\xc3\xa9");
  // A stray or short escape is taken as it stands.
  EXPECT_EQ(PathOfUri("file:///100%"), "/100%");
  EXPECT_EQ(PathOfUri("file:///%zz"), "/%zz");
  EXPECT_EQ(PathOfUri("untitled:Untitled-1"), "");
  EXPECT_EQ(PathOfUri("file://host"), "");
}

}  // namespace
