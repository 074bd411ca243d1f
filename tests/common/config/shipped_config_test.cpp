// Shape checks of the configuration shipped in config/: the files a new user runs with must load
// and must hold what the program looks up (feed hosts with metadata, matchable phrases).
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

YAML::Node load_shipped(const std::string& name) {
  return YAML::LoadFile(std::string(ZELVO_SOURCE_DIR) + "/config/" + name);
}

bool is_text(const YAML::Node& node) { return node.IsScalar() && !node.as<std::string>().empty(); }

bool has_blank(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

bool has_upper(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isupper(c); });
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// Keys of one mapping in file order, duplicates kept (yaml-cpp does not reject them, but the
// program's strict loaders do).
std::vector<std::string> mapping_keys(const YAML::Node& mapping) {
  std::vector<std::string> keys;
  for (const auto& entry : mapping) keys.push_back(entry.first.as<std::string>());
  return keys;
}

void expect_unique(const std::vector<std::string>& values, const std::string& what) {
  std::set<std::string> seen;
  for (const auto& value : values) {
    EXPECT_TRUE(seen.insert(value).second) << what << " repeated: " << value;
  }
}

// The metadata host key of a feed: its URL's host, ASCII lower case, one leading "www." removed.
std::string feed_host_key(const std::string& url) {
  auto start = url.find("://");
  if (start == std::string::npos) return "";
  start += 3;
  const auto end = url.find_first_of("/?#", start);
  std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (const auto at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  if (const auto colon = host.find(':'); colon != std::string::npos) host.erase(colon);
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (starts_with(host, "www.")) host.erase(0, 4);
  return host;
}

// The second key tried when the host is not listed: its last two dot-separated labels, only for
// hosts with at least two dots.
std::string last_two_labels(const std::string& host) {
  if (std::count(host.begin(), host.end(), '.') < 2) return "";
  const auto last_dot = host.rfind('.');
  return host.substr(host.rfind('.', last_dot - 1) + 1);
}

bool is_technique_id(const std::string& id) {
  auto digits = [&](std::size_t from, std::size_t count) {
    return std::all_of(id.begin() + from, id.begin() + from + count,
                       [](unsigned char c) { return std::isdigit(c); });
  };
  if (id.size() == 5) return id[0] == 'T' && digits(1, 4);
  if (id.size() == 9) return id[0] == 'T' && digits(1, 4) && id[5] == '.' && digits(6, 3);
  return false;
}

// Why a phrase could never match item text, or empty when it can. Matching lower-cases both
// sides, turns the phrase's '-' and '_' into blanks, and searches sentences re-joined by single
// blanks after splitting at '.', '!' and '?'.
std::string unmatchable_reason(const std::string& phrase) {
  if (phrase.size() < 4) return "shorter than 4 characters";
  if (phrase.find_first_of(".!?") != std::string::npos) return "holds a sentence end";
  if (phrase.find_first_of("-_") != std::string::npos) return "holds '-' or '_'";
  if (phrase.find("[[") != std::string::npos || phrase.find("]]") != std::string::npos) {
    return "holds a removed [[...]] marker";
  }
  if (std::isspace(static_cast<unsigned char>(phrase.front())) ||
      std::isspace(static_cast<unsigned char>(phrase.back())) ||
      phrase.find("  ") != std::string::npos) {
    return "has blanks at an end or doubled";
  }
  if (has_upper(phrase)) return "is not written in lower case";
  return "";
}

TEST(ShippedConfig, FeedsAreUniqueWebUrls) {
  const auto doc = load_shipped("feeds.yaml");
  ASSERT_TRUE(doc["feeds"].IsSequence());
  const auto& feeds = doc["feeds"];
  EXPECT_GE(feeds.size(), 30u);
  std::vector<std::string> urls;
  for (const auto& feed : feeds) {
    ASSERT_TRUE(is_text(feed));
    const auto url = feed.as<std::string>();
    EXPECT_TRUE(starts_with(url, "https://") || starts_with(url, "http://")) << url;
    EXPECT_FALSE(has_blank(url)) << url;
    EXPECT_FALSE(feed_host_key(url).empty()) << url;
    urls.push_back(url);
  }
  expect_unique(urls, "feed");
}

TEST(ShippedConfig, SourcesGivePublisherCountryAndConfidenceWord) {
  const auto doc = load_shipped("sources.yaml");
  ASSERT_TRUE(doc["meta"].IsMap());
  const auto& meta = doc["meta"];
  EXPECT_FALSE(meta.size() == 0);
  expect_unique(mapping_keys(meta), "sources host");
  const std::set<std::string> confidence_words = {"High", "Medium", "Low"};
  for (const auto& entry : meta) {
    const auto host = entry.first.as<std::string>();
    // Keys are compared as written with derived host keys, so they must already be in that form.
    EXPECT_EQ(host, feed_host_key("https://" + host)) << host;
    EXPECT_FALSE(has_blank(host)) << host;
    ASSERT_TRUE(entry.second.IsMap()) << host;
    expect_unique(mapping_keys(entry.second), "field of " + host);
    for (const char* field : {"publisher", "country", "confidence"}) {
      EXPECT_TRUE(is_text(entry.second[field])) << host << " lacks " << field;
    }
    const auto confidence = entry.second["confidence"].as<std::string>("");
    EXPECT_TRUE(confidence_words.count(confidence)) << host << ": " << confidence;
  }
}

TEST(ShippedConfig, EveryFeedFindsItsSourceMetadata) {
  const auto feeds = load_shipped("feeds.yaml")["feeds"];
  const auto meta = load_shipped("sources.yaml")["meta"];
  std::set<std::string> hosts;
  for (const auto& entry : meta) hosts.insert(entry.first.as<std::string>());
  for (const auto& feed : feeds) {
    const auto key = feed_host_key(feed.as<std::string>());
    const bool found = hosts.count(key) || hosts.count(last_two_labels(key));
    EXPECT_TRUE(found) << "no sources.yaml entry for " << key;
  }
}

TEST(ShippedConfig, AttackMapHasManyTechniquesWithMatchablePhrases) {
  const auto rules = load_shipped("attack_map.yaml");
  ASSERT_TRUE(rules.IsSequence());
  EXPECT_GE(rules.size(), 100u);
  std::vector<std::string> ids;
  std::map<std::string, std::string> technique_of_phrase;
  for (const auto& rule : rules) {
    ASSERT_TRUE(rule.IsMap());
    ASSERT_TRUE(is_text(rule["technique_id"]));
    const auto id = rule["technique_id"].as<std::string>();
    expect_unique(mapping_keys(rule), "field of " + id);
    EXPECT_TRUE(is_technique_id(id)) << id;
    EXPECT_TRUE(is_text(rule["technique_name"])) << id;
    ids.push_back(id);
    const auto& phrases = rule["phrases"];
    ASSERT_TRUE(phrases.IsSequence()) << id;
    EXPECT_FALSE(phrases.size() == 0) << id;
    for (const auto& node : phrases) {
      ASSERT_TRUE(is_text(node)) << id;
      const auto phrase = node.as<std::string>();
      EXPECT_EQ(unmatchable_reason(phrase), "") << id << ": '" << phrase << "'";
      const auto [it, fresh] = technique_of_phrase.emplace(phrase, id);
      EXPECT_TRUE(fresh) << "'" << phrase << "' in " << it->second << " and " << id;
    }
  }
  expect_unique(ids, "technique id");
}

TEST(ShippedConfig, TwitterExampleHasEveryKeyButNoToken) {
  const auto doc = load_shipped("twitter.yaml");
  ASSERT_TRUE(doc.IsMap());
  for (const char* list : {"hashtags", "accounts", "users"}) {
    ASSERT_TRUE(doc[list].IsSequence()) << list;
    for (const auto& item : doc[list]) EXPECT_TRUE(is_text(item)) << list;
  }
  EXPECT_TRUE(is_text(doc["lang"]));
  // One value serves both endpoints: search takes 10 to 100, timelines 5 to 100.
  const auto max_results = doc["max_results"].as<int>();
  EXPECT_GE(max_results, 10);
  EXPECT_LE(max_results, 100);
  EXPECT_NO_THROW(doc["exclude_retweets"].as<bool>());
  EXPECT_NO_THROW(doc["exclude_replies"].as<bool>());
  // A bearer key, even empty, would stop TWITTER_BEARER from being read.
  EXPECT_FALSE(doc["bearer"].IsDefined());
}

}  // namespace
