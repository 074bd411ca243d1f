#include "common/html/detail/html_nesting_guard.hpp"

#include <gumbo.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/html/detail/html_tag_scanner.hpp"
#include "common/html/detail/html_tag_sets.hpp"

// The model below follows the HTML5 tree construction rules for the stack of
// open elements and the list of active formatting elements, as gumbo 0.10.1
// implements them (where gumbo departs from the standard, the model follows
// gumbo; generated tag soups compared the two). Where following them exactly
// would take a full tree builder (the adoption agency's moves, rarely used
// insertion modes), it keeps elements open that the parser may close.

namespace zelvo::html {
namespace {

enum class Ns : std::uint8_t { html, svg, math };

// The parser matches an end tag inside SVG or MathML by re-reading the tag
// name of every open foreign element, about twenty times the cost of an HTML
// level, so foreign elements get a much smaller share of the depth. Real
// drawings and formulas nest far less.
constexpr std::size_t kMaxForeignDepth = 32;

// The list of active formatting elements only shrinks at its markers' ends,
// and markers left behind by elements closed in other ways stay for good;
// both the parser and the model scan the list, so its length is capped.
constexpr std::size_t kMaxFormattingEntries = 256;

enum class Scope : std::uint8_t { normal, button, list_item, table, select, none };

bool is_special(GumboTag tag, Ns ns) {
  switch (ns) {
    case Ns::html:
      return is_special_html(tag);
    case Ns::math:
      return tag_in(tag, {GUMBO_TAG_MI, GUMBO_TAG_MO, GUMBO_TAG_MN, GUMBO_TAG_MS, GUMBO_TAG_MTEXT,
                          GUMBO_TAG_ANNOTATION_XML});
    case Ns::svg:
      return tag_in(tag, {GUMBO_TAG_FOREIGNOBJECT, GUMBO_TAG_DESC, GUMBO_TAG_TITLE});
  }
  return true;
}

// Whether a search "in scope" stops at this element.
bool is_barrier(GumboTag tag, Ns ns, Scope scope) {
  const bool html = ns == Ns::html;
  switch (scope) {
    case Scope::table:
      return html && tag_in(tag, {GUMBO_TAG_HTML, GUMBO_TAG_TABLE, GUMBO_TAG_TEMPLATE});
    case Scope::select:
      return !(html && (tag == GUMBO_TAG_OPTION || tag == GUMBO_TAG_OPTGROUP));
    case Scope::none:
      return false;
    case Scope::button:
      if (html && tag == GUMBO_TAG_BUTTON) return true;
      break;
    case Scope::list_item:
      if (html && (tag == GUMBO_TAG_OL || tag == GUMBO_TAG_UL)) return true;
      break;
    case Scope::normal:
      break;
  }
  if (!html) return is_special(tag, ns);
  return tag_in(tag,
                {GUMBO_TAG_APPLET, GUMBO_TAG_CAPTION, GUMBO_TAG_HTML, GUMBO_TAG_TABLE, GUMBO_TAG_TD,
                 GUMBO_TAG_TH, GUMBO_TAG_MARQUEE, GUMBO_TAG_OBJECT, GUMBO_TAG_TEMPLATE});
}

bool is_all_space(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_html_space);
}

struct OpenElement {
  OpenElement(GumboTag t, std::string_view n, Ns s)
      : tag(t), name(n), ns(s), special(is_special(t, s)) {
    for (const Scope scope :
         {Scope::normal, Scope::button, Scope::list_item, Scope::table, Scope::select}) {
      if (is_barrier(t, s, scope))
        barriers |= static_cast<std::uint8_t>(1u << static_cast<int>(scope));
    }
  }

  bool is(GumboTag t) const { return ns == Ns::html && tag == t; }
  bool stops(Scope scope) const { return (barriers >> static_cast<int>(scope)) & 1u; }

  GumboTag tag;
  std::string_view name;  // as written; compared for tags the parser does not know
  Ns ns;
  bool special;
  std::uint8_t barriers = 0;           // one bit per Scope that stops at this element
  bool html_integration = false;       // its start tags follow the HTML rules
  bool math_text_integration = false;  // the same, except for mglyph and malignmark
  std::uint32_t formatting_id = 0;     // its entry on the formatting list, 0 if none
  // A template whose first start tag was "col" reads its content as a column
  // group and ignores everything but "col" and "template".
  bool column_group_template = false;
  bool table_template = false;     // its first start tag was a table part
  bool template_mode_set = false;  // its first start tag has been seen
  bool select_in_table = false;    // a select opened while a table part held the position
};

struct FormattingEntry {
  std::uint32_t id = 0;  // 0 for a marker
  GumboTag tag = GUMBO_TAG_UNKNOWN;
  std::string_view attributes;
  bool open = false;  // on the stack of open elements
};

class TreeModel {
 public:
  struct StartOutcome {
    bool keep = true;
    ContentMode content = ContentMode::markup;
  };

