// RSS 0.9x/2.0, RSS 1.0 (RDF) and Atom 1.0/0.3 documents, read in one pass
// from the stream of element events: entries are built as their elements
// close, so the parser holds at most one entry besides the finished ones.

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/text/ascii.hpp"
#include "common/text/base64.hpp"
#include "ingest/feeds/detail/element_text.hpp"
#include "ingest/feeds/detail/feed_formats.hpp"
#include "ingest/feeds/detail/xml_stream.hpp"
#include "ingest/feeds/feed_dates.hpp"
#include "ingest/feeds/feed_parser.hpp"

namespace zelvo::ingest {
namespace {

// Namespace URIs are compared byte for byte with the tag's resolved namespace, so a different
// spelling of one counts as another namespace.
constexpr std::string_view kAtomNs = "http://www.w3.org/2005/Atom";
constexpr std::string_view kRdfNs = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kDublinCoreNs = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kDcTermsNs = "http://purl.org/dc/terms/";
constexpr std::string_view kContentNs = "http://purl.org/rss/1.0/modules/content/";
constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";

// The cleaned text goes to the parser in pieces of this size.
constexpr std::size_t kPushBytes = 16 * 1024;

enum class Format : std::uint8_t { rss, rdf, atom };

// What an open element is to the reader.
enum class Role : std::uint8_t { other, root, channel, entry, author };

// The entry or feed value an element's text becomes.
enum class Field : std::uint8_t {
  none,
  id,
  title,
  rss_link,
  person,
  published,
  fallback_published,  // RSS dc:date and dcterms:issued, Atom 0.3 created
  updated,
  summary,
  content,
  // The content:encoded field fills the same content value as Atom content, but it is not begun as
  // a body, so its child elements are dropped and only their text is kept.
  content_text,
  feed_title,
  author_name,
};

// One frame per open element; the parent's role decides how each new child is dispatched.
struct Frame {
  Role role = Role::other;
  bool sets_base = false;  // the element carries an xml:base
};

std::optional<std::string> non_blank(std::string_view text) {
  text = ascii::trim(text);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// The first non-empty value wins: with two title elements, a blank first one does not block the
// second, but a second non-blank one is ignored.
template <class Value>
void set_once(std::optional<Value>& field, std::optional<Value> value) {
  if (!field && value) field = std::move(value);
}

void add_person(std::vector<Person>& people, std::string_view name) {
  if (auto text = non_blank(name)) people.push_back(Person{std::move(*text)});
}

// Atom 0.3's mode="base64" text: the decoded bytes as UTF-8, or the text as
// written when it is not Base64.
std::string decode_base64_text(const std::string& text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    // White space, such as line breaks in wrapped Base64, is removed before decoding.
    if (!ascii::is_blank(c)) compact += c;
  }
  const auto bytes = base64_decode(compact);
  // Text that fails to decode is kept exactly as written, white space included.
  if (!bytes) return text;
  return decode_feed_text(std::string(bytes->begin(), bytes->end()), "");
}

// Turns XML events into a ParsedFeed in one pass. The frame stack mirrors the open elements,
// `field_` tells whether text is being collected and `entry_` holds the one unfinished entry; the
// stream must be attached before any event arrives, since the handlers call back into it.
class FeedReader final : public XmlHandler {
 public:
  explicit FeedReader(const Url* feed_base) : feed_base_(feed_base) {}

  void attach(XmlStream& stream) { stream_ = &stream; }

