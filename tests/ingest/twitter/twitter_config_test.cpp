// twitter.yaml reading and the choice of settings between file, command line
// and environment.
#include "ingest/twitter/twitter_config.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/config/yaml_records.hpp"
#include "ingest/twitter/twitter_commands.hpp"

namespace zelvo::ingest {
namespace {

using Strings = std::vector<std::string>;

// Parses the YAML text into a node, so every test hands the helpers under test a document read the
// same way.
YAML::Node doc(std::string_view text) { return yaml_read::parse_document(text); }

// yaml_string_list is expected to keep each string scalar in written order, including empty
// strings, duplicates and values starting with '#' or '@'. Numbers, booleans, null, floats, maps
// and nested lists are dropped, while the quoted '42' survives because it is a string. Tags such
// as !list, !name and !!str do not stop the reading. A single scalar, a top-level sequence or an
// empty document all give an empty list.
TEST(TwitterConfig, ListsKeepStringsAsWrittenAndSkipTheRest) {
  struct Case {
    const char* yaml;
    Strings users;
  };
  const std::vector<Case> cases = {
      {"users: [alice, '#x', '@bob', '', alice]", {"alice", "#x", "@bob", "", "alice"}},
      {"users: [42, true, null, 7.5, {a: b}, [c], carol, '42']", {"carol", "42"}},
      {"users: !list [!name dave, !!str erin]", {"dave", "erin"}},
      {"users: alice", {}},
      {"- users", {}},
      {"", {}},
  };
  // Streaming the YAML into the assertion makes a failing case print its own input.
  for (const auto& c : cases) EXPECT_EQ(yaml_string_list(doc(c.yaml), "users"), c.users) << c.yaml;
}

// Only plain integers that fit in std::uint64_t count. 0x10 reads as 16 and a local tag like !n is
// accepted. The quoted '50', -5, 7.5, true, a missing key and the 23-digit value, too large for 64
// bits, all give nullopt.
TEST(TwitterConfig, NumbersBooleansAndStringsByTheirYamlType) {
  struct Case {
    const char* yaml;
    std::optional<std::uint64_t> number;
  };
  const std::vector<Case> cases = {
      {"max_results: 20", 20},   {"max_results: !n 30", 30},
      {"max_results: 0x10", 16}, {"max_results: 1000", 1000},
      {"max_results: '50'", {}}, {"max_results: -5", {}},
      {"max_results: 7.5", {}},  {"max_results: true", {}},
      {"other: 5", {}},          {"max_results: 99999999999999999999999", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(yaml_as_number(doc(c.yaml), "max_results"), c.number) << c.yaml;
  }
  // yaml_bool also goes by YAML type: True reads as true, but the quoted 'false' is a string and
  // gives nullopt. Likewise yaml_string keeps a quoted empty string yet refuses the unquoted
  // integer 12.
  EXPECT_EQ(yaml_bool(doc("exclude_replies: false"), "exclude_replies"), false);
  EXPECT_EQ(yaml_bool(doc("exclude_replies: True"), "exclude_replies"), true);
  EXPECT_EQ(yaml_bool(doc("exclude_replies: 'false'"), "exclude_replies"), std::nullopt);
  EXPECT_EQ(yaml_string(doc("lang: ''"), "lang"), "");
  EXPECT_EQ(yaml_string(doc("lang: 12"), "lang"), std::nullopt);
}

TEST(TwitterConfig, BearerFromOptionThenFileThenEnvironment) {
  const std::map<std::string, std::string> environment = {{"TWITTER_BEARER", "from-env"}};
  const EnvLookup env = [&](const char* name) -> std::optional<std::string> {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  };
  const EnvLookup empty_env = [](const char*) { return std::optional<std::string>(); };
  const auto with_file = doc("bearer: from-file");

  // An empty string given on the command line still wins over the file and the environment, so
  // presence, not content, picks the source.
  const auto option = resolve_bearer(std::string(""), with_file, env);
  ASSERT_TRUE(option);
  EXPECT_EQ(option->token, "");
  EXPECT_EQ(option->source, BearerSource::command_line);
  const auto file = resolve_bearer(std::nullopt, with_file, env);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->token, "from-file");
  // bearer: 12 is not a string, so the file gives nothing and the environment supplies the token.
  const auto from_env = resolve_bearer(std::nullopt, doc("bearer: 12"), env);
  ASSERT_TRUE(from_env);
  EXPECT_EQ(from_env->token, "from-env");
  EXPECT_EQ(from_env->source, BearerSource::environment);
  // With no option, an empty mapping and an environment that knows no names, no token is resolved.
  EXPECT_FALSE(resolve_bearer(std::nullopt, doc("{}"), empty_env));

  // Warnings are expected for tokens from the command line or the file, but not from the
  // environment.
  EXPECT_TRUE(bearer_warning(BearerSource::command_line));
  EXPECT_TRUE(bearer_warning(BearerSource::file));
  EXPECT_FALSE(bearer_warning(BearerSource::environment));
  // A CR LF in the token would start a new header line, so it throws; percent escapes and trailing
  // '=' signs are accepted.
  EXPECT_THROW(check_bearer_for_header("abc\r\nX-Injected: 1"), std::runtime_error);
  EXPECT_NO_THROW(check_bearer_for_header("AAAA%2Bbcd=="));
}

TEST(TwitterConfig, SearchJobsInFileOrderWithTheFileOverTheCommandLine) {
  const auto document =
      doc("hashtags: [a, '#b', 3]\naccounts: [c, '@d']\nlang: en\nmax_results: 300\n");
  // The options supply fallbacks. lang and max_results in the file override them, while db_path
  // comes only from the options.
  const TwitterSearchOptions options{.max_results = 50, .lang = "de", .db_path = "x.db"};
  const auto jobs = search_jobs(document, options, "token");
  Strings labels;
  Strings queries;
  for (const auto& job : jobs) {
    labels.push_back(job.label);
    queries.push_back(job.query);
    EXPECT_EQ(job.max_results, 300u);
    EXPECT_EQ(job.db_path, "x.db");
  }
  // Hashtags come before accounts, each in file order, and the non-string 3 is skipped. The prefix
  // is added to the value as written, so '#b' becomes twitter:##b and '@d' becomes twitter:@@d.
  // Queries add '#' or 'from:' the same way and end with ' lang:' and the file's language.
  EXPECT_EQ(labels, (Strings{"twitter:#a", "twitter:##b", "twitter:@c", "twitter:@@d"}));
  EXPECT_EQ(queries, (Strings{"#a lang:en", "##b lang:en", "from:c lang:en", "from:@d lang:en"}));

  // The quoted '20' is not a number, so max_results falls back to the option's 50; with no lang
  // key, the query takes the option's de.
  const auto defaults = search_jobs(doc("hashtags: [x]\nmax_results: '20'"), options, "t");
  ASSERT_EQ(defaults.size(), 1u);
  EXPECT_EQ(defaults[0].query, "#x lang:de");
  EXPECT_EQ(defaults[0].max_results, 50u);
}

TEST(TwitterConfig, TimelineJobsTakeTheFileFlags) {
  const TwitterUsersOptions options{
      .max_results = 5, .exclude_retweets = true, .exclude_replies = true};
  // exclude_replies: false in the file overrides the option's true. exclude_retweets, absent from
  // the file, keeps the option's true.
  const auto jobs = timeline_jobs(doc("users: [alice]\nexclude_replies: false"), options, "t");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].exclude_retweets);
  EXPECT_FALSE(jobs[0].exclude_replies);

  // Joins timeline_params into one name=value& string so that order and content are compared at
  // once.
  const auto params = [](TimelineJob job, std::optional<std::string> since) {
    std::string text;
    for (const auto& [name, value] : timeline_params(job, since)) text += name + "=" + value + "&";
    return text;
  };
  // max_results is clamped into 5..100: 0 becomes 5, and 255 and 1000 become 100. The since value
  // '12x' is dropped while '77' is sent last as since_id. exclude lists retweets before replies,
  // joined by a comma, and is left out when neither flag is set.
  EXPECT_EQ(params({.max_results = 0, .exclude_retweets = false, .exclude_replies = false},
                   std::string("12x")),
            "max_results=5&tweet.fields=created_at,author_id,lang&");
  EXPECT_EQ(params({.max_results = 255, .exclude_retweets = false, .exclude_replies = true},
                   std::string("77")),
            "max_results=100&tweet.fields=created_at,author_id,lang&exclude=replies&since_id=77&");
  EXPECT_EQ(params({.max_results = 1000, .exclude_retweets = true, .exclude_replies = true},
                   std::nullopt),
            "max_results=100&tweet.fields=created_at,author_id,lang&exclude=retweets,replies&");
}

}  // namespace
}  // namespace zelvo::ingest