  TreeModel(std::size_t max_depth, bool drop_foreign)
      : max_depth_(max_depth), drop_foreign_(drop_foreign) {}

  std::size_t elements_created() const { return created_; }

  // CDATA sections exist only while the current node is a foreign element.
  bool cdata_allowed() const { return !stack_.empty() && stack_.back().ns != Ns::html; }

  // A CDATA section in an element whose text follows the HTML rules (an SVG
  // desc, a MathML mi, ...) trips an assertion in gumbo inside a table.
  bool cdata_breaks_parser() const {
    return cdata_allowed() &&
           (stack_.back().html_integration || stack_.back().math_text_integration);
  }

  // Text re-opens closed formatting elements, except inside foreign content,
  // raw-text elements and selects, and for white space between table parts.
  void text(std::string_view content) {
    if (in_head_ && !is_all_space(content)) leave_head();
    leave_column_group_unless(is_all_space(content));
    if (stack_.empty()) return reconstruct_formatting();
    const OpenElement& top = stack_.back();
    if (foreign_content_for_text() || in_select() || top.column_group_template) return;
    if (top.ns == Ns::html && content_mode(top.tag) != ContentMode::markup) return;
    const bool in_table =
        top.ns == Ns::html && tag_in(top.tag, {GUMBO_TAG_TABLE, GUMBO_TAG_TBODY, GUMBO_TAG_THEAD,
                                               GUMBO_TAG_TFOOT, GUMBO_TAG_TR});
    if (in_table && is_all_space(content)) return;
    reconstruct_formatting();
  }

  StartOutcome start_tag(const Token& token) {
    const GumboTag tag = tag_of(token.name);
    const bool foreign = foreign_content_for(tag);
    const bool breakout = foreign && breaks_out_of_foreign_content(tag, token.attributes);
    const bool html_rules = !foreign || breakout;
    const bool adds_depth =
        html_rules ? !(is_void(tag) || content_mode(tag) != ContentMode::markup ||
                       ((tag == GUMBO_TAG_SVG || tag == GUMBO_TAG_MATH) && token.self_closing))
                   : !token.self_closing;
    const bool opens_foreign =
        adds_depth && (!html_rules || tag == GUMBO_TAG_SVG || tag == GUMBO_TAG_MATH);
    const bool too_deep = adds_depth && (stack_.size() >= max_depth_ ||
                                         (opens_foreign && open_foreign_ >= kMaxForeignDepth));
    const bool list_full = html_rules && (is_formatting(tag) || sets_marker(tag)) &&
                           formatting_.size() >= kMaxFormattingEntries;
    // A frameset would switch the parser to rules that ignore almost every
    // tag (frame pages hold no content of their own), and the obsolete isindex
    // expands into a small form: both are always dropped.
    const bool obsolete = html_rules && (tag == GUMBO_TAG_FRAMESET || tag == GUMBO_TAG_ISINDEX);
    const bool unwanted_foreign =
        (!html_rules && confuses_parser_as_foreign(tag)) ||
        (drop_foreign_ && html_rules && (tag == GUMBO_TAG_SVG || tag == GUMBO_TAG_MATH));
    if (too_deep || list_full || obsolete || unwanted_foreign) {
      return {false, ContentMode::markup};
    }
    if (!html_rules) {
      insert_foreign(tag, token, stack_.back().ns);
      return {};
    }
    if (breakout) {
      while (!stack_.empty() && stack_.back().ns != Ns::html && !stack_.back().html_integration &&
             !stack_.back().math_text_integration) {
        pop();
      }
    }
    return html_start_tag(tag, token);
  }

  void end_tag(const Token& token) {
    const GumboTag tag = tag_of(token.name);
    for (std::size_t i = stack_.size(); i-- > 0 && stack_[i].ns != Ns::html;) {
      if (same_name(stack_[i], tag, token.name)) return pop_to(i);
    }
    if (in_select()) return select_end_tag(tag);
    if (in_head_ && tag_in(tag, {GUMBO_TAG_BODY, GUMBO_TAG_HTML, GUMBO_TAG_BR})) leave_head();
    leave_column_group_unless(tag_in(tag, {GUMBO_TAG_COLGROUP, GUMBO_TAG_COL, GUMBO_TAG_TEMPLATE}));
    html_end_tag(tag);
  }