  void start_element(const XmlStartTag& tag) override {
    if (frames_.empty()) {
      // Elements after the document element (left by a recovered end tag)
      // are passed over.
      if (document_started_) {
        // An empty frame keeps end_element balanced, so whatever comes after the document element
        // is read but ignored.
        frames_.push_back({});
      } else {
        start_document(tag);
      }
      return;
    }
    // A new entry closes an entry left open, as a browser closes an
    // unclosed list item at the next one.
    if (entry_ && is_entry(tag)) stream_->close_to(entry_depth_);
    // The element's own xml:base is pushed before dispatch, so a link carrying xml:base on itself
    // is resolved against it.
    Frame frame{.role = Role::other, .sets_base = push_base(tag)};
    // Inside a field, child elements become part of the field's text and are never dispatched as
    // feed elements.
    if (field_ != Field::none) {
      text_.open_child(tag);
    } else {
      dispatch(tag, frame);
    }
    frames_.push_back(frame);
  }

  void end_element() override {
    // Copied because the frame is popped below.
    const Frame frame = frames_.back();
    if (field_ != Field::none) {
      // `field_depth_` is the field element's own frame index, so this is true only when that
      // element itself closes, not one of its children.
      if (frames_.size() - 1 == field_depth_) {
        end_field();
      } else {
        text_.close_child();
      }
    } else if (frame.role == Role::entry) {
      end_entry();
    } else if (frame.role == Role::author) {
      end_author();
    }
    // Pops only the base this element pushed, keeping `bases_` in step with the frames.
    if (frame.sets_base) bases_.pop_back();
    frames_.pop_back();
  }

  void text(std::string_view text) override {
    // Text outside a field is dropped.
    if (field_ != Field::none) text_.add_text(text);
  }

  // Entries are named by their number only: their text comes from outside
  // and the line goes to the console.
  void stopped(std::string_view reason) override {
    // With 3 entries finished and the stream stopped between entries, the line reads "any entries
    // after entry 3: ..."; stopped inside the 4th, it reads "entry 4 and any after it: ...".
    const std::size_t number = feed_.entries.size() + 1;
    if (!entry_) {
      feed_.dropped.push_back(fmt::format("any entries after entry {}: {}", number - 1, reason));
      return;
    }
    // The open entry is marked so that end_entry discards it instead of storing a partial entry.
    entry_dropped_ = true;
    feed_.dropped.push_back(fmt::format("entry {} and any after it: {}", number, reason));
  }

  // The feed read, or FeedParseError when the document is no feed.
  ParsedFeed result(const XmlStream& stream) {
    // A root that is not a feed is reported before a body with no elements, since start_document
    // stopped the stream on it.
    if (!not_a_feed_.empty()) {
      throw FeedParseError(fmt::format("not a feed: the document element is <{}>", not_a_feed_));
    }
    if (!stream.saw_element()) throw FeedParseError("not a feed: the body is not XML");
    // Feed-level authors are applied only here, at the end, because an Atom feed's author may
    // follow its entries.
    for (std::size_t index : entries_without_authors_) {
      feed_.entries[index].authors = feed_authors_;
    }
    // A document cut short still gives its finished entries, and only the note is added.
    if (const auto& unclosed = stream.unclosed_at_end()) {
      feed_.incomplete = fmt::format("the document ends before its <{}> is closed", *unclosed);
    }
    // Moves the feed out, so result is called once per reader.
    return std::move(feed_);
  }

 private:
  void start_document(const XmlStartTag& tag) {
    document_started_ = true;
    const std::string_view name = tag.name().local;
    // "rss" and "feed" are accepted in any namespace and that namespace becomes the core one;
    // "RDF" must carry the RDF namespace.
    if (name == "rss") {
      format_ = Format::rss;
      core_ns_ = tag.namespace_uri();
    } else if (name == "RDF" && tag.namespace_uri() == kRdfNs) {
      format_ = Format::rdf;
      // RSS 1.0 and 0.90 put their elements in a namespace that is not the root's, so it is
      // learned from the first channel or item below.
      core_ns_known_ = false;
    } else if (name == "feed") {
      format_ = Format::atom;
      core_ns_ = tag.namespace_uri();
    } else {
      // Any other root stops the stream, and result then throws with this name.
      not_a_feed_ = std::string(name);
      stream_->stop();
      return;
    }
    frames_.push_back({.role = Role::root, .sets_base = push_base(tag)});
  }

