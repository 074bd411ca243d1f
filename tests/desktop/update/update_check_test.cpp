// The update check against a local server (newer, same, a refused status, an
// answer that is no UpdateInfo, no server), the "⚙" menu entry that starts
// it once, and the download address "Yes" opens.
#include "desktop/update/update_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "../headless_frames.hpp"
#include "desktop/update/update_windows.hpp"
#include "support/http_server.hpp"

namespace zelvo::desktop {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::HeadlessFrames;
using zelvo::test::Answer;
using zelvo::test::HttpServer;

// The path the local server answers; the update menu tests point the console at it too.
constexpr const char* kPath = "/releases/latest.json";

// Gives the answer a JSON content type around the given body.
Answer json(std::string body) {
  return {.body = std::move(body), .content_type = "application/json"};
}

// Gives "no failure" for a success so that StartsWith and the messages on failed assertions still
// have text to show.
std::string failure_of(const JobOutcome<UpdateInfo>& outcome) {
  if (auto* error = std::get_if<JobError>(&outcome)) return error->text;
  return "no failure";
}

// Unknown keys such as "extra" and a null "notes" are accepted; the last two fields, not given as
// text here, come back as nullopt. The check makes exactly one GET.
TEST(CheckForUpdates, ReadsTheEndpointsAnswer) {
  HttpServer server;
  server.answer(kPath, json(R"({"version": "1.4.0", "download_url": "https://dl.example/z.msi",
                                "notes": null, "extra": [1, {"a": 2}]})"));
  const auto outcome = check_for_updates(server.url(kPath));
  ASSERT_TRUE(std::holds_alternative<UpdateInfo>(outcome)) << failure_of(outcome);
  EXPECT_EQ(std::get<UpdateInfo>(outcome),
            (UpdateInfo{"1.4.0", "https://dl.example/z.msi", std::nullopt, std::nullopt}));
  ASSERT_EQ(server.requests_to(kPath).size(), 1u);
  EXPECT_EQ(server.requests_to(kPath)[0].method, "GET");
}

struct FailureCase {
  const char* name;
  Answer answer;
  // Only a prefix is compared, since parser messages may go on past it.
  const char* failure;  // the start of the text shown
  friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class CheckFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CheckFailures, ShowTheirText) {
  HttpServer server;
  server.answer(kPath, GetParam().answer);
  EXPECT_THAT(failure_of(check_for_updates(server.url(kPath))), StartsWith(GetParam().failure));
}

// A status with no standard reason reads "<unknown status code>". A missing download_url, a
// version that is not text and a key given twice are each refused by name. 100000 opening brackets
// stop at the 512-level nesting limit with their own message.
INSTANTIATE_TEST_SUITE_P(
    Answers, CheckFailures,
    ::testing::Values(
        FailureCase{
            "Unavailable", {.status = 503}, "Update check failed: HTTP 503 Service Unavailable"},
        FailureCase{"UnknownStatus",
                    {.status = 599},
                    "Update check failed: HTTP 599 <unknown status code>"},
        FailureCase{"NoDownloadUrl", json(R"({"version": "2.0"})"),
                    "Invalid update response: missing field `download_url`"},
        FailureCase{"VersionNotText",
                    json(R"({"version": 2, "download_url": "https://x.example"})"),
                    "Invalid update response: invalid type for `version`"},
        FailureCase{"KeyTwice",
                    json(R"({"version": "9", "version": "1", "download_url": "https://x"})"),
                    "Invalid update response: duplicate field `version`"},
        FailureCase{"NotJson", json("<html>maintenance</html>"), "Invalid update response: "},
        FailureCase{"NestedTooDeep", json(std::string(100'000, '[')),
                    "Invalid update response: JSON nests deeper than 512 levels"},
        FailureCase{"NotAnObject", json("[]"), "Invalid update response: expected a JSON object"}),
    [](const auto& info) { return std::string(info.param.name); });

// A port with nothing listening still gives the "Update check failed: " prefix rather than a
// different kind of outcome.
TEST(CheckForUpdates, NoServerIsAFailedCheck) {
  const std::string address =
      "http://127.0.0.1:" + std::to_string(zelvo::test::closed_port()) + kPath;
  EXPECT_THAT(failure_of(check_for_updates(address)), StartsWith("Update check failed: "));
}

// Surrounding spaces are trimmed and the inner space becomes %20. A missing scheme, a missing
// host, http, an uppercase "HTTPS", file, javascript and a blank address all give nullopt.
TEST(UpdateDownloadAddress, IsOnlyEverAnHttpsAddress) {
  EXPECT_EQ(update_download_address(" https://dl.example/z 1.msi "),
            "https://dl.example/z%201.msi");
  EXPECT_EQ(update_download_address("dl.example/z.msi"), std::nullopt);
  EXPECT_EQ(update_download_address("https://"), std::nullopt);
  EXPECT_EQ(update_download_address("http://dl.example/z.msi"), std::nullopt);
  EXPECT_EQ(update_download_address("HTTPS://dl.example/z.msi"), std::nullopt);
  EXPECT_EQ(update_download_address("file:///tmp/z.msi"), std::nullopt);
  EXPECT_EQ(update_download_address("javascript:alert(1)"), std::nullopt);
  EXPECT_EQ(update_download_address("   "), std::nullopt);
}

class UpdateMenu : public HeadlessFrames {
 protected:
  // The variable points the console's check at the local server; the destructor removes it so
  // later tests in the process do not inherit it.
  UpdateMenu() { setenv("ZELVO_TEST_UPDATE_ADDRESS", server.url(kPath).c_str(), 1); }
  ~UpdateMenu() override { unsetenv("ZELVO_TEST_UPDATE_ADDRESS"); }

  // The first click opens the settings menu so that its "check_updates" entry is on screen for the
  // second.
  void check_through_the_menu() {
    click("settings");
    click("check_updates");
  }

  // Runs frames until the check's result has come back and the checking flag is cleared.
  void frames_until_answered() {
    frames_until([&] { return !app.update.checking; });
  }

  HttpServer server;
  std::vector<std::string> opened;
  // Records each address that accepting an update would open, instead of opening it.
  Opener recorder = [this](const std::string& address) { opened.push_back(address); };
};

// The "v" prefix on the version still counts as newer than the 1.3.1 that the next test treats as
// current.
TEST_F(UpdateMenu, ANewerVersionOpensUpdateAvailableAndYesOpensTheDownload) {
  server.answer(kPath, json(R"({"version": "v1.4.0", "download_url": "https://dl.example/z.msi",
                                "changelog_url": "https://dl.example/log"})"));
  next_frame();
  check_through_the_menu();
  EXPECT_TRUE(app.update.checking);
  frames_until_answered();
  EXPECT_TRUE(app.update.available_open);
  EXPECT_FALSE(app.update.no_updates_open || app.update.failed_open);
  EXPECT_EQ(app.update.version, "v1.4.0");
  EXPECT_EQ(app.update.changelog_url, "https://dl.example/log");
  EXPECT_TRUE(find_item("update:yes").has_value());

  // Accepting opens the download address once through the recorder and closes the window.
  accept_update(app, recorder);
  EXPECT_EQ(opened, std::vector<std::string>{"https://dl.example/z.msi"});
  EXPECT_FALSE(app.update.available_open);
}

TEST_F(UpdateMenu, TheSameVersionOpensNoUpdatesAndOkClosesIt) {
  Answer same = json(R"({"version": "1.3.1", "download_url": "https://dl.example/z.msi"})");
  // A held answer is not sent until release(), so the second click meets the first check still
  // running.
  same.held = true;  // the first check still runs at the second click
  server.answer(kPath, same);
  next_frame();
  check_through_the_menu();
  check_through_the_menu();  // a second request while one runs starts nothing
  server.release();
  frames_until_answered();
  // A single request to the server shows that the second click started no check of its own.
  EXPECT_EQ(server.requests_to(kPath).size(), 1u);
  EXPECT_TRUE(app.update.no_updates_open);
  next_frame();
  click("update:ok");
  EXPECT_FALSE(app.update.no_updates_open);
}

// The failure window shows the check's error text unchanged.
TEST_F(UpdateMenu, AFailedCheckOpensUpdateCheckFailed) {
  server.answer(kPath, {.status = 503});
  next_frame();
  check_through_the_menu();
  frames_until_answered();
  EXPECT_TRUE(app.update.failed_open);
  EXPECT_EQ(app.update.message, "Update check failed: HTTP 503 Service Unavailable");
}

// For an empty, an http and an ftp address, "Yes" still closes the window but opens nothing.
TEST_F(UpdateMenu, YesNeverOpensAnAddressThatIsNotHttps) {
  for (const char* address : {"", "http://dl.example/z.msi", "ftp://dl.example/z.msi"}) {
    app.update.download_url = address;
    app.update.available_open = true;
    accept_update(app, recorder);
    EXPECT_FALSE(app.update.available_open);
  }
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace zelvo::desktop