 private:
  static GumboTag tag_of(std::string_view name) {
    return gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size()));
  }

  static bool same_name(const OpenElement& element, GumboTag tag, std::string_view name) {
    return element.tag == tag && (tag != GUMBO_TAG_UNKNOWN || ascii_iequals(element.name, name));
  }

  // The nearest open element that `match`es, searched down to the first
  // boundary of `scope`.
  template <class Match>
  std::optional<std::size_t> find_in_scope(Match&& match, Scope scope) const {
    for (std::size_t i = stack_.size(); i-- > 0;) {
      if (match(stack_[i])) return i;
      if (stack_[i].stops(scope)) return std::nullopt;
    }
    return std::nullopt;
  }

  std::optional<std::size_t> find_in_scope(GumboTag tag, Scope scope) const {
    return find_in_scope([tag](const OpenElement& e) { return e.is(tag); }, scope);
  }

  bool foreign_content_for(GumboTag tag) const {
    if (stack_.empty() || stack_.back().ns == Ns::html) return false;
    const OpenElement& top = stack_.back();
    if (top.html_integration) return false;
    if (top.math_text_integration && tag != GUMBO_TAG_MGLYPH && tag != GUMBO_TAG_MALIGNMARK) {
      return false;
    }
    return !(top.ns == Ns::math && top.tag == GUMBO_TAG_ANNOTATION_XML && tag == GUMBO_TAG_SVG);
  }

  bool foreign_content_for_text() const {
    return !stack_.empty() && stack_.back().ns != Ns::html && !stack_.back().html_integration &&
           !stack_.back().math_text_integration;
  }

  bool in_select() const {
    for (std::size_t i = stack_.size(); i-- > 0;) {
      if (!stack_[i].is(GUMBO_TAG_OPTION) && !stack_[i].is(GUMBO_TAG_OPTGROUP)) {
        return stack_[i].is(GUMBO_TAG_SELECT);
      }
    }
    return false;
  }

  // Table tags that end a select inside a table (col and colgroup do not).
  static bool ends_select_in_table(GumboTag tag) {
    return tag_in(tag, {GUMBO_TAG_CAPTION, GUMBO_TAG_TABLE, GUMBO_TAG_TBODY, GUMBO_TAG_TFOOT,
                        GUMBO_TAG_THEAD, GUMBO_TAG_TR, GUMBO_TAG_TD, GUMBO_TAG_TH});
  }

  bool select_in_table() const {
    for (std::size_t i = stack_.size(); i-- > 0;) {
      if (stack_[i].is(GUMBO_TAG_SELECT)) return stack_[i].select_in_table;
    }
    return false;
  }

  // Whether the parser reads the current position by the table rules: the
  // nearest table, cell, caption or template is a table, or with `cells`, any
  // of them but a template that holds no table parts.
  bool in_table_rules(bool cells) const {
    const auto context = table_context();
    if (!context) return false;
    const OpenElement& holder = stack_[*context];
    if (holder.is(GUMBO_TAG_TEMPLATE)) return holder.table_template;
    return cells || holder.is(GUMBO_TAG_TABLE);
  }

  bool template_open() const { return open_templates_ > 0; }

  // ---- changes to the stack of open elements

  void push(OpenElement element) {
    ++created_;
    if (element.ns == Ns::html && sets_marker(element.tag)) formatting_.push_back({});
    if (element.is(GUMBO_TAG_TEMPLATE)) ++open_templates_;
    if (element.ns != Ns::html) ++open_foreign_;
    stack_.push_back(element);
  }

  void push_html(GumboTag tag, std::string_view name) { push({tag, name, Ns::html}); }

  void pop() {
    const OpenElement element = stack_.back();
    stack_.pop_back();
    if (element.formatting_id != 0) {
      if (FormattingEntry* entry = formatting_entry(element.formatting_id)) entry->open = false;
    }
    if (element.is(GUMBO_TAG_TEMPLATE)) --open_templates_;
    if (element.ns != Ns::html) --open_foreign_;
  }

  void pop_to(std::size_t index) {
    while (stack_.size() > index) pop();
  }

  void pop_if_top(GumboTag tag) {
    if (!stack_.empty() && stack_.back().is(tag)) pop();
  }

  void close_p() {
    if (const auto p = find_in_scope(GUMBO_TAG_P, Scope::button)) pop_to(*p);
  }

  // Pops until the current node is one of `context` (or the stack is empty).
  void clear_back_to(std::initializer_list<GumboTag> context) {
    while (!stack_.empty() &&
           !(stack_.back().ns == Ns::html && tag_in(stack_.back().tag, context))) {
      pop();
    }
  }

  // ---- the list of active formatting elements

  FormattingEntry* formatting_entry(std::uint32_t id) {
    for (auto& entry : formatting_) {
      if (entry.id == id) return &entry;
    }
    return nullptr;
  }

  std::size_t after_last_marker() const {
    for (std::size_t i = formatting_.size(); i-- > 0;) {
      if (formatting_[i].id == 0) return i + 1;
    }
    return 0;
  }

  std::optional<std::size_t> last_formatting(GumboTag tag) const {
    for (std::size_t i = formatting_.size(); i-- > after_last_marker();) {
      if (formatting_[i].tag == tag) return i;
    }
    return std::nullopt;
  }

  std::optional<std::size_t> stack_index_of(std::uint32_t id) const {
    for (std::size_t i = stack_.size(); i-- > 0;) {
      if (stack_[i].formatting_id == id) return i;
    }
    return std::nullopt;
  }

  void clear_formatting_to_marker() {
    while (!formatting_.empty()) {
      const bool marker = formatting_.back().id == 0;
      formatting_.pop_back();
      if (marker) return;
    }
  }

  void remove_formatting(std::uint32_t id) {
    std::erase_if(formatting_, [id](const FormattingEntry& e) { return e.id == id; });
  }

  // Re-opens the formatting elements closed since the last marker, as the
  // parser does before inserting text or most elements.
  void reconstruct_formatting() {
    std::size_t first = formatting_.size();
    while (first > 0 && formatting_[first - 1].id != 0 && !formatting_[first - 1].open) --first;
    for (std::size_t i = first; i < formatting_.size(); ++i) {
      formatting_[i].open = true;
      OpenElement element{formatting_[i].tag, {}, Ns::html};
      element.formatting_id = formatting_[i].id;
      ++created_;
      stack_.push_back(element);
    }
  }

  void push_formatting(GumboTag tag, const Token& token) {
    // At most three identical entries since the last marker: the earliest goes.
    std::size_t identical = 0;
    std::optional<std::uint32_t> earliest;
    for (std::size_t i = after_last_marker(); i < formatting_.size(); ++i) {
      if (formatting_[i].tag == tag && formatting_[i].attributes == token.attributes) {
        if (identical++ == 0) earliest = formatting_[i].id;
      }
    }
    if (identical >= 3) remove_formatting(*earliest);
    OpenElement element{tag, token.name, Ns::html};
    element.formatting_id = ++next_formatting_id_;
    push(element);
    formatting_.push_back({element.formatting_id, tag, token.attributes, true});
  }

  // The end tag of a formatting element: the adoption agency, as the parser
  // runs it. A current node of that name that is off the formatting list is
  // simply popped; without a list entry the tag is ignored.
  void formatting_end_tag(GumboTag tag) {
    if (!stack_.empty() && stack_.back().is(tag)) {
      const std::uint32_t id = stack_.back().formatting_id;
      if (id == 0 || formatting_entry(id) == nullptr) return pop();
    }
    for (int round = 0; round < 8; ++round) {
      if (!adopt_once(tag)) return;
    }
  }

  // One round of the adoption agency; false when it is done. The formatting
  // element F closes if no special element lies above it. Otherwise the first
  // such element (the furthest block) takes a copy of F below its children:
  // the elements between F and the furthest block that are not on the
  // formatting list (or are past the third) leave the stack, F leaves it, and
  // the copy is placed right above the furthest block.
  bool adopt_once(GumboTag tag) {
    const auto entry = last_formatting(tag);
    if (!entry) return false;
    const std::uint32_t id = formatting_[*entry].id;
    const auto at = stack_index_of(id);
    if (!at) {
      remove_formatting(id);
      return false;
    }
    std::optional<std::size_t> furthest;
    for (std::size_t i = stack_.size(); --i > *at;) {
      if (stack_[i].stops(Scope::normal)) return false;  // F is not in scope
      if (stack_[i].special) furthest = i;
    }
    if (!furthest) {
      pop_to(*at);
      remove_formatting(id);
      return false;
    }
    std::size_t block = *furthest;
    int counter = 0;
    for (std::size_t i = block - 1; i > *at; --i) {
      const std::uint32_t node_id = stack_[i].formatting_id;
      bool listed = node_id != 0 && formatting_entry(node_id) != nullptr;
      if (++counter > 3 && listed) {
        remove_formatting(node_id);
        listed = false;
      }
      if (!listed) {
        erase_at(i);
        --block;
      }
    }
    OpenElement copy = stack_[*at];
    copy.formatting_id = ++next_formatting_id_;
    FormattingEntry* list_entry = formatting_entry(id);
    list_entry->id = copy.formatting_id;
    list_entry->open = true;
    erase_at(*at);
    --block;
    ++created_;
    stack_.insert(stack_.begin() + static_cast<std::ptrdiff_t>(block + 1), copy);
    return true;
  }

  // Removes one element from the middle of the stack, leaving those above it.
  void erase_at(std::size_t index) {
    const OpenElement element = stack_[index];
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(index));
    if (element.ns != Ns::html) --open_foreign_;
    if (element.is(GUMBO_TAG_TEMPLATE)) --open_templates_;
    if (element.formatting_id != 0) {
      if (FormattingEntry* entry = formatting_entry(element.formatting_id)) entry->open = false;
    }
  }

  // ---- start tags

  void insert_foreign(GumboTag tag, const Token& token, Ns ns) {
    if (token.self_closing) {
      ++created_;
      return;
    }
    OpenElement element{tag, token.name, ns};
    if (ns == Ns::svg) {
      element.html_integration =
          tag_in(tag, {GUMBO_TAG_FOREIGNOBJECT, GUMBO_TAG_DESC, GUMBO_TAG_TITLE});
    } else {
      element.math_text_integration =
          tag_in(tag, {GUMBO_TAG_MI, GUMBO_TAG_MO, GUMBO_TAG_MN, GUMBO_TAG_MS, GUMBO_TAG_MTEXT});
      element.html_integration =
          tag == GUMBO_TAG_ANNOTATION_XML && has_html_encoding(token.attributes);
    }
    push(element);
  }

  StartOutcome html_start_tag(GumboTag tag, const Token& token) {
    if (in_head_) {
      if (tag == GUMBO_TAG_NOSCRIPT && !stack_.empty() && stack_.back().is(GUMBO_TAG_NOSCRIPT)) {
        return {};
      }
      if (!is_head_tag(tag)) leave_head();
    }
    if (!stack_.empty() && stack_.back().is(GUMBO_TAG_TEMPLATE) &&
        !template_start_tag_allowed(stack_.back(), tag)) {
      return {};
    }
    if (tag_in(tag, {GUMBO_TAG_HTML, GUMBO_TAG_HEAD, GUMBO_TAG_BODY})) return {};
    leave_column_group_unless(tag == GUMBO_TAG_COL || tag == GUMBO_TAG_TEMPLATE);
    if (in_select()) return select_start_tag(tag, token);
    if (is_table_part(tag)) return table_part_start_tag(tag, token);
    if (tag == GUMBO_TAG_TABLE) {
      if (const auto table = table_context(); table && stack_[*table].is(GUMBO_TAG_TABLE)) {
        pop_to(*table);
        return html_start_tag(tag, token);
      }
      push_html(tag, token.name);
      return {};
    }
    if (tag == GUMBO_TAG_FORM && form_open_ && !template_open()) return {};
    if (tag == GUMBO_TAG_FORM && in_table_rules(false)) {  // inserted and closed at once
      if (template_open()) return {};
      form_open_ = true;
      ++created_;
      return {};
    }
    close_elements_before(tag);
    if (reconstructs_before(tag)) reconstruct_formatting();
    if (tag == GUMBO_TAG_NOBR && find_in_scope(GUMBO_TAG_NOBR, Scope::normal)) {
      formatting_end_tag(tag);
      reconstruct_formatting();
    }
    const ContentMode mode = content_mode(tag);
    if (tag == GUMBO_TAG_SVG || tag == GUMBO_TAG_MATH) {
      insert_foreign(tag, token, tag == GUMBO_TAG_SVG ? Ns::svg : Ns::math);
    } else if (is_void(tag)) {
      ++created_;
    } else if (mode != ContentMode::markup) {
      push_html(tag, token.name);
      return {true, mode};
    } else if (is_formatting(tag)) {
      push_formatting(tag, token);
    } else {
      if (tag == GUMBO_TAG_FORM) form_open_ = !template_open();
      OpenElement element{tag, token.name, Ns::html};
      element.select_in_table = tag == GUMBO_TAG_SELECT && in_table_rules(true);
      push(element);
    }
    return {};
  }

  // Inside a column group only col, template and white space stay; anything
  // else closes the group first.
  void leave_column_group_unless(bool stays) {
    if (!stays && !stack_.empty() && stack_.back().is(GUMBO_TAG_COLGROUP)) pop();
  }

  // Tags the parser keeps in the document head.
  static bool is_head_tag(GumboTag tag) {
    return tag_in(tag, {GUMBO_TAG_HTML, GUMBO_TAG_HEAD, GUMBO_TAG_BASE, GUMBO_TAG_BASEFONT,
                        GUMBO_TAG_BGSOUND, GUMBO_TAG_LINK, GUMBO_TAG_META, GUMBO_TAG_MENUITEM,
                        GUMBO_TAG_NOFRAMES, GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE, GUMBO_TAG_TEMPLATE,
                        GUMBO_TAG_TITLE, GUMBO_TAG_NOSCRIPT});
  }

  // The first tag or text that belongs in the body ends the head, and with it
  // a noscript element still open there.
  void leave_head() {
    in_head_ = false;
    pop_if_top(GUMBO_TAG_NOSCRIPT);
  }

  // The first start tag inside a template fixes how the rest of its content
  // is read (tags the parser reads by the head rules leave it open). Returns
  // false for a tag the parser ignores there.
  bool template_start_tag_allowed(OpenElement& holder, GumboTag tag) {
    const bool head_tag = is_head_tag(tag) && tag != GUMBO_TAG_HTML && tag != GUMBO_TAG_HEAD &&
                          tag != GUMBO_TAG_NOSCRIPT;
    if (!holder.template_mode_set && !head_tag) {
      holder.template_mode_set = true;
      holder.column_group_template = tag == GUMBO_TAG_COL;
      holder.table_template = is_table_part(tag);
    }
    return !holder.column_group_template || tag == GUMBO_TAG_COL || tag == GUMBO_TAG_TEMPLATE;
  }

  // The elements a start tag implicitly ends before it is inserted.
  void close_elements_before(GumboTag tag) {
    if (tag == GUMBO_TAG_LI || tag == GUMBO_TAG_DD || tag == GUMBO_TAG_DT) {
      close_list_item(tag);
    } else if (is_heading(tag)) {
      close_p();
      if (!stack_.empty() && stack_.back().ns == Ns::html && is_heading(stack_.back().tag)) pop();
    } else if (closes_p(tag)) {  // also hr, xmp, plaintext and form
      close_p();
    } else if (tag == GUMBO_TAG_BUTTON) {
      if (const auto button = find_in_scope(GUMBO_TAG_BUTTON, Scope::normal)) pop_to(*button);
    } else if (tag == GUMBO_TAG_A) {
      close_open_a();
    } else if (tag == GUMBO_TAG_OPTION || tag == GUMBO_TAG_OPTGROUP) {
      pop_if_top(GUMBO_TAG_OPTION);
    } else if (tag_in(tag, {GUMBO_TAG_RB, GUMBO_TAG_RTC, GUMBO_TAG_RP, GUMBO_TAG_RT}) &&
               find_in_scope(GUMBO_TAG_RUBY, Scope::normal)) {
      const bool keep_rtc = tag == GUMBO_TAG_RP || tag == GUMBO_TAG_RT;
      while (!stack_.empty() && closes_implicitly(stack_.back()) &&
             !(keep_rtc && stack_.back().is(GUMBO_TAG_RTC))) {
        pop();
      }
    }
  }

  // "li" closes an open "li", "dd" and "dt" close an open "dd" or "dt", unless
  // a special element other than address, div and p comes first.
  void close_list_item(GumboTag tag) {
    const bool li = tag == GUMBO_TAG_LI;
    for (std::size_t i = stack_.size(); i-- > 0;) {
      const OpenElement& e = stack_[i];
      if (li ? e.is(GUMBO_TAG_LI) : (e.is(GUMBO_TAG_DD) || e.is(GUMBO_TAG_DT))) {
        pop_to(i);
        break;
      }
      if (e.special && !e.is(GUMBO_TAG_ADDRESS) && !e.is(GUMBO_TAG_DIV) && !e.is(GUMBO_TAG_P)) {
        break;
      }
    }
    close_p();
  }

  // A new "a" ends the one still on the formatting list and takes it off the
  // stack as well.
  void close_open_a() {
    const auto entry = last_formatting(GUMBO_TAG_A);
    if (!entry) return;
    const std::uint32_t id = formatting_[*entry].id;
    formatting_end_tag(GUMBO_TAG_A);
    if (const auto at = stack_index_of(id)) erase_at(*at);
    remove_formatting(id);
  }

  // The nearest table, cell, caption or template: what table parts attach to.
  std::optional<std::size_t> table_context() const {
    for (std::size_t i = stack_.size(); i-- > 0;) {
      if (stack_[i].ns == Ns::html &&
          tag_in(stack_[i].tag, {GUMBO_TAG_TABLE, GUMBO_TAG_TD, GUMBO_TAG_TH, GUMBO_TAG_CAPTION,
                                 GUMBO_TAG_TEMPLATE})) {
        return i;
      }
    }
    return std::nullopt;
  }

  StartOutcome table_part_start_tag(GumboTag tag, const Token& token) {
    const auto context = table_context();
    if (!context) return {};  // outside a table the parser ignores table parts
    const OpenElement& holder = stack_[*context];
    if (holder.is(GUMBO_TAG_TEMPLATE)) {
      if (!holder.table_template && !holder.column_group_template) return {};  // read as body
      if (tag == GUMBO_TAG_COL) {
        ++created_;
      } else {
        push_html(tag, token.name);
      }
      return {};
    }
    if (!holder.is(GUMBO_TAG_TABLE)) {  // a part ends the open cell or caption first
      close_cell_or_caption();
      return table_part_start_tag(tag, token);
    }
    if (tag == GUMBO_TAG_TR || tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) {
      clear_back_to({GUMBO_TAG_TR, GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT,
                     GUMBO_TAG_TABLE, GUMBO_TAG_TEMPLATE});
      if (tag == GUMBO_TAG_TR) pop_if_top(GUMBO_TAG_TR);
      if (stack_.back().is(GUMBO_TAG_TABLE)) push_html(GUMBO_TAG_TBODY, {});
      if (tag != GUMBO_TAG_TR && !stack_.back().is(GUMBO_TAG_TR)) push_html(GUMBO_TAG_TR, {});
      push_html(tag, token.name);
      return {};
    }
    clear_back_to({GUMBO_TAG_TABLE, GUMBO_TAG_TEMPLATE});
    if (tag == GUMBO_TAG_COL) {
      push_html(GUMBO_TAG_COLGROUP, {});
      ++created_;
    } else {
      push_html(tag, token.name);
    }
    return {};
  }

  StartOutcome select_start_tag(GumboTag tag, const Token& token) {
    switch (tag) {
      case GUMBO_TAG_OPTGROUP:
        pop_if_top(GUMBO_TAG_OPTION);
        pop_if_top(GUMBO_TAG_OPTGROUP);
        push_html(tag, token.name);
        return {};
      case GUMBO_TAG_OPTION:
        pop_if_top(GUMBO_TAG_OPTION);
        push_html(tag, token.name);
        return {};
      case GUMBO_TAG_SCRIPT:
        push_html(tag, token.name);
        return {true, ContentMode::script};
      case GUMBO_TAG_TEMPLATE:
        push_html(tag, token.name);
        return {};
      default:
        break;
    }
    const bool ends_select = tag == GUMBO_TAG_SELECT || tag == GUMBO_TAG_INPUT ||
                             tag == GUMBO_TAG_KEYGEN || tag == GUMBO_TAG_TEXTAREA ||
                             (ends_select_in_table(tag) && select_in_table());
    if (!ends_select) return {};  // everything else is ignored inside a select
    if (const auto select = find_in_scope(GUMBO_TAG_SELECT, Scope::select)) pop_to(*select);
    if (tag == GUMBO_TAG_SELECT) return {};
    return html_start_tag(tag, token);
  }

  // ---- end tags

  void select_end_tag(GumboTag tag) {
    if (tag == GUMBO_TAG_OPTGROUP) {
      if (stack_.size() >= 2 && stack_.back().is(GUMBO_TAG_OPTION) &&
          stack_[stack_.size() - 2].is(GUMBO_TAG_OPTGROUP)) {
        pop();
      }
      pop_if_top(GUMBO_TAG_OPTGROUP);
    } else if (tag == GUMBO_TAG_OPTION) {
      pop_if_top(GUMBO_TAG_OPTION);
    } else if (tag == GUMBO_TAG_SELECT) {
      if (const auto select = find_in_scope(GUMBO_TAG_SELECT, Scope::select)) pop_to(*select);
    } else if (tag == GUMBO_TAG_TEMPLATE) {
      html_end_tag(tag);
    } else if (ends_select_in_table(tag) && select_in_table() && find_in_scope(tag, Scope::table)) {
      if (const auto select = find_in_scope(GUMBO_TAG_SELECT, Scope::select)) pop_to(*select);
      html_end_tag(tag);
    }
  }

  void html_end_tag(GumboTag tag) {
    if (tag_in(tag, {GUMBO_TAG_HTML, GUMBO_TAG_HEAD, GUMBO_TAG_BODY, GUMBO_TAG_COL})) return;
    if (tag == GUMBO_TAG_BR) {  // "</br>" is read as "<br>"
      reconstruct_formatting();
      ++created_;
      return;
    }
    if (is_void(tag)) return;
    if (is_formatting(tag)) return formatting_end_tag(tag);
    std::optional<std::size_t> target;
    if (tag == GUMBO_TAG_P) {
      target = find_in_scope(tag, Scope::button);
      if (!target) ++created_;  // the parser inserts an empty p
    } else if (tag == GUMBO_TAG_LI) {
      target = find_in_scope(tag, Scope::list_item);
    } else if (is_heading(tag)) {
      target =
          find_in_scope([](const OpenElement& e) { return e.ns == Ns::html && is_heading(e.tag); },
                        Scope::normal);
    } else if (tag == GUMBO_TAG_FORM && !template_open()) {
      return end_form();
    } else if (is_table_part(tag) || tag == GUMBO_TAG_TABLE) {
      return table_end_tag(tag);
    } else if (tag == GUMBO_TAG_TEMPLATE) {  // the innermost template, whatever is above it
      target =
          find_in_scope([](const OpenElement& e) { return e.is(GUMBO_TAG_TEMPLATE); }, Scope::none);
    } else if (closes_in_scope(tag)) {
      target = find_in_scope(tag, Scope::normal);
    } else {
      return any_other_end_tag(tag);
    }
    if (!target) return;
    pop_to(*target);
    if (sets_marker(tag)) clear_formatting_to_marker();  // applet, marquee, object, template
  }

  // A cell or caption end tag closes it and the formatting elements opened in
  // it; any other table end tag first closes an open cell or caption.
  void table_end_tag(GumboTag tag) {
    if (tag == GUMBO_TAG_COLGROUP) return pop_if_top(tag);
    if (!find_in_scope(tag, Scope::table)) return;
    if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH || tag == GUMBO_TAG_CAPTION) {
      pop_to(*find_in_scope(tag, Scope::table));
      return clear_formatting_to_marker();
    }
    close_cell_or_caption();
    if (const auto target = find_in_scope(tag, Scope::table)) pop_to(*target);
  }

  // Closes the innermost open cell or caption, if that is what holds the
  // current position in a table.
  void close_cell_or_caption() {
    const auto context = table_context();
    if (!context || stack_[*context].is(GUMBO_TAG_TABLE) ||
        stack_[*context].is(GUMBO_TAG_TEMPLATE)) {
      return;
    }
    pop_to(*context);
    clear_formatting_to_marker();
  }

  // Block end tags that close their element when it is in scope, whatever
  // special elements are open above it. Other end tags stop at the first
  // special element (any_other_end_tag).
  static bool closes_in_scope(GumboTag tag) {
    return tag_in(tag,
                  {GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE,    GUMBO_TAG_BLOCKQUOTE,
                   GUMBO_TAG_BUTTON,  GUMBO_TAG_CENTER,  GUMBO_TAG_DETAILS,  GUMBO_TAG_DIR,
                   GUMBO_TAG_DIV,     GUMBO_TAG_DL,      GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION,
                   GUMBO_TAG_FIGURE,  GUMBO_TAG_FOOTER,  GUMBO_TAG_HEADER,   GUMBO_TAG_HGROUP,
                   GUMBO_TAG_LISTING, GUMBO_TAG_MAIN,    GUMBO_TAG_MENU,     GUMBO_TAG_NAV,
                   GUMBO_TAG_OL,      GUMBO_TAG_PRE,     GUMBO_TAG_SECTION,  GUMBO_TAG_SUMMARY,
                   GUMBO_TAG_UL,      GUMBO_TAG_DD,      GUMBO_TAG_DT,       GUMBO_TAG_APPLET,
                   GUMBO_TAG_MARQUEE, GUMBO_TAG_OBJECT});
  }

  // "</form>" takes the form element off the stack and leaves its open
  // descendants where they are.
  void end_form() {
    form_open_ = false;
    const auto form = find_in_scope(GUMBO_TAG_FORM, Scope::normal);
    if (!form) return;
    while (stack_.size() > *form + 1 && closes_implicitly(stack_.back())) pop();
    erase_at(*form);
  }

  // Elements that "generate implied end tags" closes.
  static bool closes_implicitly(const OpenElement& e) {
    return e.ns == Ns::html &&
           tag_in(e.tag,
                  {GUMBO_TAG_DD, GUMBO_TAG_DT, GUMBO_TAG_LI, GUMBO_TAG_OPTION, GUMBO_TAG_OPTGROUP,
                   GUMBO_TAG_P, GUMBO_TAG_RB, GUMBO_TAG_RP, GUMBO_TAG_RT, GUMBO_TAG_RTC});
  }

  // The parser compares tag numbers here, so the end tag of any tag it does
  // not know closes the nearest element of any unknown name.
  void any_other_end_tag(GumboTag tag) {
    for (std::size_t i = stack_.size(); i-- > 0;) {
      if (stack_[i].is(tag)) return pop_to(i);
      if (stack_[i].special) return;
    }
  }

  std::size_t max_depth_;
  bool drop_foreign_;
  std::vector<OpenElement> stack_;  // html, head and body are left out
  std::vector<FormattingEntry> formatting_;
  std::uint32_t next_formatting_id_ = 0;
  std::size_t created_ = 0;
  std::size_t open_templates_ = 0;
  std::size_t open_foreign_ = 0;
  bool form_open_ = false;
  bool in_head_ = true;  // no tag or text of the body seen yet
};

}  // namespace