  // Core elements are those in the feed's own namespace (or none);
  // extensions must carry their namespace.
  bool is_core(const XmlStartTag& tag, std::string_view name) const {
    // An element with no namespace always counts as core, whatever the feed's own namespace is.
    return tag.name().local == name &&
           (tag.namespace_uri().empty() || tag.namespace_uri() == core_ns_);
  }

  static bool is(const XmlStartTag& tag, std::string_view ns, std::string_view name) {
    return tag.name().local == name && tag.namespace_uri() == ns;
  }

  bool is_entry(const XmlStartTag& tag) const {
    return is_core(tag, format_ == Format::atom ? "entry" : "item");
  }

  // Falls back to the feed's own URL, which may be null.
  const Url* current_base() const { return bases_.empty() ? feed_base_ : &bases_.back(); }

  // Takes the element's xml:base, resolved against the base around it.
  bool push_base(const XmlStartTag& tag) {
    // Only an xml:base in the XML namespace counts; one that does not parse is ignored and pushes
    // nothing, so nothing is popped for it later.
    const auto value = tag.attribute("base", kXmlNs);
    if (!value) return false;
    auto base = Url::parse(*value, current_base());
    if (!base) return false;
    bases_.push_back(std::move(*base));
    return true;
  }

  void dispatch(const XmlStartTag& tag, Frame& frame) {
    // `frames_.back()` is still the parent here, because the new frame is pushed after dispatch.
    switch (frames_.back().role) {
      case Role::root:
        root_child(tag, frame);
        break;
      case Role::channel:
        channel_child(tag, frame);
        break;
      case Role::entry:
        if (format_ == Format::atom) {
          atom_entry_child(tag, frame);
        } else {
          rss_entry_child(tag);
        }
        break;
      case Role::author:
        // Only the first name element of an author is read.
        if (!author_name_ && is_core(tag, "name")) begin(Field::author_name, tag);
        break;
      // Children of unrecognised elements are ignored, so an item nested inside some other element
      // is never read as an entry.
      case Role::other:
        break;
    }
  }

  // RSS 0.9x/2.0 (<rss><channel>...<item>), RSS 1.0 and 0.90 (<rdf:RDF>
  // with <channel> and <item> side by side), Atom (<feed>...<entry>).
  void root_child(const XmlStartTag& tag, Frame& frame) {
    // Set once, from whichever of channel or item comes first under the RDF root.
    if (!core_ns_known_ && (tag.name().local == "channel" || tag.name().local == "item")) {
      core_ns_ = tag.namespace_uri();
      core_ns_known_ = true;
    }
    // Entries directly under the root are accepted in every format, covering RDF's items standing
    // beside the channel.
    if (is_entry(tag)) {
      begin_entry(tag, frame);
    } else if (format_ == Format::atom) {
      // Only the first feed title is kept, even when it is blank.
      if (!feed_title_seen_ && is_core(tag, "title")) {
        feed_title_seen_ = true;
        begin(Field::feed_title, tag);
      } else if (is_core(tag, "author")) {
        begin_author(frame, false);
      }
    } else if (!channel_seen_ && is_core(tag, "channel")) {
      channel_seen_ = true;
      frame.role = Role::channel;
    }
  }

  void channel_child(const XmlStartTag& tag, Frame& frame) {
    if (is_entry(tag)) {
      begin_entry(tag, frame);
    } else if (!feed_title_seen_ && is_core(tag, "title")) {
      feed_title_seen_ = true;
      begin(Field::feed_title, tag);
    }
  }

