// The curated object written straight as text is the object the builder
// makes, with its label, as dump_json writes it: byte for byte, for every
// type and every kind of value and time a row may hold.

#include "publish/exports/stix_object.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/json_dump.hpp"

namespace zelvo::publish {
namespace {

using namespace std::string_literals;

// The label handed to the text writer; dumped adds this same label to indicator objects only, so
// the expected text carries no label on objects of any other type.
constexpr std::string_view kLabel = "malicious-activity";

// One test row: type and value change from case to case, while id and times default to a fixed
// indicator id and equal stamps, so most rows give only a type and a value.
struct Source {
  std::string type;
  std::string value;
  // Rows of type cve override this with a vulnerability id; the last row gives an id holding
  // quotes, a backslash and a stray high byte, so ids are escaped like any other text.
  std::string id = "indicator--00000000-0000-5000-8000-000000000001";
  // Created and modified are equal here; `later` in sources_of_every_kind differs in modified and
  // carries milliseconds, and `{}` leaves both empty.
  StixTimes times = {.created = "2024-05-01T10:00:00.000Z", .modified = "2024-05-01T10:00:00.000Z"};
};

// Both sides of the comparison get the same source built here, so only the way they write it can
// differ.
StixObjectSource source_of(const Source& source) {
  return {.type = source.type, .value = source.value, .id = source.id, .times = source.times};
}

// What the text must be: the builder's object, labelled when an indicator,
// through the one dump.
std::string dumped(const Source& source, Md5HashName md5) {
  // When the builder gives no object for the type, dumped returns empty text.
  std::optional<nlohmann::json> object = stix_object(source_of(source), md5);
  if (!object) return {};
  // Only objects whose type is "indicator" get the label; any other object is dumped as the
  // builder made it.
  if ((*object)["type"] == "indicator") (*object)["labels"] = nlohmann::json::array({kLabel});
  // dump_json is the writer the appended text must match byte for byte, escapes and replaced bytes
  // included.
  return dump_json(*object);
}

std::vector<Source> sources_of_every_kind() {
  // Modified is later than created and has a nonzero millisecond part, so the two times are
  // written as different texts.
  const StixTimes later = {.created = "2024-05-01T10:00:00.000Z",
                           .modified = "2024-05-12T08:00:00.123Z"};
  // Every row type is covered, with upper and lower case where case matters, several IPv6
  // spellings, quotes, backslashes, control bytes, an embedded NUL, non-ASCII bytes, malformed CVE
  // numbers and empty values. The `s` suffix builds a std::string from the whole literal, so
  // "after" survives the embedded NUL.
  return {
      {.type = "domain", .value = "evil.example"},
      {.type = "domain", .value = "b\xc3\xbc\x63her.example", .times = later},
      {.type = "ip", .value = "185.220.101.5"},
      {.type = "ip", .value = "2001:DB8:0:0:0:0:0:1", .times = later},
      {.type = "ip", .value = "2001:db8::1"},
      {.type = "ip", .value = "::ffff:192.0.2.1"},
      {.type = "ip", .value = "fe80::1%eth0"},
      {.type = "url", .value = "http://evil.example/a'b\\c\"d"},
      {.type = "url", .value = "http://evil.example/\x01\t\n\x1f\x7f end"s},
      {.type = "url", .value = "http://evil.example/nul\0after"s},
      {.type = "url",
       .value = "http://\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80.example/\xe2\x9c\x94"},
      {.type = "url",
       .value = "http://evil.example/bad\xff and cut \xe2\x9c and \x80",
       .times = later},
      {.type = "email", .value = "o'brien@evil.example"},
      {.type = "md5", .value = "D41D8CD98F00B204E9800998ECF8427E"},
      {.type = "md5", .value = "d41d8cd98f00b204e9800998ecf8427e", .times = later},
      {.type = "sha1", .value = "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
      {.type = "sha1", .value = "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {.type = "sha256",
       .value = "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {.type = "sha256",
       .value = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {.type = "cve", .value = "cve-2024-0001", .id = "vulnerability--1"},
      {.type = "cve", .value = "CVE-2021-44228", .id = "vulnerability--2", .times = later},
      {.type = "cve", .value = "CVE-2024-0123456", .id = "vulnerability--3"},
      {.type = "cve", .value = "CVE-2024-01234", .id = "vulnerability--4"},  // leading zero
      {.type = "cve", .value = "CVE-24-1234", .id = "vulnerability--5"},
      {.type = "cve", .value = "cve-2024-12x4 \"quoted\" \xff", .id = "vulnerability--6"},
      {.type = "cve", .value = "", .id = "vulnerability--7"},
      {.type = "domain", .value = ""},
      {.type = "domain", .value = "odd id and times", .id = "id \"with\" \\ and \xc3", .times = {}},
  };
}

// For every row and both Md5HashName settings, the writer must report success and append exactly
// what dumped gives.
TEST(StixObjectText, IsTheDumpOfTheLabelledObjectByteForByte) {
  for (const Source& source : sources_of_every_kind()) {
    for (const Md5HashName md5 : {Md5HashName::bare, Md5HashName::quoted}) {
      // Text already in the buffer checks that the writer appends after it and leaves it
      // untouched.
      std::string out = "before,";
      EXPECT_TRUE(append_stix_object_text(out, source_of(source), md5, kLabel));
      EXPECT_EQ(out, "before," + dumped(source, md5))
          << source.type << " " << source.value << " md5 " << int(md5);
    }
  }
}

// Empty, unknown and upper-case type names give no object: the builder returns nothing, the writer
// returns false and the buffer keeps its text.
TEST(StixObjectText, ATypeWithoutAnObjectAppendsNothing) {
  // The value is a valid CVE for every type, so only the type decides whether an object is made.
  for (const std::string type : {"", "hostname", "filename", "CVE", "IP", "sha512"}) {
    const Source source{.type = type, .value = "CVE-2024-0001"};
    EXPECT_FALSE(stix_object(source_of(source), Md5HashName::bare)) << type;
    std::string out = "kept";
    EXPECT_FALSE(append_stix_object_text(out, source_of(source), Md5HashName::bare, kLabel));
    EXPECT_EQ(out, "kept") << type;
  }
}

}  // namespace
}  // namespace zelvo::publish
