/*
 * Tests parse_secret_cfg and serialise_secret_cfg from a table of named inputs. Every valid text
 * maps to one SecretCfg and every invalid one to nothing. Written output is compared byte for byte
 * and then read back.
 */
#include "common/secrets/secret_cfg.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zelvo {
namespace {

struct ParseCase {
  const char* name;
  std::string content;
  std::optional<SecretCfg> expected;  // nothing: the content is invalid
};

// Lets gtest print a case by its name instead of dumping its fields.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class SecretCfgParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SecretCfgParse, FollowsTheAcceptedForm) {
  const auto& c = GetParam();
  EXPECT_EQ(parse_secret_cfg(c.content), c.expected);
}

// Fields run vt key, URLhaus key, then ver, the order every SecretCfg literal here uses.
const SecretCfg kBoth{"vt", "uh", 3};

// A null key means the same as a missing one, and ver may reach 4294967295, the largest 32-bit
// unsigned value. Unknown keys are skipped even when nested ones repeat or reuse a known name.
INSTANTIATE_TEST_SUITE_P(
    Valid, SecretCfgParse,
    ::testing::Values(
        ParseCase{"all_fields", R"({"vt_api_key":"vt","urlhaus_api_key":"uh","ver":3})", kBoth},
        ParseCase{"null_and_missing_keys", R"({"vt_api_key":null,"ver":0})",
                  SecretCfg{std::nullopt, std::nullopt, 0}},
        ParseCase{"white_space_around", " \n\t{\"ver\":4294967295}\r\n ",
                  SecretCfg{std::nullopt, std::nullopt, 4294967295u}},
        ParseCase{"unknown_keys_ignored",
                  R"({"ver":1,"note":{"a":[1,{"b":2,"b":3}],"vt_api_key":5},"vt_api_key":"k"})",
                  SecretCfg{"k", std::nullopt, 1}},
        ParseCase{"non_ascii_key", "{\"ver\":1,\"vt_api_key\":\"cl\xC3\xA9\"}",
                  SecretCfg{"cl\xC3\xA9", std::nullopt, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Rejected inputs: no ver, and any repeated top-level key, unknown ones included. Also ver that is
// not a plain non-negative integer in 32-bit range, so -0 and 1.0 fail, and keys that are neither
// string nor null. Then anything beyond one top-level object, bad UTF-8, a byte order mark and
// comments.
INSTANTIATE_TEST_SUITE_P(
    Invalid, SecretCfgParse,
    ::testing::Values(
        ParseCase{"empty", "", std::nullopt}, ParseCase{"not_json", "vt_api_key=abc", std::nullopt},
        ParseCase{"missing_ver", R"({"vt_api_key":"a"})", std::nullopt},
        ParseCase{"ver_twice", R"({"ver":1,"ver":1})", std::nullopt},
        ParseCase{"key_twice", R"({"vt_api_key":"a","vt_api_key":"b","ver":1})", std::nullopt},
        ParseCase{"unknown_key_twice", R"({"x":1,"x":2,"ver":1})", std::nullopt},
        ParseCase{"ver_negative", R"({"ver":-1})", std::nullopt},
        ParseCase{"ver_minus_zero", R"({"ver":-0})", std::nullopt},
        ParseCase{"ver_float", R"({"ver":1.0})", std::nullopt},
        ParseCase{"ver_too_big", R"({"ver":4294967296})", std::nullopt},
        ParseCase{"ver_string", R"({"ver":"1"})", std::nullopt},
        ParseCase{"ver_null", R"({"ver":null})", std::nullopt},
        ParseCase{"key_number", R"({"vt_api_key":5,"ver":1})", std::nullopt},
        ParseCase{"key_array", R"({"urlhaus_api_key":["a"],"ver":1})", std::nullopt},
        ParseCase{"key_object", R"({"urlhaus_api_key":{},"ver":1})", std::nullopt},
        ParseCase{"trailing_text", R"({"ver":1} x)", std::nullopt},
        ParseCase{"two_objects", R"({"ver":1}{"ver":1})", std::nullopt},
        ParseCase{"top_level_array", R"([{"ver":1}])", std::nullopt},
        ParseCase{"top_level_string", R"("ver")", std::nullopt},
        ParseCase{"invalid_utf8", "{\"vt_api_key\":\"\xFF\",\"ver\":1}", std::nullopt},
        ParseCase{"byte_order_mark", "\xEF\xBB\xBF{\"ver\":1}", std::nullopt},
        ParseCase{"comment", "{\"ver\":1 /* c */}", std::nullopt},
        ParseCase{"truncated", R"({"ver":1,"vt_api_key":"a)", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Fixed layout: two-space indent, both keys always present with null for none, quotes escaped, and
// no newline after the closing brace.
TEST(SecretCfgWrite, MatchesTheWrittenFormExactly) {
  EXPECT_EQ(serialise_secret_cfg(SecretCfg{"QUJD", std::nullopt, 1}),
            "{\n  \"vt_api_key\": \"QUJD\",\n  \"urlhaus_api_key\": null,\n  \"ver\": 1\n}");
  EXPECT_EQ(serialise_secret_cfg(SecretCfg{std::nullopt, "x\"y", 4294967295u}),
            "{\n  \"vt_api_key\": null,\n  \"urlhaus_api_key\": \"x\\\"y\",\n  \"ver\": "
            "4294967295\n}");
}

// The round trip must be lossless for full, default and partly filled records.
TEST(SecretCfgWrite, ReadsBackWhatItWrites) {
  for (const auto& cfg : {kBoth, SecretCfg{}, SecretCfg{std::nullopt, "b", 9}}) {
    EXPECT_EQ(parse_secret_cfg(serialise_secret_cfg(cfg)), cfg);
  }
}

}  // namespace
}  // namespace zelvo
