/*
 * Maps one stored item to ATT&CK techniques. The item's content is cleaned, cut into sentences,
 * narrowed by the sentence window, and folded to lower case. Each rule's phrases are then looked
 * for in it, and the distinct hits are inserted into item_techniques in one transaction. The
 * overload taking a file name locates and loads the rules, checks that the item exists, and hands
 * over to the overload taking loaded rules.
 */
#include "extract/technique_mapping.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/core/errors.hpp"
#include "common/db/item_lookup.hpp"
#include "common/platform/executable_path.hpp"
#include "common/text/ascii.hpp"
#include "common/text/text.hpp"
#include "common/text/utf8.hpp"

namespace zelvo::extract {
namespace {

bool is_web_address(std::string_view word) {
  return ascii::istarts_with(word, "http://") || ascii::istarts_with(word, "https://") ||
         ascii::istarts_with(word, "www.");
}

std::string join_words(const std::vector<std::string_view>& words) {
  std::string joined;
  for (const std::string_view word : words) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return joined;
}

// Removes "[[" up to the first "]]" that begins after it, again and again.
std::string remove_bracketed_spans(std::string text) {
  // An unclosed "[[" ends the loop and stays in the text along with everything after it. For
  // example, "a [[x]] b [[y" becomes "a  b [[y". Each erase shortens the text, so the loop always
  // ends.
  for (;;) {
    const std::size_t open = text.find("[[");
    if (open == std::string::npos) return text;
    const std::size_t close = text.find("]]", open + 2);
    if (close == std::string::npos) return text;
    text.erase(open, close + 2 - open);
  }
}

std::string clean_content(std::string_view content) {
  std::vector<std::string_view> words = text::split_words(content);
  std::erase_if(words, is_web_address);
  // The words are joined before spans are removed, so a span running across several words goes as
  // a whole. The second split then collapses the double blanks the erase leaves behind.
  const std::string without_spans = remove_bracketed_spans(join_words(words));
  return join_words(text::split_words(without_spans));
}

std::vector<std::string_view> split_sentences(std::string_view text) {
  std::vector<std::string_view> sentences;
  std::size_t start = 0;
  // Each terminator stays with its sentence, so "Hi. There?" gives "Hi." and "There?". Pieces that
  // are empty after trimming, such as those between the dots of "...", are dropped.
  const auto close_sentence = [&](std::size_t end) {
    const std::string_view sentence = text::trim(text.substr(start, end - start));
    if (!sentence.empty()) sentences.push_back(sentence);
    start = end;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.' || text[i] == '!' || text[i] == '?') close_sentence(i + 1);
  }
  // This catches a last sentence that has no terminator.
  close_sentence(text.size());
  return sentences;
}

// Lower-cased, with '-' and '_' as blanks: the form phrases and text meet in.
std::string match_form(std::string_view text) {
  std::string folded = text::to_lower(text);
  std::replace_if(
      folded.begin(), folded.end(), [](char c) { return c == '-' || c == '_'; }, ' ');
  return folded;
}

bool rule_hits(const TechRule& rule, std::string_view folded_text) {
  return std::any_of(rule.phrases.begin(), rule.phrases.end(), [&](const std::string& phrase) {
    // The phrase is folded on every test. An empty phrase is found at offset 0 and so hits any
    // text.
    return folded_text.find(match_form(phrase)) != std::string_view::npos;
  });
}

std::optional<std::string> query_content(db::Connection& conn, std::int64_t item_id) {
  db::Statement row = conn.prepare("SELECT content FROM items WHERE id = ?1");
  row.bind_all(item_id);
  // A missing row gives nullopt here. In the overload taking loaded rules, that means an unknown
  // id returns 0 rather than throwing.
  if (!row.step()) return std::nullopt;
  return row.column_optional_text(0);
}

std::uint64_t store_hits(db::Connection& conn, std::int64_t item_id,
                         const std::vector<TechniqueHit>& hits) {
  db::Transaction transaction(conn);
  db::Statement insert = conn.prepare(
      "INSERT INTO item_techniques (item_id, technique_id, technique_name)\n"
      "VALUES (?1, ?2, ?3)\n"
      "ON CONFLICT(item_id, technique_id) DO NOTHING;");
  std::uint64_t added = 0;
  for (const TechniqueHit& hit : hits) {
    insert.reset();
    // run() reports 0 changed rows when the link already exists, so only new links are counted.
    added += insert.bind_all(item_id, hit.technique_id, hit.technique_name).run() > 0 ? 1 : 0;
  }
  // Nothing is committed unless every insert succeeded.
  transaction.commit();
  return added;
}

}  // namespace

std::string technique_window_text(std::string_view content, SentenceWindow window) {
  const std::string cleaned = clean_content(content);
  const std::vector<std::string_view> sentences = split_sentences(cleaned);
  const std::size_t count = sentences.size();
  // With count 10, head 2 and tail 3, end is 7 and sentences 2 to 6 are kept. With count 4, end is
  // 1, which is not above head, so all 4 are kept. A tail of at least count gives end 0, which
  // also keeps all of them.
  const std::size_t end = window.tail >= count ? 0 : count - window.tail;
  const bool trimmed = window.head < end;
  const std::vector<std::string_view> kept(
      sentences.begin() + static_cast<std::ptrdiff_t>(trimmed ? window.head : 0),
      sentences.begin() + static_cast<std::ptrdiff_t>(trimmed ? end : count));
  return join_words(kept);
}

std::vector<TechniqueHit> match_techniques(const std::vector<TechRule>& rules,
                                           std::string_view window_text) {
  const std::string folded_text = match_form(window_text);
  std::vector<TechniqueHit> hits;
  for (const TechRule& rule : rules) {
    // The first rule naming an id wins, and later rules with the same id are not tested.
    const bool known = std::any_of(hits.begin(), hits.end(), [&](const TechniqueHit& hit) {
      return hit.technique_id == rule.technique_id;
    });
    if (!known && rule_hits(rule, folded_text)) {
      hits.push_back({rule.technique_id, rule.technique_name});
    }
  }
  return hits;
}

std::string locate_attack_map(const std::string& file_name) {
  std::error_code error;
  // The error_code overloads do not throw; a failed check just falls through. The path beside the
  // program only needs to exist, not to be a regular file.
  if (std::filesystem::is_regular_file(file_name, error)) return file_name;
  const std::optional<std::filesystem::path> program = platform::executable_path();
  if (program) {
    const std::filesystem::path beside = program->parent_path() / "config" / file_name;
    if (std::filesystem::exists(beside, error)) return text::to_valid_utf8(beside.string());
  }
  return file_name;
}

std::uint64_t map_item_techniques(db::Connection& conn, std::int64_t item_id, SentenceWindow window,
                                  const std::string& attack_map_name) {
  // The rules are loaded before the item check, so an attack-map error is thrown even when the id
  // is unknown.
  const std::vector<TechRule> rules = load_attack_rules(locate_attack_map(attack_map_name));
  db::require_item_id(conn, item_id);
  return map_item_techniques(conn, item_id, window, rules);
}

std::uint64_t map_item_techniques(db::Connection& conn, std::int64_t item_id, SentenceWindow window,
                                  const std::vector<TechRule>& rules) {
  const std::optional<std::string> content = query_content(conn, item_id);
  if (!content) return 0;
  const std::string window_text = technique_window_text(*content, window);
  // Content that is only links or spans leaves an empty window, which returns 0 without matching.
  if (window_text.empty()) return 0;
  const std::vector<TechniqueHit> hits = match_techniques(rules, window_text);
  if (hits.empty()) return 0;
  return with_context("failed to upsert item_techniques",
                      [&] { return store_hits(conn, item_id, hits); });
}

}  // namespace zelvo::extract
