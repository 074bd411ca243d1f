/*
 * Tests the configuration readers: strict parsing of YAML streams into Feeds and Sources, the
 * search for a file in the executable's config folder, and the loading of source metadata from a
 * list of candidate files. Helpers wrap literal text in a stream and capture the message a failing
 * read throws, so each case checks a substring of that message. ConfigFolderTest uses a temporary
 * folder whose bin subfolder plays the executable folder, and sends skip and parse messages to a
 * string stream that tests read and count. Errors from read_feeds_file are checked as one joined
 * chain of nested messages.
 */
#include "common/config/config_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "support/error_capture.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::config {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

// Wraps YAML text in a stream so tests can pass string literals to the stream reader.
Feeds feeds_of(const std::string& yaml) {
  std::istringstream in(yaml);
  return read_feeds_config(in);
}

Sources sources_of(const std::string& yaml) {
  std::istringstream in(yaml);
  return read_sources_config(in);
}

// The reader is a template parameter, so one helper serves both feeds_of and sources_of; it
// returns the message of the error that the read throws.
template <class Read>
std::string error_of(Read read, const std::string& yaml) {
  return zelvo::testing::message_of_error([&] { read(yaml); });
}

// Order is file order and duplicates are kept. Unknown top-level keys such as title and extra are
// ignored, not rejected.
TEST(ReadFeedsConfig, ReadsTheListInFileOrderWithDuplicates) {
  EXPECT_THAT(feeds_of("feeds:\n  - https://a/feed\n  - https://b/rss\n  - https://a/feed\n").feeds,
              ElementsAre("https://a/feed", "https://b/rss", "https://a/feed"));
  EXPECT_THAT(feeds_of("feeds: []\n").feeds, IsEmpty());
  EXPECT_THAT(feeds_of("title: mine\nfeeds: [x]\nextra: {a: 1}\n").feeds, ElementsAre("x"));
}

// Each case pairs an input with a substring of its error. The inputs cover a missing field, empty
// input, a duplicate key with its position, wrong types, a non-string key, several documents, a
// yaml-cpp syntax error and invalid UTF-8.
TEST(ReadFeedsConfig, RejectsDocumentsOfAnotherShape) {
  const struct {
    const char* yaml;
    const char* message;
  } cases[] = {
      {"other: [x]\n", "missing field `feeds`"},
      {"", "expected struct Feeds"},
      {"feeds: [a]\nfeeds: [b]\n", "duplicate field `feeds` at line 2 column 1"},
      {"- a\n- b\n", "invalid type: sequence, expected struct Feeds"},
      {"feeds: x\n", "expected a sequence"},
      {"feeds: ~\n", "invalid type: null, expected a sequence"},
      {"feeds: [a, [b]]\n", "expected a string"},
      {"? [k]\n: v\nfeeds: []\n", "expected field identifier"},
      {"feeds: [a]\n---\nfeeds: [b]\n", "more than one document"},
      {"feeds: [a\n", "yaml-cpp: error"},
      {"feeds: [\"\xff\"]\n", "valid UTF-8"},
  };
  // Streaming c.yaml into the failure message names the case that failed.
  for (const auto& c : cases) {
    EXPECT_THAT(error_of(feeds_of, c.yaml), HasSubstr(c.message)) << c.yaml;
  }
}

// An absent field and an explicit null (~) both give nullopt. The unknown field owner is ignored.
TEST(ReadSourcesConfig, ReadsOptionalFieldsAndIgnoresUnknownKeys) {
  const Sources sources = sources_of(
      "meta:\n"
      "  a.example: {publisher: A, country: DE, confidence: high}\n"
      "  b.example: {publisher: B, owner: someone}\n"
      "  c.example: {country: ~}\n");
  EXPECT_THAT(sources.meta,
              ElementsAre(Pair("a.example", SourceMeta{"A", "DE", "high"}),
                          Pair("b.example", SourceMeta{"B", std::nullopt, std::nullopt}),
                          Pair("c.example", SourceMeta{})));
}

