// RSS 0.9x/2.0, RSS 1.0 (RDF) and Atom 1.0/0.3 documents through libxml2.

#include <fmt/format.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <limits>
#include <memory>
#include <mutex>

#include "common/text/ascii.hpp"
#include "ingest/feeds/detail/feed_formats.hpp"
#include "ingest/feeds/feed_dates.hpp"
#include "ingest/feeds/feed_parser.hpp"

namespace zelvo::ingest {
namespace {

constexpr std::string_view kAtomNs = "http://www.w3.org/2005/Atom";
constexpr std::string_view kRdfNs = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kDublinCoreNs = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kDcTermsNs = "http://purl.org/dc/terms/";
constexpr std::string_view kContentNs = "http://purl.org/rss/1.0/modules/content/";

// Recovery keeps what can be read; no network, no DTD loading, no entity
// substitution, CDATA merged into text, and the default size limits (never
// XML_PARSE_HUGE). The encoding declaration was dropped: the text is UTF-8.
constexpr int kParseOptions = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR |
                              XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_IGNORE_ENC;

void init_libxml_once() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

void ignore_generic_error(void*, const char*, ...) {}

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

struct XmlCharFree {
  void operator()(xmlChar* text) const { xmlFree(text); }
};
using XmlText = std::unique_ptr<xmlChar, XmlCharFree>;

struct BufferFree {
  void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};

std::string take_text(XmlText text) {
  return text ? std::string(reinterpret_cast<const char*>(text.get())) : std::string();
}

std::string_view local_name(const xmlNode* node) {
  return node->name ? reinterpret_cast<const char*>(node->name) : "";
}

std::string_view namespace_of(const xmlNode* node) {
  return node->ns && node->ns->href ? reinterpret_cast<const char*>(node->ns->href) : "";
}

std::optional<std::string> non_blank(std::string_view text) {
  text = ascii::trim(text);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::string text_of(xmlNode* node) { return take_text(XmlText(xmlNodeGetContent(node))); }

std::optional<std::string> attribute(xmlNode* node, const char* name) {
  XmlText value(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)));
  if (!value) return std::nullopt;
  return take_text(std::move(value));
}

std::optional<std::string> ns_attribute(xmlNode* node, const char* name, std::string_view ns) {
  const std::string ns_text(ns);
  XmlText value(xmlGetNsProp(node, reinterpret_cast<const xmlChar*>(name),
                             reinterpret_cast<const xmlChar*>(ns_text.c_str())));
  if (!value) return std::nullopt;
  return take_text(std::move(value));
}

bool has_element_child(const xmlNode* node) {
  for (const xmlNode* child = node->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) return true;
  }
  return false;
}

// The children of `node` serialised as markup.
std::string inner_markup(xmlDoc* doc, xmlNode* node) {
  std::unique_ptr<xmlBuffer, BufferFree> buffer(xmlBufferCreate());
  if (!buffer) throw std::bad_alloc();
  for (xmlNode* child = node->children; child; child = child->next) {
    xmlNodeDump(buffer.get(), doc, child, 0, 0);
  }
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                     static_cast<std::size_t>(xmlBufferLength(buffer.get())));
}

// A summary or content body: text as written, or the markup of inline XHTML
// (Atom type="xhtml" without its wrapping div, or unescaped HTML in RSS).
std::string body_of(xmlDoc* doc, xmlNode* node) {
  if (!has_element_child(node)) return text_of(node);
  xmlNode* only = nullptr;
  int elements = 0;
  for (xmlNode* child = node->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) {
      only = child;
      ++elements;
    }
  }
  const bool wrapped =
      attribute(node, "type") == "xhtml" && elements == 1 && local_name(only) == "div";
  return inner_markup(doc, wrapped ? only : node);
}

// Element tests for one document: core elements are those in the feed's own
// namespace (or none), extensions must carry their namespace.
class Vocabulary {
 public:
  explicit Vocabulary(std::string_view core_ns) : core_ns_(core_ns) {}

