/*
 * Tests the key file store: loading, private atomic saving, setting keys, taking keys from the
 * environment, setting aside broken files and finding the file beside the executable. Every test
 * runs in the fixture's own folder and config home and uses store(), whose fixed clock makes the
 * names of set-aside files predictable. Stored values are decoded from Base64 and opened with
 * platform::unprotect, proving the file never holds the plaintext yet gives it back. Stderr is
 * captured wherever the code may warn, to count lines and check that no key text leaks.
 */
#include "common/secrets/secrets_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "common/platform/data_protection.hpp"
#include "common/platform/executable_path.hpp"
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
using testing_support::mode_of;
using testing_support::to_text;
using testing_support::write_bytes;

// What a stored key field should hold after a run.
struct Stored {
  // kNull expects no value, kProtected a value that opens to text, and kLiteral a value stored
  // exactly as given.
  enum Kind { kNull, kProtected, kLiteral } kind;
  std::string text;  // the plaintext of a protected value, or the literal value
};
const Stored kNull{Stored::kNull, {}};
Stored protected_key(std::string plain) { return {Stored::kProtected, std::move(plain)}; }
Stored literal(std::string value) { return {Stored::kLiteral, std::move(value)}; }

// Returns a marker string when the value is not Base64, so the caller's comparison simply fails.
std::string open_stored(const std::string& value) {
  const auto blob = base64_decode(value);
  if (!blob) return "<not base64>";
  return to_text(platform::unprotect(*blob));
}

void expect_stored(const std::optional<std::string>& value, const Stored& want, const char* field) {
  SCOPED_TRACE(field);
  // An ASSERT inside this void helper leaves only the helper, so a missing protected value skips
  // the opening step while the test goes on.
  switch (want.kind) {
    case Stored::kNull:
      EXPECT_FALSE(value.has_value());
      break;
    case Stored::kProtected:
      ASSERT_TRUE(value.has_value());
      // A protected value must differ from its plaintext and still open to it.
      EXPECT_NE(*value, want.text) << "the key is stored in the clear";
      EXPECT_EQ(open_stored(*value), want.text);
      break;
    case Stored::kLiteral:
      // Comparing an optional with a string fails when the optional is empty, so an unexpected
      // null is caught here too.
      EXPECT_EQ(value, want.text);
      break;
  }
}

struct EnvCase {
  const char* name;
  std::map<std::string, std::string> env;
  std::optional<std::string> file_before;  // nothing: no file
  bool file_unchanged;                     // the file (or its absence) stays as it was
  Stored vt = kNull;
  Stored urlhaus = kNull;
  std::uint32_t ver = 1;
};

void PrintTo(const EnvCase& c, std::ostream* out) { *out << c.name; }

class StoreEnvApiKeys : public KeyStoreTest, public ::testing::WithParamInterface<EnvCase> {};

TEST_P(StoreEnvApiKeys, StoresTrimmedKeysProtected) {
  const auto& c = GetParam();
  if (c.file_before) write_bytes(key_file(), *c.file_before);
  // Looks names up only in the case's map, so the real environment never leaks in.
  const EnvLookup env = [&](const char* name) -> std::optional<std::string> {
    const auto found = c.env.find(name);
    if (found == c.env.end()) return std::nullopt;
    return found->second;
  };

  ::testing::internal::CaptureStderr();
  store_env_api_keys(env, store());
  // No case here may print, whether it stores a key, skips it or finds nothing to do.
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), IsEmpty());

  // When nothing should change, the file must exist exactly when it did before and keep its exact
  // bytes.
  if (c.file_unchanged) {
    ASSERT_EQ(std::filesystem::exists(key_file()), c.file_before.has_value());
    if (c.file_before) {
      EXPECT_EQ(read_text_file(key_file()), *c.file_before);
    }
    return;
  }
  const auto cfg = parse_secret_cfg(read_text_file(key_file()));
  ASSERT_TRUE(cfg.has_value()) << read_text_file(key_file());
  expect_stored(cfg->vt_api_key, c.vt, "vt_api_key");
  expect_stored(cfg->urlhaus_api_key, c.urlhaus, "urlhaus_api_key");
  EXPECT_EQ(cfg->ver, c.ver);
}

const std::string kExisting =
    "{\n  \"vt_api_key\": null,\n  \"urlhaus_api_key\": \"by-hand\",\n  \"ver\": 7\n}";

