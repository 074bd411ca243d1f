#include "common/html/detail/lexbor_parse.hpp"

#include <lexbor/core/hash.h>
#include <lexbor/dom/interfaces/attr.h>
#include <lexbor/html/interfaces/document.h>
#include <lexbor/html/parser.h>
#include <lexbor/html/tokenizer.h>
#include <lexbor/html/tree.h>
#include <lexbor/tag/tag.h>

#include <new>
#include <stdexcept>

namespace zelvo::html {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::size_t kMaxAttributes = 128;
constexpr std::size_t kMaxActiveFormatting = 32;
// The html and body elements sit below everything max_depth counts.
constexpr std::size_t kOpenAboveContent = 2;
// Open elements the tree builder may scan over the whole parse, counted as
// the depth of the stack at each token it gets (most tokens scan part of
// the stack: end tags, scope checks, re-opening formatting elements). An
// article page of 10,000 tokens at depth 15 takes 150,000, a 5 MB page about
// ten million; 16 MB of "</x>" under 256 nested elements would take 1.4
// billion (2-3 s). The budget is about half a second of the worst kind.
constexpr std::size_t kMaxStackWork = std::size_t{1} << 27;
// Buckets of the tag and attribute name tables: one per this many input
// bytes (each name lookup walks a bucket's chain, one cache miss a step).
constexpr std::size_t kInputBytesPerBucket = 16;
constexpr std::size_t kMinBuckets = 128;
constexpr std::size_t kMaxBuckets = std::size_t{1} << 20;

bool is_start_tag(const lxb_html_token_t& token) {
  return token.tag_id != LXB_TAG__TEXT && token.tag_id != LXB_TAG__EM_COMMENT &&
         token.tag_id != LXB_TAG__EM_DOCTYPE && token.tag_id != LXB_TAG__END_OF_FILE &&
         (token.type & LXB_HTML_TOKEN_TYPE_CLOSE) == 0;
}

// HTML elements that never hold other elements: void elements, and those
// whose content the tokenizer reads as text. They leave the depth as it was.
bool holds_no_markup(lxb_tag_id_t tag) {
  switch (tag) {
    case LXB_TAG_AREA:
    case LXB_TAG_BASE:
    case LXB_TAG_BASEFONT:
    case LXB_TAG_BGSOUND:
    case LXB_TAG_BR:
    case LXB_TAG_COL:
    case LXB_TAG_EMBED:
    case LXB_TAG_FRAME:
    case LXB_TAG_HR:
    case LXB_TAG_IMAGE:
    case LXB_TAG_IMG:
    case LXB_TAG_INPUT:
    case LXB_TAG_KEYGEN:
    case LXB_TAG_LINK:
    case LXB_TAG_META:
    case LXB_TAG_PARAM:
    case LXB_TAG_SOURCE:
    case LXB_TAG_TRACK:
    case LXB_TAG_WBR:
    case LXB_TAG_SCRIPT:
    case LXB_TAG_STYLE:
    case LXB_TAG_TITLE:
    case LXB_TAG_TEXTAREA:
    case LXB_TAG_XMP:
    case LXB_TAG_IFRAME:
    case LXB_TAG_NOEMBED:
    case LXB_TAG_NOFRAMES:
    case LXB_TAG_PLAINTEXT:
      return true;
    default:
      return false;
  }
}

// The elements the tree builder keeps on its list of active formatting
// elements and re-opens after a block closes them.
bool is_formatting(lxb_tag_id_t tag) {
  switch (tag) {
    case LXB_TAG_A:
    case LXB_TAG_B:
    case LXB_TAG_BIG:
    case LXB_TAG_CODE:
    case LXB_TAG_EM:
    case LXB_TAG_FONT:
    case LXB_TAG_I:
    case LXB_TAG_NOBR:
    case LXB_TAG_S:
    case LXB_TAG_SMALL:
    case LXB_TAG_STRIKE:
    case LXB_TAG_STRONG:
    case LXB_TAG_TT:
    case LXB_TAG_U:
      return true;
    default:
      return false;
  }
}

// Bytes a lexbor memory pool holds. Its chunks are only ever appended, so
// each is counted once.
class PoolMeter {
 public:
  explicit PoolMeter(const lexbor_mraw_t* pool) : pool_(pool) {}

  std::size_t bytes() {
    const lexbor_mem_chunk_t* chunk =
        counted_ == nullptr ? pool_->mem->chunk_first : counted_->next;
    for (; chunk != nullptr; chunk = chunk->next) {
      bytes_ += chunk->size;
      counted_ = chunk;
    }
    return bytes_;
  }

 private:
  const lexbor_mraw_t* pool_;
  const lexbor_mem_chunk_t* counted_ = nullptr;
  std::size_t bytes_ = 0;
};

// The state the token filter keeps over one parse.
struct Budget {
  Budget(const ParseLimits& parse_limits, lxb_html_document_t* document, lxb_html_parser_t* parser)
      : limits(parse_limits),
        tokenizer(parser->tkz),
        tree(parser->tree),
        attribute_values(parser->tkz->attrs_mraw),
        nodes(document->dom_document.mraw),
        texts(document->dom_document.text),
        pass_on(parser->tkz->callback_token_done),
        pass_on_context(parser->tkz->callback_token_ctx) {}

