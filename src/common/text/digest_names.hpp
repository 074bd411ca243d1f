#pragma once
// The names of digest types in the labels of values: "SHA-256", "sha256",
// "SHA2-256", "MD5". A label tells how a hex run that its markup or an
// invisible character splits is read: one digest, or two.
//
//   named_digests("Hashes (SHA-256 / MD5)")  ->  {.md5 = true, .sha256 = true}
//   is_digest_type_name("File hash (SHA-256)")  ->  true
//   is_digest_type_name("no SHA-256 yet")  ->  false

#include <string_view>

namespace zelvo::text {

struct NamedDigests {
  bool md5 = false;
  bool sha1 = false;
  bool sha256 = false;
  bool other_sha = false;  // SHA-224, SHA-384, SHA-512

  // SHA-256 and no other kind.
  bool sha256_alone() const { return sha256 && !md5 && !sha1 && !other_sha; }
  // MD5 and no other kind.
  bool md5_alone() const { return md5 && !sha1 && !sha256 && !other_sha; }

  // The kinds either names.
  NamedDigests& operator|=(const NamedDigests& other) {
    md5 = md5 || other.md5;
    sha1 = sha1 || other.sha1;
    sha256 = sha256 || other.sha256;
    other_sha = other_sha || other.other_sha;
    return *this;
  }
};

// The digest types `label` names: a SHA name as a word of its own, in any
// case and spelling ("sha256", "sha-256", "sha_256", "sha 256", "sha2-256",
// a plural "s" after it; "sha256sum.txt" names none), and MD5 wherever
// "md5" stands ("md5sum" names it).
NamedDigests named_digests(std::string_view label);

// Whether `text` names digest types and says nothing else: the type cell of
// a row ("SHA256", "sha-256 hash", "Hash (SHA-256)"; besides the names only
// the words hash, digest, checksum, type, algorithm, file and sample), not a
// note that mentions one ("no SHA-256 yet").
bool is_digest_type_name(std::string_view text);

}  // namespace zelvo::text