  bool is_core(const xmlNode* node, std::string_view name) const {
    if (node->type != XML_ELEMENT_NODE || local_name(node) != name) return false;
    const std::string_view ns = namespace_of(node);
    return ns.empty() || ns == core_ns_;
  }

  static bool is(const xmlNode* node, std::string_view ns, std::string_view name) {
    return node->type == XML_ELEMENT_NODE && local_name(node) == name && namespace_of(node) == ns;
  }

  xmlNode* first_core_child(xmlNode* parent, std::string_view name) const {
    for (xmlNode* child = parent->children; child; child = child->next) {
      if (is_core(child, name)) return child;
    }
    return nullptr;
  }

 private:
  std::string core_ns_;
};

std::optional<EntryLink> atom_link(xmlNode* node) {
  const auto href = attribute(node, "href");
  if (!href || ascii::trim(*href).empty()) return std::nullopt;
  return EntryLink{std::string(ascii::trim(*href)), attribute(node, "rel")};
}

template <class Value>
void set_once(std::optional<Value>& field, std::optional<Value> value) {
  if (!field && value) field = std::move(value);
}

void add_person(std::vector<Person>& people, std::string_view name) {
  if (auto text = non_blank(name)) people.push_back(Person{std::move(*text)});
}

FeedEntry read_rss_item(xmlDoc* doc, xmlNode* item, const Vocabulary& words) {
  FeedEntry entry;
  std::optional<UtcTime> dc_date;
  for (xmlNode* child = item->children; child; child = child->next) {
    if (words.is_core(child, "guid")) {
      if (entry.id.empty()) entry.id = ascii::trim(text_of(child));
    } else if (words.is_core(child, "title")) {
      set_once(entry.title, non_blank(text_of(child)));
    } else if (words.is_core(child, "link")) {
      if (auto href = non_blank(text_of(child))) entry.links.push_back({*href, std::nullopt});
    } else if (Vocabulary::is(child, kAtomNs, "link")) {
      if (auto link = atom_link(child)) entry.links.push_back(std::move(*link));
    } else if (words.is_core(child, "author") || Vocabulary::is(child, kDublinCoreNs, "creator")) {
      add_person(entry.authors, text_of(child));
    } else if (words.is_core(child, "pubDate")) {
      set_once(entry.published, parse_feed_date(text_of(child)));
    } else if (Vocabulary::is(child, kDublinCoreNs, "date")) {
      set_once(dc_date, parse_feed_date(text_of(child)));
    } else if (Vocabulary::is(child, kAtomNs, "updated") ||
               Vocabulary::is(child, kDcTermsNs, "modified")) {
      set_once(entry.updated, parse_feed_date(text_of(child)));
    } else if (words.is_core(child, "description")) {
      set_once(entry.summary, std::optional(body_of(doc, child)));
    } else if (Vocabulary::is(child, kContentNs, "encoded")) {
      set_once(entry.content, std::optional(text_of(child)));
    }
  }
  set_once(entry.published, dc_date);
  if (entry.id.empty()) entry.id = ascii::trim(ns_attribute(item, "about", kRdfNs).value_or(""));
  return entry;
}

// Calls `visit` for each child of `parent` named `name`, in document order,
// and for such elements nested inside them: recovery from an unclosed entry
// puts the following entries inside it. (Nesting depth is bounded by the
// parser's own depth limit.)
template <class Visit>
void for_each_entry(xmlNode* parent, std::string_view name, const Vocabulary& words,
                    const Visit& visit) {
  for (xmlNode* child = parent->children; child; child = child->next) {
    if (!words.is_core(child, name)) continue;
    visit(child);
    for_each_entry(child, name, words, visit);
  }
}

// The namespace of the first child named `name`, else of `fallback`.
std::string_view child_namespace(xmlNode* parent, std::string_view name,
                                 std::string_view fallback) {
  for (xmlNode* child = parent->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && local_name(child) == name) return namespace_of(child);
  }
  return fallback;
}

