/*
 * Checks the functions that seal and open bytes with a per-user master key. Any bytes round-trip,
 * and each sealing differs. Any changed or truncated blob fails to open, and so does a blob sealed
 * under another user's key. The key is a 32-byte file under XDG_CONFIG_HOME, or under HOME/.config
 * when that variable is unset, empty or relative. protect creates it on first use with mode 0600
 * in a 0700 folder, and unprotect does not create it. A key that is damaged, shared or not a
 * regular file is refused and left unchanged. Each failure has an outer message naming the
 * platform call, with the cause chained below it.
 */
#include "common/platform/data_protection.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/core/errors.hpp"
#include "common/secrets/key_store_fixture.hpp"
#include "common/text/base64.hpp"
#include "support/sandbox.hpp"

namespace zelvo::platform {
namespace {

using testing_support::KeyStoreTest;
using testing_support::mode_of;
using testing_support::ScopedEnv;
using testing_support::to_bytes;
using testing_support::to_text;
using testing_support::write_bytes;

// A 64-character hex string. It is sealed as plain text in the round trip, and the last test
// decodes it as base64 to bytes that must not pass as a blob.
constexpr const char* kHexKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The shared key-store fixture gives each test its own configuration home (config_home()) and a
// scratch root (root_).
class DataProtectionTest : public KeyStoreTest {
 protected:
  // The place the key is expected for the fixture's configuration home. Tests compare
  // master_key_path() with it and inspect the file there directly.
  std::filesystem::path master_key() const { return config_home() / "zelvo-ti" / "master.key"; }
};

// The outermost message of what `step` throws.
template <class Step>
std::string failure_of(Step&& step) {
  // Returns only what() of the outermost exception, so a test can compare messages in one
  // expression. A step that returns normally yields "no failure", which never equals an expected
  // message.
  try {
    step();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no failure";
}

TEST_F(DataProtectionTest, RoundTripsAnyBytes) {
  std::string binary(300, '\0');
  // The cast keeps the low 8 bits of i*7, so the 300 bytes include NUL and high bytes; for
  // example, i=37 gives 259, stored as 3.
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
  // The empty string checks that a blob made from no plain bytes is still recognised and opens to
  // nothing.
  for (const std::string& plain :
       {std::string(), std::string("abc"), std::string(kHexKey), binary}) {
    const auto blob = protect(to_bytes(plain));
    EXPECT_TRUE(is_protected_blob(blob));
    EXPECT_EQ(to_text(unprotect(blob)), plain);
  }
}

TEST_F(DataProtectionTest, SameBytesGiveDifferentBlobs) {
  const auto plain = to_bytes("secret");
  // Two seals of the same bytes must differ, so each protect call must mix in something fresh.
  EXPECT_NE(protect(plain), protect(plain));
}

TEST_F(DataProtectionTest, AnyAlteredByteFailsToOpen) {
  const auto blob = protect(to_bytes("key"));
  // The lowest bit of every byte is flipped in turn, with each copy altered in one place only.
  // Each copy must fail with the same outer message, and the streamed index shows which position
  // opened.
  for (std::size_t i = 0; i < blob.size(); ++i) {
    auto altered = blob;
    altered[i] ^= 0x01;
    EXPECT_EQ(failure_of([&] { unprotect(altered); }), "CryptUnprotectData failed") << "byte " << i;
  }
  // Truncations to empty, to 6 bytes and to one short of the full size must fail the same way.
  for (std::size_t size : {std::size_t{0}, std::size_t{6}, blob.size() - 1}) {
    const Bytes truncated(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(failure_of([&] { unprotect(truncated); }), "CryptUnprotectData failed");
  }
}

TEST_F(DataProtectionTest, BlobOfAnotherUserFailsToOpen) {
  const auto blob = protect(to_bytes("key"));
  // A different XDG_CONFIG_HOME stands for another user. Sealing there first creates that user's
  // key, so the old blob meets a different key rather than a missing one.
  ScopedEnv other_user("XDG_CONFIG_HOME", (root_.path() / "other").string());
  protect(to_bytes("creates the other user's key"));
  try {
    unprotect(blob);
    FAIL() << "the blob opened under another master key";
  } catch (const std::exception& error) {
    EXPECT_EQ(error.what(), std::string("CryptUnprotectData failed"));
    // The chain holds exactly two messages: the outer call name and one cause beneath it.
    EXPECT_THAT(error_chain(error), ::testing::SizeIs(2));
  }
}

TEST_F(DataProtectionTest, MasterKeyIsPrivateAndMadeOnFirstProtect) {
  // master_key_path() must agree with the place the fixture expects.
  EXPECT_EQ(master_key_path(), master_key());
  Bytes foreign;
  {
    ScopedEnv other_user("XDG_CONFIG_HOME", (root_.path() / "other").string());
    // A blob sealed under another home. Opening it here must fail without creating this home's
    // key, which the next check confirms.
    foreign = protect(to_bytes("x"));
  }
  EXPECT_EQ(failure_of([&] { unprotect(foreign); }), "CryptUnprotectData failed");
  EXPECT_FALSE(std::filesystem::exists(master_key())) << "unprotect must not make a key";

  protect(to_bytes("x"));
  // The key is 32 raw bytes, owner-only, in an owner-only folder. The folder holds exactly one
  // entry, so nothing used while writing the key is left beside it.
  EXPECT_EQ(std::filesystem::file_size(master_key()), 32u);
  EXPECT_EQ(mode_of(master_key()), 0600u);
  EXPECT_EQ(mode_of(master_key().parent_path()), 0700u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(master_key().parent_path()),
                          std::filesystem::directory_iterator{}),
            1)
      << "no temporary file is left behind";
}

TEST_F(DataProtectionTest, FallsBackToHomeWhenConfigHomeIsUnsetOrRelative) {
  ScopedEnv home("HOME", (root_.path() / "home").string());
  const auto expected = root_.path() / "home" / ".config" / "zelvo-ti" / "master.key";
  // Unset, empty and relative values of XDG_CONFIG_HOME all fall back to HOME/.config.
  for (const std::optional<std::string>& xdg : {std::optional<std::string>(), {""}, {"relative"}}) {
    ScopedEnv config_home("XDG_CONFIG_HOME", xdg);
    EXPECT_EQ(master_key_path(), expected);
  }
  // With the variable unset, a real protect must create the key at the fallback path, not merely
  // compute that path.
  ScopedEnv config_home("XDG_CONFIG_HOME", std::nullopt);
  protect(to_bytes("x"));
  EXPECT_TRUE(std::filesystem::exists(expected));
}

TEST_F(DataProtectionTest, MasterKeyPathReadsTheGivenLookup) {
  // Builds an EnvLookup that answers only the two variables, so master_key_path is checked without
  // touching the process environment.
  const auto lookup = [](std::optional<std::string> xdg) -> EnvLookup {
    return [xdg](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "XDG_CONFIG_HOME") return xdg;
      if (std::string_view(name) == "HOME") return "/lookup/home";
      return std::nullopt;
    };
  };
  EXPECT_EQ(master_key_path(lookup("/lookup/config")), "/lookup/config/zelvo-ti/master.key");
  // A missing XDG value falls back to the lookup's HOME.
  EXPECT_EQ(master_key_path(lookup(std::nullopt)), "/lookup/home/.config/zelvo-ti/master.key");
}

TEST_F(DataProtectionTest, DamagedMasterKeyIsNeitherUsedNorReplaced) {
  // A 5-byte key file: protect must fail and leave the file's content as it was, not overwrite it
  // with a fresh key.
  write_bytes(master_key(), "short");
  EXPECT_EQ(failure_of([] { protect(to_bytes("x")); }), "CryptProtectData failed");
  EXPECT_EQ(test::read_text_file(master_key()), "short");
}

// As ssh does for private keys: a master key that is no 32-byte regular file
// of this user, or that others may read or change, is refused at once (a FIFO
// is not waited on) and left as it is.
TEST_F(DataProtectionTest, MasterKeyThatIsNotPrivateIsRefused) {
  // The good key's bytes are kept so each case can restore them before spoiling the key.
  protect(to_bytes("x"));  // a good key to spoil
  const std::string good = test::read_text_file(master_key());
  struct Case {
    std::string name;
    std::function<void()> spoil;
    std::string reason;
  };
  // Wraps a maker so the key path is removed first, letting a folder or FIFO take its place.
  const auto replace = [&](auto make) {
    return [this, make] {
      std::filesystem::remove_all(master_key());
      make();
    };
  };
  std::vector<Case> cases = {
      {"mode 0644",
       [&] { std::filesystem::permissions(master_key(), std::filesystem::perms(0644)); },
       "is accessible to group or others (mode 0644)"},
      {"mode 0604",
       [&] { std::filesystem::permissions(master_key(), std::filesystem::perms(0604)); },
       "is accessible to group or others (mode 0604)"},
      {"33 bytes", [&] { write_bytes(master_key(), good + "x"); }, "is not a 32-byte regular file"},
      {"a folder", replace([&] { std::filesystem::create_directory(master_key()); }),
       "is not a 32-byte regular file"},
      {"a FIFO", replace([&] { ASSERT_EQ(::mkfifo(master_key().c_str(), 0600), 0); }),
       "is not a 32-byte regular file"},
  };
  // Only root can chown a file to another uid, so that case is added only then.
  if (::geteuid() == 0) {
    cases.push_back({"another owner",
                     [&] { ASSERT_EQ(::chown(master_key().c_str(), 4242, 4242), 0); },
                     "belongs to another user"});
  }
  // Each case restarts from the good key at mode 0600 and spoils it one way. protect must then
  // fail with the call name outermost and the case's reason as the only cause.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(master_key());
    write_bytes(master_key(), good);
    std::filesystem::permissions(master_key(), std::filesystem::perms(0600));
    c.spoil();
    try {
      protect(to_bytes("x"));
      ADD_FAILURE() << "a spoiled master key was used";
    } catch (const std::exception& error) {
      EXPECT_THAT(error_chain(error), ::testing::ElementsAre("CryptProtectData failed",
                                                             ::testing::HasSubstr(c.reason)));
    }
  }
}

TEST_F(DataProtectionTest, ConcurrentFirstUsesAgreeOnOneKey) {
  // Eight threads seal at once while no key exists. Had they written different keys, some blobs
  // would not open under the key left on disk.
  std::vector<Bytes> blobs(8);
  std::vector<std::thread> threads;
  for (auto& blob : blobs) threads.emplace_back([&blob] { blob = protect(to_bytes("same")); });
  for (auto& thread : threads) thread.join();
  for (const auto& blob : blobs) EXPECT_EQ(to_text(unprotect(blob)), "same");
}

TEST(ProtectedBlob, HexadecimalKeyIsBase64ButNotABlob) {
  // The hex text is also valid base64, so it decodes to bytes; those bytes must not be taken for a
  // protected blob.
  const auto decoded = base64_decode(kHexKey);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_FALSE(is_protected_blob(*decoded));
}

}  // namespace
}  // namespace zelvo::platform