// White space around a key is trimmed, ASCII or multi-byte, while inner space is kept. A key
// already in the file stays literal and its ver is kept. Blank, unset or invalid UTF-8 values
// count as absent and leave the file, or its absence, as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreEnvApiKeys,
    ::testing::Values(EnvCase{"trimmed_vt_key_new_file",
                              {{"VT_API_KEY", " \t vt-key \n"}},
                              std::nullopt,
                              false,
                              protected_key("vt-key")},
                      EnvCase{"unicode_white_space_trimmed",
                              {{"URLHAUS_AUTH_KEY", "\xE3\x80\x80uh key\xC2\xA0"}},
                              std::nullopt,
                              false,
                              kNull,
                              protected_key("uh key")},
                      EnvCase{"both_set_keep_both",
                              {{"VT_API_KEY", "vt"}, {"URLHAUS_AUTH_KEY", "uh"}},
                              std::nullopt,
                              false,
                              protected_key("vt"),
                              protected_key("uh")},
                      EnvCase{"other_field_and_ver_kept",
                              {{"VT_API_KEY", "vt"}},
                              kExisting,
                              false,
                              protected_key("vt"),
                              literal("by-hand"),
                              7},
                      EnvCase{"blank_changes_nothing",
                              {{"VT_API_KEY", " \t\xE2\x80\x83"}, {"URLHAUS_AUTH_KEY", ""}},
                              kExisting,
                              true},
                      EnvCase{"unset_changes_nothing", {}, kExisting, true},
                      EnvCase{"unset_makes_no_file", {}, std::nullopt, true},
                      EnvCase{"invalid_utf8_changes_nothing",
                              {{"VT_API_KEY", "key\xFF"},
                               {"URLHAUS_AUTH_KEY", "\xED\xA0\x80surrogate"}},
                              kExisting,
                              true}),
    [](const auto& info) { return std::string(info.param.name); });

// No file yields ver 1 and creates the folder. A file without ver yields an empty record with ver
// 0, and unknown keys are skipped.
TEST_F(KeyStoreTest, LoadGivesVer1ForNoFileAndVer0ForBadContent) {
  EXPECT_EQ(load_secrets(key_file()), (SecretCfg{std::nullopt, std::nullopt, 1}));
  EXPECT_TRUE(std::filesystem::is_directory(key_file().parent_path()));
  write_bytes(key_file(), R"({"vt_api_key":"a"})");
  EXPECT_EQ(load_secrets(key_file()), (SecretCfg{std::nullopt, std::nullopt, 0}));
  write_bytes(key_file(), R"({"vt_api_key":"a","extra":true,"ver":2})");
  EXPECT_EQ(load_secrets(key_file()), (SecretCfg{"a", std::nullopt, 2}));
}

TEST_F(KeyStoreTest, SaveWritesTheExactFormPrivatelyAndAtomically) {
  // Called first because it creates the folder that saving needs, as the next test shows.
  load_secrets(key_file());
  save_secrets(SecretCfg{"QUJD", std::nullopt, 1}, store());
  EXPECT_EQ(read_text_file(key_file()),
            "{\n  \"vt_api_key\": \"QUJD\",\n  \"urlhaus_api_key\": null,\n  \"ver\": 1\n}");
  EXPECT_EQ(mode_of(key_file()), 0600u);
  // Only the key file is left in the folder: the temporary file was renamed.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(key_file().parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  // A single entry shows the write went through a temporary name that was then renamed over the
  // key file.
  EXPECT_THAT(names, ::testing::ElementsAre("secrets.json"));
}

TEST_F(KeyStoreTest, SaveNeedsTheFolder) {
  // Saving does not create the folder, so with none it throws and the folder stays absent.
  EXPECT_THROW(save_secrets(SecretCfg{}, store()), std::exception);
  EXPECT_FALSE(std::filesystem::exists(key_file().parent_path()));
}

TEST_F(KeyStoreTest, BadFileIsKeptAsideWithOneWarning) {
  const std::string bad = "{\"vt_api_key\": \"hand-placed-secret\", ";  // cut short
  write_bytes(key_file(), bad);
  // The aside name is the key file's path plus a timestamp taken from the store's fixed clock.
  const auto aside = key_file().string() + ".bad-20240131T120000Z";

  ::testing::internal::CaptureStderr();
  // Both set calls run but the test expects one warning in all, so the second call must see the
  // file the first one wrote.
  set_vt_api_key("new-key", store());
  set_urlhaus_api_key("uh-key", store());
  const auto warnings = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(read_text_file(aside), bad);
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
  EXPECT_THAT(warnings, HasSubstr(aside));
  // The warning names where the file went but never its contents.
  EXPECT_THAT(warnings, ::testing::Not(HasSubstr("hand-placed-secret")));
  const auto cfg = parse_secret_cfg(read_text_file(key_file()));
  ASSERT_TRUE(cfg.has_value());
  expect_stored(cfg->vt_api_key, protected_key("new-key"), "vt_api_key");
  expect_stored(cfg->urlhaus_api_key, protected_key("uh-key"), "urlhaus_api_key");
  // The record rebuilt after a bad file carries ver 0, as loading gives for bad content.
  EXPECT_EQ(cfg->ver, 0u);
}