// A host key with no value is an error, while c.example above with only a null field gives an
// empty SourceMeta.
TEST(ReadSourcesConfig, RejectsDocumentsOfAnotherShape) {
  const struct {
    const char* yaml;
    const char* message;
  } cases[] = {
      {"feeds: []\n", "missing field `meta`"},
      {"meta:\n  a: {publisher: A, publisher: B}\n", "duplicate field `publisher`"},
      {"meta:\n  a: {publisher: A}\n  a: {publisher: B}\n", "duplicate entry with key `a`"},
      {"meta:\n  a:\n", "invalid type: null, expected struct SourceMeta"},
      {"meta:\n  a: {publisher: [A]}\n", "expected a string"},
      {"", "expected struct Sources"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(error_of(sources_of, c.yaml), HasSubstr(c.message)) << c.yaml;
  }
}

// read_yaml_value returns a plain node with no shape check, so any structure can be indexed.
TEST(ReadYamlValue, ReadsAnyShape) {
  std::istringstream in("labels:\n  - a\n");
  EXPECT_EQ(read_yaml_value(in)["labels"][0].as<std::string>(), "a");
}

class ConfigFolderTest : public ::testing::Test {
 protected:
  zelvo::testing::TempFolder folder_;
  // Declared after folder_, so it is built from an already constructed temp folder.
  std::filesystem::path exe_folder_ = folder_ / "bin";
  std::ostringstream log_;
  // Declared after log_ because members are built in declaration order; the reporter needs the
  // stream to exist.
  const SkipReporter skips_{log_};

  // Supplies the fixture's executable folder and reporter, so each test passes only the given
  // path.
  SourceMetaMap load(const std::filesystem::path& sources_path) {
    return load_sources(sources_path, exe_folder_, skips_);
  }
  // Every expected message ends in a newline, so the newline count equals the number of messages.
  long logged_lines() const {
    const std::string text = log_.str();
    return std::count(text.begin(), text.end(), '\n');
  }
};

// The search looks in exe/config only: other.yaml, which sits directly in bin, is not found. No
// folder and an empty folder path both give nullopt.
TEST_F(ConfigFolderTest, FindConfigFileLooksOnlyInTheConfigFolder) {
  folder_.write("bin/config/feeds.yaml", "feeds: []\n");
  std::filesystem::create_directories(exe_folder_ / "config" / "attack_map.yaml");
  folder_.write("bin/other.yaml", "x: 1\n");

  EXPECT_EQ(find_config_file(exe_folder_, "feeds.yaml"), exe_folder_ / "config" / "feeds.yaml");
  // Something that exists counts, also a folder; opening it fails later.
  EXPECT_EQ(find_config_file(exe_folder_, "attack_map.yaml"),
            exe_folder_ / "config" / "attack_map.yaml");
  EXPECT_EQ(find_config_file(exe_folder_, "other.yaml"), std::nullopt);
  EXPECT_EQ(find_config_file(std::nullopt, "feeds.yaml"), std::nullopt);
  EXPECT_EQ(find_config_file(std::filesystem::path(), "feeds.yaml"), std::nullopt);
}

// The missing given path is not reported on its own; the log holds exactly the one summary line.
TEST_F(ConfigFolderTest, NoCandidateGivesEmptyMetaAndOneMessage) {
  EXPECT_THAT(load(folder_ / "missing.yaml"), IsEmpty());
  EXPECT_EQ(log_.str(),
            "[sources] no sources.yaml found or all failed to parse; using empty meta\n");
}

// The broken given file produces one parse-error line. The config-folder file then loads, and
// success adds no line.
TEST_F(ConfigFolderTest, BrokenGivenFileIsReportedAndTheConfigFolderFileUsed) {
  const auto given = folder_.write("mine.yaml", "meta: [\n");
  folder_.write("bin/config/sources.yaml", "meta:\n  a.example: {publisher: A}\n");

  EXPECT_THAT(load(given), ElementsAre(Pair("a.example", SourceMeta{"A", {}, {}})));
  EXPECT_THAT(log_.str(), ::testing::StartsWith("[sources] parse error in " + given.string() +
                                                ": yaml-cpp: error at line"));
  EXPECT_EQ(logged_lines(), 1);
}

// The order is the given path, then config/sources.yaml, config/sources.yml and bin/sources.yaml.
// An empty given path skips the first step.
TEST_F(ConfigFolderTest, CandidatesAreTriedInOrder) {
  folder_.write("bin/config/sources.yaml", "meta: {yaml.example: {}}\n");
  folder_.write("bin/config/sources.yml", "meta: {yml.example: {}}\n");
  folder_.write("bin/sources.yaml", "meta: {beside.example: {}}\n");
  EXPECT_THAT(load(""), ElementsAre(Pair("yaml.example", SourceMeta{})));

  // The file beside the executable only when neither config-folder file parses.
  folder_.write("bin/config/sources.yaml", "meta: 1\n");
  folder_.write("bin/config/sources.yml", "nothing: here\n");
  EXPECT_THAT(load(""), ElementsAre(Pair("beside.example", SourceMeta{})));
  // One line for each config-folder file that failed; the successful file adds none.
  EXPECT_EQ(logged_lines(), 2);

  // A folder at the given path is passed over, and named.
  std::filesystem::create_directories(folder_ / "dir.yaml");
  // Clears the log so the checks below see only this call.
  log_.str("");
  EXPECT_THAT(load(folder_ / "dir.yaml"), ElementsAre(Pair("beside.example", SourceMeta{})));
  // Both config-folder files still fail and are reported. The folder at the given path is reported
  // as skipped, not as a parse error.
  EXPECT_THAT(log_.str(), HasSubstr("parse error in " + (exe_folder_ / "config").string()));
  EXPECT_THAT(log_.str(), HasSubstr("[sources] skipped: cannot read " +
                                    (folder_ / "dir.yaml").string() + ": it is a folder"));
}

// Unlike load, read_sources_as_written reports nothing for a missing or unparsable file; the empty
// log below checks both calls.
TEST_F(ConfigFolderTest, SourcesAsWrittenAreEmptyWhenMissingOrInvalid) {
  EXPECT_THAT(read_sources_as_written(folder_ / "missing.yaml", skips_), IsEmpty());
  EXPECT_THAT(read_sources_as_written(folder_.write("bad.yaml", "meta: [\n"), skips_), IsEmpty());
  EXPECT_EQ(log_.str(), "");
  EXPECT_THAT(read_sources_as_written(folder_.write("s.yaml", "meta: {a.example: {country: FR}}\n"),
                                      skips_),
              ElementsAre(Pair("a.example", SourceMeta{{}, "FR", {}})));
}

// A FIFO would block a reader and /dev/zero never ends, so both must be detected by file type and
// skipped with a message instead of read.
TEST_F(ConfigFolderTest, SourcesThatAreNoRegularFileAreNamedNotWaitedOn) {
  const auto fifo = folder_ / "fifo.yaml";
  // Asserted because every later step needs the FIFO to exist.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::filesystem::path& path : {fifo, std::filesystem::path("/dev/zero")}) {
    log_.str("");
    EXPECT_THAT(read_sources_as_written(path, skips_), IsEmpty());
    EXPECT_THAT(log_.str(), ::testing::StartsWith("[sources] skipped: cannot read " +
                                                  path.string() + ": it is a "));
  }
  folder_.write("bin/config/sources.yaml", "meta: {a.example: {}}\n");
  log_.str("");
  EXPECT_THAT(load(fifo), ElementsAre(Pair("a.example", SourceMeta{})));
  EXPECT_EQ(log_.str(), "[sources] skipped: cannot read " + fifo.string() +
                            ": it is a FIFO, not a regular file\n");
}