// RSS 0.9x/2.0 (<rss><channel>...<item>) and RSS 1.0/0.90 (<rdf:RDF> with
// <channel> and <item> side by side).
ParsedFeed read_rss(xmlDoc* doc, xmlNode* root) {
  const bool rdf = local_name(root) == "RDF";
  const std::string_view core_ns =
      rdf ? child_namespace(root, "channel", child_namespace(root, "item", ""))
          : namespace_of(root);
  const Vocabulary words(core_ns);
  ParsedFeed feed;
  xmlNode* channel = words.first_core_child(root, "channel");
  if (channel) {
    if (xmlNode* title = words.first_core_child(channel, "title")) {
      feed.title = non_blank(text_of(title));
    }
  }
  for (xmlNode* parent : {channel, root}) {
    if (!parent) continue;
    for_each_entry(parent, "item", words,
                   [&](xmlNode* item) { feed.entries.push_back(read_rss_item(doc, item, words)); });
  }
  return feed;
}

std::vector<Person> atom_authors(xmlNode* parent, const Vocabulary& words) {
  std::vector<Person> authors;
  for (xmlNode* child = parent->children; child; child = child->next) {
    if (!words.is_core(child, "author")) continue;
    if (xmlNode* name = words.first_core_child(child, "name")) add_person(authors, text_of(name));
  }
  return authors;
}

FeedEntry read_atom_entry(xmlDoc* doc, xmlNode* node, const Vocabulary& words) {
  FeedEntry entry;
  std::optional<UtcTime> created;  // Atom 0.3's fallback for the publication time
  for (xmlNode* child = node->children; child; child = child->next) {
    if (words.is_core(child, "id")) {
      if (entry.id.empty()) entry.id = ascii::trim(text_of(child));
    } else if (words.is_core(child, "title")) {
      set_once(entry.title, non_blank(text_of(child)));
    } else if (words.is_core(child, "link")) {
      if (auto link = atom_link(child)) entry.links.push_back(std::move(*link));
    } else if (words.is_core(child, "published") || words.is_core(child, "issued")) {
      set_once(entry.published, parse_feed_date(text_of(child)));
    } else if (words.is_core(child, "created")) {
      set_once(created, parse_feed_date(text_of(child)));
    } else if (words.is_core(child, "updated") || words.is_core(child, "modified")) {
      set_once(entry.updated, parse_feed_date(text_of(child)));
    } else if (words.is_core(child, "summary")) {
      set_once(entry.summary, std::optional(body_of(doc, child)));
    } else if (words.is_core(child, "content")) {
      set_once(entry.content, std::optional(body_of(doc, child)));
    }
  }
  set_once(entry.published, created);
  entry.authors = atom_authors(node, words);
  return entry;
}

// Atom 1.0 and 0.3. Entries without authors take the feed's, as Atom says.
ParsedFeed read_atom(xmlDoc* doc, xmlNode* root) {
  const Vocabulary words(namespace_of(root));
  ParsedFeed feed;
  if (xmlNode* title = words.first_core_child(root, "title"))
    feed.title = non_blank(text_of(title));
  const std::vector<Person> feed_authors = atom_authors(root, words);
  for_each_entry(root, "entry", words, [&](xmlNode* node) {
    FeedEntry entry = read_atom_entry(doc, node, words);
    if (entry.authors.empty()) entry.authors = feed_authors;
    feed.entries.push_back(std::move(entry));
  });
  return feed;
}

}  // namespace

ParsedFeed parse_xml_feed(std::string_view xml) {
  init_libxml_once();
  xmlSetGenericErrorFunc(nullptr, ignore_generic_error);
  if (xml.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw FeedParseError("not a feed: the document is too large");
  }
  const Doc doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", kParseOptions));
  xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!root) throw FeedParseError("not a feed: the body is not XML");
  const std::string_view name = local_name(root);
  if (name == "rss" || (name == "RDF" && namespace_of(root) == kRdfNs)) {
    return read_rss(doc.get(), root);
  }
  if (name == "feed") return read_atom(doc.get(), root);
  throw FeedParseError(fmt::format("not a feed: the document element is <{}>", name));
}

}  // namespace zelvo::ingest