TEST_F(KeyStoreTest, BadFilesSetAsideInOneSecondKeepDistinctNames) {
  for (const char* bad : {"first", "second"}) {
    write_bytes(key_file(), bad);
    ::testing::internal::CaptureStderr();
    save_secrets(SecretCfg{}, store());
    ::testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(read_text_file(key_file().string() + ".bad-20240131T120000Z"), "first");
  // A second aside within the same clock second gets a -2 suffix instead of overwriting the first.
  EXPECT_EQ(read_text_file(key_file().string() + ".bad-20240131T120000Z-2"), "second");
}

TEST_F(KeyStoreTest, FailedProtectLeavesTheFileAlone) {
  write_bytes(key_file(), kExisting);
  // A damaged master key makes protecting fail. The test expects that exact error text and the old
  // file untouched.
  write_bytes(config_home() / "zelvo-ti" / "master.key", "damaged");
  try {
    set_vt_api_key("key", store());
    FAIL() << "set_vt_api_key succeeded without a usable master key";
  } catch (const std::exception& error) {
    EXPECT_EQ(error.what(), std::string("CryptProtectData failed"));
  }
  EXPECT_EQ(read_text_file(key_file()), kExisting);
}

TEST_F(KeyStoreTest, UnreadableFileInPlaceIsNotReplaced) {
  // A folder at the key path cannot be read as the file, so setting throws and must leave the
  // folder in place.
  std::filesystem::create_directories(key_file());  // a folder where the file should be
  EXPECT_THROW(set_vt_api_key("key", store()), std::exception);
  EXPECT_TRUE(std::filesystem::is_directory(key_file()));
}

// A start never fails over the key file, but a key that is not kept is said
// once (naming the variables, the file and the cause), never silently lost.
TEST_F(KeyStoreTest, KeysThatCannotBeStoredAreReportedOnce) {
  // Every name gets a value, so both keys are always offered for storing.
  const EnvLookup env = [](const char* name) -> std::optional<std::string> {
    return std::string(name) == "VT_API_KEY" ? "vt-secret-value" : "uh-secret-value";
  };
  struct Case {
    std::string name;
    std::function<void()> spoil;
    std::string cause;
  };
  const Case cases[] = {
      {"a folder as the key file", [&] { std::filesystem::create_directories(key_file()); },
       "it is a folder, not a regular file"},
      {"a FIFO as the key file",
       [&] {
         std::filesystem::create_directories(key_file().parent_path());
         // mkfifo places a named pipe at the key path, which must be reported rather than opened
         // as a file.
         ASSERT_EQ(::mkfifo(key_file().c_str(), 0600), 0);
       },
       "it is a FIFO, not a regular file"},
      {"a master key others may read",
       [&] {
         write_bytes(config_home() / "zelvo-ti" / "master.key", std::string(32, 'k'));
         // A master key with mode 0644 is open to group and others, and the store refuses it.
         std::filesystem::permissions(config_home() / "zelvo-ti" / "master.key",
                                      std::filesystem::perms(0644));
       },
       "is accessible to group or others"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no key folder and no config home, so one spoiled state does not carry
    // into the next.
    std::filesystem::remove_all(root_.path() / "app");
    std::filesystem::remove_all(config_home());
    c.spoil();
    ::testing::internal::CaptureStderr();
    store_env_api_keys(env, store());
    const std::string warning = ::testing::internal::GetCapturedStderr();
    // The warning names both variables and the file, then the cause, all on one line and never
    // with the values.
    EXPECT_THAT(warning, ::testing::StartsWith("[secrets] WARNING: VT_API_KEY and "
                                               "URLHAUS_AUTH_KEY could not be stored in " +
                                               key_file().string() + ": "));
    EXPECT_THAT(warning, HasSubstr(c.cause));
    EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1);
    EXPECT_THAT(warning, Not(HasSubstr("secret-value")));
  }
}

TEST(SecretsPath, LiesInConfigBesideTheExecutable) {
  using std::filesystem::path;
  // The file is config/secrets.json in the executable's folder. A bare name or no path at all
  // falls back to the current folder.
  EXPECT_EQ(secrets_path_beside(path("/opt/zelvo/zelvo-ti")),
            path("/opt/zelvo/config/secrets.json"));
  EXPECT_EQ(secrets_path_beside(path("zelvo-ti")), path("./config/secrets.json"));
  EXPECT_EQ(secrets_path_beside(std::nullopt), path("./config/secrets.json"));
  const auto executable = platform::executable_path();
  ASSERT_TRUE(executable.has_value());
  // Checks the test binary's own path so secrets_path is compared against a known location.
  EXPECT_EQ(executable->filename(), "zelvo_tests_common");
  EXPECT_EQ(secrets_path(), executable->parent_path() / "config" / "secrets.json");
}

}  // namespace
}  // namespace zelvo