// The error chain of `step` on one line.
std::string summary_of_error(const std::function<void()>& step) {
  std::string out;
  for (const auto& message : zelvo::testing::chain_of_error(step)) {
    // Separator only between messages: a chain of "a" and "b" gives "a: b".
    out += (out.empty() ? "" : ": ") + message;
  }
  return out;
}

TEST(ReadFeedsFile, ErrorsNameTheFileAndTheCause) {
  zelvo::testing::TempFolder folder;
  // 3000 nested brackets exceed the depth the reader accepts, which must give a clean error rather
  // than a crash.
  const std::string deep = "feeds: " + std::string(3000, '[') + std::string(3000, ']') + "\n";
  struct Case {
    std::string name;
    std::string content;
    std::string expected;
  };
  // Each expected text holds {} where the file path goes, because the temp path is known only
  // after writing. The content " \n", which is only blank space, counts as empty.
  const Case cases[] = {
      {"empty.yaml", " \n", "invalid feed list {}: the file is empty"},
      {"latin1.yaml", "feeds: [caf\xE9]\n", "cannot read {}: it is not valid UTF-8 text"},
      {"shape.yaml", "feeds: 1\n",
       "invalid feed list {}: invalid type: string, expected a sequence"},
      {"deep.yaml", deep,
       "invalid feed list {}: the document is nested too deeply for the YAML reader"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = folder.write(c.name, c.content);
    std::string expected = c.expected;
    // Puts the real path in place of the two-character placeholder.
    expected.replace(expected.find("{}"), 2, path.string());
    EXPECT_THAT(summary_of_error([&] { read_feeds_file(path); }), HasSubstr(expected));
  }
  // Passing a folder as the feed file is reported by name as a folder.
  EXPECT_THAT(summary_of_error([&] { read_feeds_file(folder.path()); }),
              HasSubstr("cannot read " + folder.path().string() + ": it is a folder"));
  EXPECT_THAT(read_feeds_file(folder.write("ok.yaml", "feeds: [a]\n")).feeds, ElementsAre("a"));
}

}  // namespace
}  // namespace zelvo::config
