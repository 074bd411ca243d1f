/*
 * Checks YAML from outside by feeding the parser's events to a reader that keeps a stack of open
 * collections and a node count, and throws to refuse anchors, aliases, repeated keys, too many
 * nodes or too deep nesting. As it goes, the reader fills a YamlTopLevel with the top-level
 * mapping's scalar-keyed entries and with the keys whose values are mappings. The lookup methods
 * search those lists in order. inspect_untrusted_yaml parses a copy of the text, accepts exactly
 * one document, and turns any exception into nothing while reporting how far parsing reached.
 */
#include "extract/untrusted_yaml.hpp"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace zelvo::extract {
namespace {

// A text refused by the limits, at the position of the offending node.
struct Refused : YAML::Exception {
  // Deriving from YAML::Exception lets one catch in inspect_untrusted_yaml handle refusals and
  // parser errors alike, both carrying a mark.
  explicit Refused(const YAML::Mark& mark) : YAML::Exception(mark, "refused") {}
};

[[noreturn]] void refuse(const YAML::Mark& mark) { throw Refused(mark); }

// A negative position counts as the whole text; otherwise it is clamped so bytes_read never
// exceeds the size.
std::size_t position_of(const YAML::Mark& mark, std::size_t size) {
  return mark.pos >= 0 ? std::min(static_cast<std::size_t>(mark.pos), size) : size;
}

// Follows the parser's events for one document. Throws Refused for anything
// outside the limits; records the top level as it goes.
class TopLevelReader final : public YAML::EventHandler {
 public:
  TopLevelReader(const UntrustedYamlLimits& limits, YamlTopLevel& top)
      : limits_(limits), top_(top) {}

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    node(mark, anchor, nullptr);
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override { refuse(mark); }
  void OnAnchor(const YAML::Mark& mark, const std::string&) override { refuse(mark); }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    const YamlScalar scalar{tag, value};
    node(mark, anchor, &scalar);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(mark, anchor, false);
  }
  void OnSequenceEnd() override { frames_.pop_back(); }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(mark, anchor, true);
  }
  void OnMapEnd() override { frames_.pop_back(); }

 private:
  // expecting_key flips with each child, so a mapping's children alternate between key and value;
  // keys holds the scalar keys seen so far, for refusing repeats.
  struct Frame {
    bool is_mapping = false;
    bool expecting_key = true;
    std::set<std::string> keys{};
  };

  // Every node takes one place in its parent: in a mapping, alternately a
  // key and a value.
  void node(const YAML::Mark& mark, YAML::anchor_t anchor, const YamlScalar* scalar) {
    // The count includes collections and comes before any early return, so max_nodes bounds the
    // whole document: with 20000, the 20001st node is refused.
    if (anchor != YAML::NullAnchor || ++nodes_ > limits_.max_nodes) refuse(mark);
    if (frames_.empty()) return;
    Frame& parent = frames_.back();
    if (!parent.is_mapping) return;
    const bool top_level = frames_.size() == 1;
    if (parent.expecting_key) {
      // Only scalar keys are checked for repeats. A non-scalar key leaves pending_key_ empty, so
      // its value is not recorded.
      if (scalar && !parent.keys.insert(scalar->value).second) refuse(mark);
      if (top_level) pending_key_ = scalar ? std::optional(scalar->value) : std::nullopt;
    } else if (top_level && pending_key_) {
      // For "a: 1" this adds ("a", {"?", "1"}); for "a: [1]", open passes no scalar, so it adds
      // ("a", nothing).
      top_.entries.emplace_back(*pending_key_, scalar ? std::optional(*scalar) : std::nullopt);
    }
    parent.expecting_key = !parent.expecting_key;
  }

  void open(const YAML::Mark& mark, YAML::anchor_t anchor, bool is_mapping) {
    // This must run before node() flips expecting_key, which is_top_level_value reads.
    if (is_mapping && is_top_level_value()) top_.mapping_keys.push_back(*pending_key_);
    node(mark, anchor, nullptr);
    // An empty stack means this collection is the root; a root scalar leaves is_mapping false.
    if (frames_.empty()) top_.is_mapping = is_mapping;
    // Depth is checked before the push: with max_depth 64, the 65th nested collection is refused.
    if (static_cast<int>(frames_.size()) >= limits_.max_depth) refuse(mark);
    frames_.push_back({.is_mapping = is_mapping});
  }

  // Whether the next node is the value of an entry of the top-level mapping.
  bool is_top_level_value() const {
    return frames_.size() == 1 && frames_.back().is_mapping && !frames_.back().expecting_key &&
           pending_key_.has_value();
  }

  const UntrustedYamlLimits& limits_;
  YamlTopLevel& top_;
  std::vector<Frame> frames_{};
  std::optional<std::string> pending_key_{};
  std::size_t nodes_ = 0;
};

}  // namespace

bool YamlTopLevel::has_key(std::string_view key) const {
  for (const auto& entry : entries) {
    if (entry.first == key) return true;
  }
  return false;
}

std::optional<YamlScalar> YamlTopLevel::scalar_value(std::string_view key) const {
  for (const auto& entry : entries) {
    if (entry.first == key) return entry.second;
  }
  return std::nullopt;
}

bool YamlTopLevel::maps(std::string_view key) const {
  return std::find(mapping_keys.begin(), mapping_keys.end(), key) != mapping_keys.end();
}

std::optional<YamlTopLevel> inspect_untrusted_yaml(std::string_view text, std::size_t* bytes_read,
                                                   const UntrustedYamlLimits& limits) {
  std::size_t unused = 0;
  // Binding to a local lets the writes below skip null checks.
  std::size_t& read = bytes_read ? *bytes_read : unused;
  read = 0;
  // Oversized text is refused before any parsing, with bytes_read left at 0.
  if (text.size() > limits.max_bytes) return std::nullopt;
  read = text.size();
  try {
    std::istringstream in{std::string(text)};
    YAML::Parser parser(in);
    YamlTopLevel top;
    TopLevelReader reader(limits, top);
    int documents = 0;
    while (parser.HandleNextDocument(reader)) {
      // Returning at the second document means no later document is parsed.
      if (++documents > 1) return std::nullopt;
    }
    if (documents != 1) return std::nullopt;
    return top;
  } catch (const YAML::Exception& error) {
    // A parser error or a refusal above: not usable YAML.
    read = position_of(error.mark, text.size());
    return std::nullopt;
  } catch (...) {
    // Any other exception also gives nothing, with bytes_read left at the full size.
    return std::nullopt;
  }
}

}  // namespace zelvo::extract
