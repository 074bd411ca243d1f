// The names of digest types in labels.

#include "common/text/digest_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zelvo::text {
namespace {

// The kinds a label names, as a short text: "md5 sha1 sha256 other".
std::string kinds(std::string_view label) {
  // Names are added in a fixed order, each followed by a space, whatever order the label uses;
  // "MD5 ... SHA-256" and "SHA-256 / MD5" give the same text.
  const NamedDigests named = named_digests(label);
  std::string out;
  if (named.md5) out += "md5 ";
  if (named.sha1) out += "sha1 ";
  if (named.sha256) out += "sha256 ";
  if (named.other_sha) out += "other ";
  return out;
}

TEST(DigestNames, NamesAsWordsOfTheirOwn) {
  const struct {
    std::string label;
    std::string kinds;
    bool type_name;
  } cases[] = {
      {"SHA256", "sha256 ", true},
      {"sha-256", "sha256 ", true},
      {"SHA_256 hashes", "sha256 ", true},
      {"sha 256", "sha256 ", true},
      {"SHA2-256", "sha256 ", true},
      {"File hash (SHA-256)", "sha256 ", true},
      {"Hash type", "", false},
      {"MD5", "md5 ", true},
      {"SHA-1", "sha1 ", true},
      {"SHA2-1", "", false},
      {"SHA-512", "other ", true},
      {"Hashes (SHA-256 / MD5)", "md5 sha256 ", true},
      {"no SHA-256 yet", "sha256 ", false},
      {"sha256sum.txt", "", false},
      {"md5sum", "md5 ", false},
      {"sha1024", "", false},
      {"", "", false},
  };
  // What a label names and whether it is a digest type name are checked apart: "no SHA-256 yet"
  // names sha256 but is no type name, and "md5sum" names md5 while "sha256sum.txt" names nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(kinds(c.label), c.kinds) << c.label;
    EXPECT_EQ(is_digest_type_name(c.label), c.type_name) << c.label;
  }
}

}  // namespace
}  // namespace zelvo::text