GuardedHtml guard_html_nesting(std::string_view html, const NestingGuardOptions& options) {
  GuardedHtml out;
  out.text.reserve(html.size());
  TagScanner scanner(html);
  TreeModel model(options.max_depth, options.drop_foreign_content);
  std::size_t copied = 0;  // input before this offset is already handled
  while (true) {
    const Token token = scanner.next(model.cdata_allowed());
    if (token.kind == TokenKind::end_of_input) break;
    bool keep = true;
    if (token.kind == TokenKind::cdata) {
      keep = !model.cdata_breaks_parser();
      if (keep) model.text(html.substr(token.begin, token.end - token.begin));
    } else if (token.kind == TokenKind::text) {
      model.text(html.substr(token.begin, token.end - token.begin));
    } else if (token.kind == TokenKind::end_tag) {
      model.end_tag(token);
    } else if (token.kind == TokenKind::start_tag) {
      const auto outcome = model.start_tag(token);
      keep = outcome.keep;
      if (keep && outcome.content != ContentMode::markup)
        scanner.enter(outcome.content, token.name);
    }
    if (model.elements_created() > options.max_elements) {
      out.text.append(html.substr(copied, token.begin - copied));
      out.truncated = true;
      return out;
    }
    if (!keep) {
      out.text.append(html.substr(copied, token.begin - copied));
      // A stray "<" right before the removed tag would open a new tag with
      // the text after it; written as a reference it stays the same text.
      if (!out.text.empty() && out.text.back() == '<')
        out.text.replace(out.text.size() - 1, 1, "&lt;");
      copied = token.end;
      if (token.kind == TokenKind::start_tag) ++out.dropped_start_tags;
    }
  }
  out.text.append(html.substr(copied));
  return out;
}

}  // namespace zelvo::html
