/*
 * Tests how decode_stored_vt_key and decode_stored_urlhaus_key turn a stored key value back into
 * plaintext, against a key file in the fixture's own folder. Each test writes a record with place,
 * decodes one field with that record and store(), then checks the returned text and the file. A
 * protected value opens without touching the file. A plaintext value is returned and rewritten
 * protected in both the record and the file, and a blob that will not open throws with one warning
 * line.
 */
#include "common/secrets/decrypt/secrets_decode.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/platform/data_protection.hpp"
#include "common/secrets/key_store_fixture.hpp"
#include "common/text/base64.hpp"
#include "support/sandbox.hpp"

namespace zelvo {
namespace {

using test::read_text_file;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_support::KeyStoreTest;
using testing_support::ScopedEnv;
using testing_support::to_bytes;
using testing_support::write_bytes;

constexpr const char* kHexKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class DecodeStoredKeyTest : public KeyStoreTest {
 protected:
  // Writes `cfg` as the key file and returns it as loaded.
  SecretCfg place(const SecretCfg& cfg) {
    // Round-trips through the file so the test works on the record as the loader produces it, not
    // on the literal it built.
    write_bytes(key_file(), serialise_secret_cfg(cfg));
    return load_secrets(key_file());
  }
};

TEST_F(DecodeStoredKeyTest, ReturnsTheKeyOfAProtectedValue) {
  auto cfg = place(SecretCfg{std::nullopt, dpapi_protect("uh-key"), 1});
  // The snapshot lets the check below prove that opening a protected value does not rewrite the
  // file.
  const auto before = read_text_file(key_file());
  EXPECT_EQ(decode_stored_urlhaus_key(*cfg.urlhaus_api_key, cfg, store()), "uh-key");
  EXPECT_EQ(read_text_file(key_file()), before);
}

TEST_F(DecodeStoredKeyTest, InvalidUtf8InTheKeyBecomesReplacementCharacters) {
  // The literal is split so the first hex escape stops before b, which is itself a hex digit. The
  // bytes are a lone 0xFF and a cut-short multi-byte sequence.
  const std::string raw =
      "a\xFF"
      "b\xE2\x82";
  const auto stored = base64_encode(platform::protect(to_bytes(raw)));
  SecretCfg cfg{stored, std::nullopt, 1};
  // Each bad sequence becomes one replacement character, so two bad spots give two of them.
  EXPECT_EQ(decode_stored_vt_key(stored, cfg, store()),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

// Plaintext placed by hand: a plain word, a key that happens to be valid
// Base64 (64 hexadecimal digits) and one that is not Base64 at all.
class HandPlacedKey : public DecodeStoredKeyTest,
                      public ::testing::WithParamInterface<const char*> {};

TEST_P(HandPlacedKey, IsReturnedAndMigrated) {
  const std::string plain = GetParam();
  // A second key and a non-default ver are placed so the test can see that migration changes only
  // the VT field.
  auto cfg = place(SecretCfg{plain, "other", 5});

  EXPECT_EQ(decode_stored_vt_key(plain, cfg, store()), plain);

  const auto written = parse_secret_cfg(read_text_file(key_file()));
  ASSERT_TRUE(written.has_value());
  // cfg is passed by reference, so after the call it must equal what was written.
  EXPECT_EQ(*written, cfg) << "the file holds the record as migrated";
  ASSERT_TRUE(cfg.vt_api_key.has_value());
  EXPECT_NE(*cfg.vt_api_key, plain);
  EXPECT_EQ(cfg.urlhaus_api_key, "other");
  EXPECT_EQ(cfg.ver, 5u);

  // The next read goes through the decrypting path and changes nothing.
  const auto before = read_text_file(key_file());
  EXPECT_EQ(decode_stored_vt_key(*cfg.vt_api_key, cfg, store()), plain);
  EXPECT_EQ(read_text_file(key_file()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandPlacedKey,
                         ::testing::Values("plain-key", kHexKey, "QUJD", "not base64 ==", ""));

TEST_F(DecodeStoredKeyTest, BlobThatDoesNotOpenIsAnErrorAndLeavesTheFileAlone) {
  std::string foreign;
  {
    // A different config home gives a different master key, so this blob cannot be opened under
    // the test's own.
    ScopedEnv other_user("XDG_CONFIG_HOME", (root_.path() / "other").string());
    foreign = dpapi_protect("someone-elses-key");
  }
  auto cfg = place(SecretCfg{foreign, std::nullopt, 1});
  const auto loaded = cfg;
  const auto before = read_text_file(key_file());

  ::testing::internal::CaptureStderr();
  EXPECT_THROW(decode_stored_vt_key(foreign, cfg, store()), std::runtime_error);
  const auto warnings = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(read_text_file(key_file()), before);
  EXPECT_EQ(cfg, loaded);
  // Exactly one warning line, naming the field but never echoing the blob.
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
  EXPECT_THAT(warnings, HasSubstr("vt_api_key"));
  EXPECT_THAT(warnings, Not(HasSubstr(foreign)));
}

TEST_F(DecodeStoredKeyTest, MigrationNeverPrints) {
  auto cfg = place(SecretCfg{"plain-key", std::nullopt, 1});
  ::testing::internal::CaptureStderr();
  decode_stored_vt_key("plain-key", cfg, store());
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), IsEmpty());
}

}  // namespace
}  // namespace zelvo