  std::size_t tree_bytes() { return nodes.bytes() + texts.bytes(); }

  // Whether the tree builder may see this token; stops the parse when a
  // budget has run out.
  bool admits(const lxb_html_token_t& token) {
    if (stopped) return false;
    if (elements >= limits.max_elements || tree_bytes() > limits.max_tree_bytes ||
        stack_work > kMaxStackWork) {
      stopped = true;
      return false;
    }
    const std::size_t open = tree->open_elements->length;
    if (is_start_tag(token) &&
        ((open >= limits.max_depth + kOpenAboveContent && !leaves_depth_alone(token)) ||
         (is_formatting(token.tag_id) &&
          tree->active_formatting->length >= kMaxActiveFormatting))) {
      ++dropped_start_tags;
      return false;
    }
    stack_work += open;
    return true;
  }

  // Whether the element this start tag opens holds no markup: an HTML
  // element of that kind, outside SVG and MathML (where "image", "title" and
  // the like are ordinary containers).
  bool leaves_depth_alone(const lxb_html_token_t& token) const {
    const lxb_dom_node_t* adjusted = lxb_html_tree_adjusted_current_node(tree);
    return (adjusted == nullptr || adjusted->ns == LXB_NS_HTML) && holds_no_markup(token.tag_id);
  }

  // Removes the attributes of `token` from the (keep+1)-th on, except the
  // last when `keep_last` (one the tokenizer may still be reading).
  void trim_attributes(lxb_html_token_t& token, std::size_t keep, bool keep_last) {
    lxb_html_token_attr_t* attribute = token.attr_first;
    for (std::size_t i = 0; i < keep && attribute != nullptr; ++i) attribute = attribute->next;
    while (attribute != nullptr && !(keep_last && attribute == token.attr_last)) {
      lxb_html_token_attr_t* next = attribute->next;
      if (attribute->value != nullptr) lexbor_mraw_free(attribute_values, attribute->value);
      lxb_html_token_attr_delete(&token, attribute, tokenizer->dobj_token_attr);
      attribute = next;
    }
  }

  // Hands the attribute records of a processed token back to the tokenizer;
  // the tree builder has copied what it keeps (their values are its own now).
  void recycle_attributes(lxb_html_token_t& token) {
    for (lxb_html_token_attr_t* attribute = token.attr_first; attribute != nullptr;) {
      lxb_html_token_attr_t* next = attribute->next;
      lxb_html_token_attr_destroy(attribute, tokenizer->dobj_token_attr);
      attribute = next;
    }
    token.attr_first = nullptr;
    token.attr_last = nullptr;
  }

  const ParseLimits& limits;
  lxb_html_tokenizer_t* tokenizer;
  lxb_html_tree_t* tree;
  lexbor_mraw_t* attribute_values;
  PoolMeter nodes;
  PoolMeter texts;
  lxb_html_tokenizer_token_f pass_on;
  void* pass_on_context;
  std::size_t elements = 0;    // elements inserted into the tree
  std::size_t stack_work = 0;  // see kMaxStackWork
  std::size_t dropped_start_tags = 0;
  bool stopped = false;  // a budget ran out: the tree builder sees nothing more
};

lxb_html_token_t* filter_token(lxb_html_tokenizer_t* tokenizer, lxb_html_token_t* token,
                               void* context) {
  Budget& budget = *static_cast<Budget*>(context);
  if (token->tag_id == LXB_TAG__END_OF_FILE) {
    return budget.pass_on(tokenizer, token, budget.pass_on_context);
  }
  if (!budget.admits(*token)) {
    budget.trim_attributes(*token, 0, false);
    return token;
  }
  budget.trim_attributes(*token, kMaxAttributes, false);
  token = budget.pass_on(tokenizer, token, budget.pass_on_context);
  if (token == nullptr) return nullptr;  // the tree builder failed; the parse stops
  budget.recycle_attributes(*token);
  return token;
}

// The document's own insertion steps, and the same steps with a count of the
// elements inserted in front of them (every element the tree builder
// creates, re-opened formatting elements included, goes through them; only
// elements moved in front of a table skip them). The count goes to the
// Budget that the document's `user` field points to.
const lxb_dom_document_mutation_cb_t* document_steps = nullptr;

lxb_status_t count_insertion(lxb_dom_node_t* node) {
  if (node->type == LXB_DOM_NODE_TYPE_ELEMENT) {
    ++static_cast<Budget*>(node->owner_document->user)->elements;
  }
  return document_steps->inserted(node);
}

const lxb_dom_document_mutation_cb_t* counting_steps(const lxb_dom_document_mutation_cb_t* steps) {
  static const lxb_dom_document_mutation_cb_t counting = [steps] {
    document_steps = steps;
    lxb_dom_document_mutation_cb_t copy = *steps;
    copy.inserted = count_insertion;
    return copy;
  }();
  return &counting;
}

// Counts the elements inserted into `document` for `budget` while it lives.
class InsertionCount {
 public:
  InsertionCount(lxb_dom_document_t& document, Budget& budget)
      : document_(document), steps_(document.mutation) {
    document_.user = &budget;
    document_.mutation = counting_steps(steps_);
  }
  ~InsertionCount() {
    document_.mutation = steps_;
    document_.user = nullptr;
  }
  InsertionCount(const InsertionCount&) = delete;
  InsertionCount& operator=(const InsertionCount&) = delete;