  void rss_entry_child(const XmlStartTag& tag) {
    if (is_core(tag, "guid")) {
      begin(Field::id, tag);
    } else if (is_core(tag, "title")) {
      begin(Field::title, tag);
    } else if (is_core(tag, "link")) {
      begin(Field::rss_link, tag);
    } else if (is(tag, kAtomNs, "link")) {
      add_atom_link(tag);
    } else if (is_core(tag, "author") || is(tag, kDublinCoreNs, "creator")) {
      // Each author or dc:creator element adds one person, so several of them add up.
      begin(Field::person, tag);
    } else if (is_core(tag, "pubDate")) {
      begin(Field::published, tag);
    } else if (is(tag, kDublinCoreNs, "date") || is(tag, kDcTermsNs, "issued")) {
      begin(Field::fallback_published, tag);
    } else if (is(tag, kAtomNs, "updated") || is(tag, kDcTermsNs, "modified")) {
      begin(Field::updated, tag);
    } else if (is_core(tag, "description")) {
      begin(Field::summary, tag);
    } else if (is(tag, kContentNs, "encoded")) {
      begin(Field::content_text, tag);
    }
  }

  void atom_entry_child(const XmlStartTag& tag, Frame& frame) {
    if (is_core(tag, "id")) {
      begin(Field::id, tag);
    } else if (is_core(tag, "title")) {
      begin(Field::title, tag);
    } else if (is_core(tag, "link")) {
      add_atom_link(tag);
    } else if (is_core(tag, "published") || is_core(tag, "issued")) {
      begin(Field::published, tag);
    } else if (is_core(tag, "created")) {
      begin(Field::fallback_published, tag);
    } else if (is_core(tag, "updated") || is_core(tag, "modified")) {
      begin(Field::updated, tag);
    } else if (is_core(tag, "summary")) {
      begin(Field::summary, tag);
    } else if (is_core(tag, "content")) {
      begin(Field::content, tag);
    } else if (is_core(tag, "author")) {
      begin_author(frame, true);
    }
  }

  void begin(Field field, const XmlStartTag& tag) {
    field_ = field;
    // The field's frame is pushed right after this call, at this index, which end_element checks
    // against.
    field_depth_ = frames_.size();
    // Base64 decoding applies only in Atom, and only when mode is "base64".
    field_base64_ = format_ == Format::atom && tag.attribute("mode") == "base64";
    const bool body = field == Field::summary || field == Field::content;
    // Only summary and content keep their child markup; every other field keeps just its text.
    text_.begin(body, tag.attribute("type") == "xhtml");
  }

  void begin_entry(const XmlStartTag& tag, Frame& frame) {
    frame.role = Role::entry;
    entry_.emplace();
    // The entry's frame index, used by start_element to close an unfinished entry.
    entry_depth_ = frames_.size();
    entry_dropped_ = false;
    fallback_published_.reset();
    about_.reset();
    // RDF's rdf:about is kept as a fallback id for entries without a guid.
    if (const auto about = tag.attribute("about", kRdfNs)) about_ = std::string(*about);
  }

  void begin_author(Frame& frame, bool of_entry) {
    frame.role = Role::author;
    author_of_entry_ = of_entry;
    // Cleared for each author element, so a name from an earlier author cannot carry over.
    author_name_.reset();
  }

  void add_atom_link(const XmlStartTag& tag) {
    const auto href = tag.attribute("href");
    // A link without an href, or with a blank one, is skipped; rel is kept as written, or left
    // absent.
    if (!href || ascii::trim(*href).empty()) return;
    std::optional<std::string> rel;
    if (const auto value = tag.attribute("rel")) rel = std::string(*value);
    entry_->links.push_back({resolve_href(ascii::trim(*href), current_base()), std::move(rel)});
  }

  void end_field() {
    // The field is cleared before its value is stored, so text that follows goes nowhere.
    const Field field = std::exchange(field_, Field::none);
    std::string value = text_.take();
    if (field_base64_) value = decode_base64_text(value);
    switch (field) {
      case Field::id:
        // The first id element wins; a later one is used only while the id is still empty.
        if (entry_->id.empty()) entry_->id = std::string(ascii::trim(value));
        break;
      case Field::title:
        set_once(entry_->title, non_blank(value));
        break;
      case Field::rss_link:
        if (auto href = non_blank(value)) {
          entry_->links.push_back({resolve_href(*href, current_base()), std::nullopt});
        }
        break;
      case Field::person:
        add_person(entry_->authors, value);
        break;
      case Field::published:
        set_once(entry_->published, parse_feed_date(value));
        break;
      case Field::fallback_published:
        set_once(fallback_published_, parse_feed_date(value));
        break;
      case Field::updated:
        set_once(entry_->updated, parse_feed_date(value));
        break;
      case Field::summary:
        set_once(entry_->summary, std::optional(std::move(value)));
        break;
      case Field::content:
      case Field::content_text:
        set_once(entry_->content, std::optional(std::move(value)));
        break;
      case Field::feed_title:
        // Assigned rather than set once, since root_child and channel_child begin this field only
        // once.
        feed_.title = non_blank(value);
        break;
      case Field::author_name:
        // Kept untrimmed here; add_person trims it and drops it when blank.
        author_name_ = std::move(value);
        break;
      case Field::none:
        break;
    }
  }

  void end_author() {
    // An author element without a name adds nobody.
    if (!author_name_) return;
    if (author_of_entry_) {
      // An entry author with no entry open is dropped.
      if (entry_) add_person(entry_->authors, *author_name_);
    } else {
      add_person(feed_authors_, *author_name_);
    }
  }

  void end_entry() {
    // The entry is moved out first, so `entry_` is cleared even when the entry is then discarded.
    FeedEntry entry = std::move(*entry_);
    entry_.reset();
    // An entry the document ended inside of (a body cut short) has lost its
    // end, its link perhaps among it: it is not read.
    if (entry_dropped_ || stream_->unclosed_at_end()) return;
    // The fallback date fills published only when the entry has no published date of its own.
    set_once(entry.published, fallback_published_);
    if (entry.id.empty() && about_) entry.id = std::string(ascii::trim(*about_));
    // Without authors of its own an Atom entry takes the feed's, wherever
    // in the document those stand.
    if (format_ == Format::atom && entry.authors.empty()) {
      // Records the entry's index, which is its position once pushed below, for result to fill in.
      entries_without_authors_.push_back(feed_.entries.size());
    }
    feed_.entries.push_back(std::move(entry));
  }

  const Url* feed_base_;
  XmlStream* stream_ = nullptr;
  ParsedFeed feed_;
  std::string not_a_feed_;  // the document element of a document that is no feed
  bool document_started_ = false;

  Format format_ = Format::rss;
  std::string core_ns_;
  // True by default; only an RDF root sets it false until a channel or item is seen.
  bool core_ns_known_ = true;
  bool channel_seen_ = false;
  bool feed_title_seen_ = false;

  std::vector<Frame> frames_;
  std::vector<Url> bases_;  // the xml:base values in force, innermost last

  std::optional<FeedEntry> entry_;
  std::size_t entry_depth_ = 0;
  bool entry_dropped_ = false;
  std::optional<UtcTime> fallback_published_;
  std::optional<std::string> about_;

  bool author_of_entry_ = false;
  std::optional<std::string> author_name_;
  std::vector<Person> feed_authors_;
  std::vector<std::size_t> entries_without_authors_;

  Field field_ = Field::none;
  std::size_t field_depth_ = 0;
  bool field_base64_ = false;
  ElementText text_;
};

}  // namespace

ParsedFeed parse_xml_feed(FeedCharacters characters, const Url* base) {
  FeedReader reader(base);
  XmlStream stream(reader);
  // Attached before any text is pushed, because the handlers call stop and close_to on the stream.
  reader.attach(stream);
  clean_feed_xml(
      characters, [&](std::string_view piece) { return stream.push(piece); }, kPushBytes);
  // finish is called before result, since result reads the stream's end state, such as an element
  // left unclosed.
  stream.finish();
  return reader.result(stream);
}

}  // namespace zelvo::ingest