 private:
  lxb_dom_document_t& document_;
  const lxb_dom_document_mutation_cb_t* steps_;
};

// Replaces an empty name table of the document with one of `buckets` buckets.
void resize_name_table(lexbor_hash_t*& table, std::size_t buckets, std::size_t entry_size) {
  lexbor_hash_t* resized = lexbor_hash_create();
  if (resized == nullptr || lexbor_hash_init(resized, buckets, entry_size) != LXB_STATUS_OK) {
    lexbor_hash_destroy(resized, true);
    throw std::bad_alloc();
  }
  lexbor_hash_destroy(table, true);
  table = resized;
}

std::size_t name_table_buckets(std::size_t input_bytes) {
  std::size_t buckets = kMinBuckets;
  while (buckets < kMaxBuckets && buckets * kInputBytesPerBucket < input_bytes) buckets *= 2;
  return buckets;
}

void check(lxb_status_t status) {
  if (status != LXB_STATUS_OK) throw std::bad_alloc();
}

// Switches off the recording of parse errors for the life of the object.
class ErrorsOff {
 public:
  explicit ErrorsOff(lxb_html_parser_t* parser)
      : parser_(parser),
        tokenizer_errors_(parser->tkz->parse_errors),
        tree_errors_(parser->tree->parse_errors) {
    parser_->tkz->parse_errors = nullptr;
    parser_->tree->parse_errors = nullptr;
  }
  ~ErrorsOff() {
    parser_->tkz->parse_errors = tokenizer_errors_;
    parser_->tree->parse_errors = tree_errors_;
  }
  ErrorsOff(const ErrorsOff&) = delete;
  ErrorsOff& operator=(const ErrorsOff&) = delete;

 private:
  lxb_html_parser_t* parser_;
  lexbor_array_obj_t* tokenizer_errors_;
  lexbor_array_obj_t* tree_errors_;
};

// Feeds `html` in chunks until it ends or a budget stops the parse; returns
// whether all of it was fed.
bool feed(lxb_html_document_t* document, Budget& budget, std::string_view html) {
  for (std::size_t offset = 0; offset < html.size(); offset += kChunkBytes) {
    if (budget.stopped) return false;
    const std::string_view chunk = html.substr(offset, kChunkBytes);
    check(lxb_html_document_parse_chunk(document, reinterpret_cast<const lxb_char_t*>(chunk.data()),
                                        chunk.size()));
    if (lxb_html_token_t* unfinished = budget.tokenizer->token; unfinished != nullptr) {
      budget.trim_attributes(*unfinished, kMaxAttributes, true);
    }
  }
  return true;
}

}  // namespace

void LexborDocumentDeleter::operator()(lxb_html_document* document) const {
  lxb_html_document_destroy(document);
}

BudgetedParse parse_within_budget(std::string_view html, const ParseLimits& limits) {
  LexborDocument document(lxb_html_document_create());
  if (!document) throw std::bad_alloc();
  lxb_dom_document_t& dom = document->dom_document;
  const std::size_t buckets = name_table_buckets(html.size());
  resize_name_table(dom.tags, buckets, sizeof(lxb_tag_data_t));
  resize_name_table(dom.attrs, buckets, sizeof(lxb_dom_attr_data_t));
  check(lxb_html_document_parse_chunk_begin(document.get()));

  auto* parser = static_cast<lxb_html_parser_t*>(dom.parser);
  Budget budget(limits, document.get(), parser);
  if (budget.tree_bytes() > limits.max_tree_bytes) {
    throw std::invalid_argument("HTML parse limit max_tree_bytes is too small for an empty page");
  }
  parser->tkz->opt |= LXB_HTML_TOKENIZER_OPT_ATTR_KEEP_DUPLICATE;
  lxb_html_tokenizer_callback_token_done_set(parser->tkz, filter_token, &budget);
  BudgetedParse result;
  {
    const ErrorsOff errors_off(parser);
    const InsertionCount insertion_count(dom, budget);
    const bool fed_all = feed(document.get(), budget, html);
    check(lxb_html_document_parse_chunk_end(document.get()));
    result.truncated = !fed_all || budget.stopped;
  }
  lxb_html_tokenizer_callback_token_done_set(parser->tkz, budget.pass_on, budget.pass_on_context);
  result.document = std::move(document);
  result.dropped_start_tags = budget.dropped_start_tags;
  return result;
}

}  // namespace zelvo::html
