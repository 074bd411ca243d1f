/*
 * Turns libxml2's SAX2 push parser into the balanced element events of XmlHandler. The free
 * callbacks recover the XmlStream from the parser's user data and forward to on_start, on_end,
 * on_text and on_error. XmlStream keeps its own stack of open element names, plus a count per
 * name, so that an end tag closes the nearest open element of its name. An exception from the
 * handler is caught inside the callback and the parser is stopped; push or finish throws it again
 * once libxml2 has returned. A mismatched end tag reported through the error callback is
 * remembered and used by the on_end that follows it.
 */
#include "ingest/feeds/detail/xml_stream.hpp"

#include <fmt/format.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

#include "common/text/ascii.hpp"

namespace zelvo::ingest {
namespace {

// Recovery keeps what can be read; no network, no DTD loading, no entity
// substitution, and the default size limits (never XML_PARSE_HUGE). The
// text arrives as UTF-8 whatever it declares.
constexpr int kParseOptions = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR |
                              XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;

// Absent prefixes and namespace URIs arrive as null and become empty views.
std::string_view view(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// The context is the `this` that the constructor passes to xmlCreatePushParserCtxt.
XmlStream& stream_of(void* context) { return *static_cast<XmlStream*>(context); }

void on_start_element(void* context, const xmlChar* local, const xmlChar* prefix,
                      const xmlChar* uri, int namespace_count, const xmlChar** namespaces,
                      int attribute_count, int /*defaulted*/, const xmlChar** attributes) {
  // libxml2 hands element names out of its parser dictionary, so equal names share one pointer;
  // the stack and the counts compare these pointers rather than text.
  const XmlStartTag tag(local, prefix, uri, namespace_count, namespaces, attribute_count,
                        attributes);
  stream_of(context).on_start(tag, local);
}

void on_end_element(void* context, const xmlChar* local, const xmlChar*, const xmlChar*) {
  stream_of(context).on_end(local);
}

void on_characters(void* context, const xmlChar* text, int length) {
  stream_of(context).on_text(
      std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
}

void on_structured_error(void* context, xmlError* error) {
  if (context == nullptr || error == nullptr) return;
  stream_of(context).on_error(error->code, error->level, error->message, error->str2);
}

void ignore_generic_error(void*, const char*, ...) {}

// Zeroing the struct leaves every callback not set below as null, so libxml2 ignores those events;
// the SAX2 magic makes it call the namespace-aware Ns callbacks.
xmlSAXHandler make_handler() {
  xmlSAXHandler handler;
  std::memset(&handler, 0, sizeof handler);
  handler.initialized = XML_SAX2_MAGIC;
  handler.startElementNs = on_start_element;
  handler.endElementNs = on_end_element;
  handler.characters = on_characters;
  // Whitespace and CDATA go the same way as characters, so the handler's text includes both.
  handler.ignorableWhitespace = on_characters;
  handler.cdataBlock = on_characters;
  handler.serror = on_structured_error;
  return handler;
}

// call_once runs xmlInitParser a single time per process, even when streams are built on several
// threads.
void init_libxml_once() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// The reason given for a stop at one of libxml2's own limits.
std::string limit_reason(std::string_view message) {
  message = ascii::trim(message);
  if (message.find("Huge input lookup") != std::string_view::npos) {
    return "a tag, comment or attribute value over the parser's 10 MB limit";
  }
  if (message.empty()) return "a parser limit";
  return fmt::format("a parser limit ({})", message);
}

}  // namespace

// Negative counts are clamped to zero, so the index loops below do not run.
XmlStartTag::XmlStartTag(const unsigned char* local, const unsigned char* prefix,
                         const unsigned char* uri, int namespace_count,
                         const unsigned char** namespaces, int attribute_count,
                         const unsigned char** attributes)
    : name_{view(prefix), view(local)},
      namespace_uri_(view(uri)),
      namespace_count_(namespace_count > 0 ? static_cast<std::size_t>(namespace_count) : 0),
      namespaces_(namespaces),
      attribute_count_(attribute_count > 0 ? static_cast<std::size_t>(attribute_count) : 0),
      attributes_(attributes) {}

XmlAttribute XmlStartTag::attribute(std::size_t index) const {
  // libxml2 lays out five pointers per attribute. Attribute 2 starts at entry 10. The value is not
  // NUL-terminated, so its length is end minus begin.
  const xmlChar** fields = attributes_ + index * 5;  // local, prefix, URI, value, value end
  const auto* begin = reinterpret_cast<const char*>(fields[3]);
  const auto* end = reinterpret_cast<const char*>(fields[4]);
  // XmlName is {prefix, local}, hence fields[1] before fields[0].
  return {{view(fields[1]), view(fields[0])},
          view(fields[2]),
          std::string_view(begin, static_cast<std::size_t>(end - begin))};
}

// A linear scan that returns the first match; a null attribute URI views as empty, so the default
// argument matches unprefixed attributes.
std::optional<std::string_view> XmlStartTag::attribute(std::string_view local,
                                                       std::string_view namespace_uri) const {
  for (std::size_t i = 0; i < attribute_count_; ++i) {
    const XmlAttribute found = attribute(i);
    if (found.name.local == local && found.namespace_uri == namespace_uri) return found.value;
  }
  return std::nullopt;
}

XmlNamespaceDeclaration XmlStartTag::declared_namespace(std::size_t index) const {
  // Declarations come in pairs (prefix, URI); a null prefix, the default namespace, becomes empty.
  return {view(namespaces_[index * 2]), view(namespaces_[index * 2 + 1])};
}

XmlStream::XmlStream(XmlHandler& handler) : handler_(handler) {
  init_libxml_once();
  // Messages that bypass the structured error callback go to a no-op and are not printed.
  xmlSetGenericErrorFunc(nullptr, ignore_generic_error);
  xmlSAXHandler sax = make_handler();
  // There are no initial bytes and no file name; the stream itself is the user data that every
  // callback receives.
  parser_ = xmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr);
  if (parser_ == nullptr) throw std::bad_alloc();
  xmlCtxtUseOptions(parser_, kParseOptions);
}

XmlStream::~XmlStream() {
  // An entity declaration makes libxml2 keep its entities in a document of
  // its own (even with our SAX handler), which freeing the context leaves.
  if (parser_->myDoc != nullptr) xmlFreeDoc(parser_->myDoc);
  xmlFreeParserCtxt(parser_);
}

// xmlParseChunk takes an int length, so a piece over INT_MAX bytes is fed in slices: a 3 GB piece
// goes in as 2147483647 bytes and then the rest. After each slice, a stored handler exception is
// thrown and a stop the parser made on its own is detected.
bool XmlStream::push(std::string_view piece) {
  if (ended_) return false;
  while (!piece.empty() && !ended_) {
    const std::size_t size = std::min<std::size_t>(piece.size(), std::numeric_limits<int>::max());
    xmlParseChunk(parser_, piece.data(), static_cast<int>(size), 0);
    rethrow_failure();
    piece.remove_prefix(size);
    check_halted();
  }
  return !ended_;
}

// The terminate flag makes libxml2 finish the document. The outermost open name is recorded before
// close_to(0) emits the closing events. close_to also runs after an earlier stop, so the handler
// always gets its matching end_element calls.
void XmlStream::finish() {
  if (!ended_) {
    xmlParseChunk(parser_, nullptr, 0, 1);
    rethrow_failure();
    ended_ = true;
    if (!open_.empty()) {
      // Interned dictionary names are NUL-terminated, so the pointer can be read as a C string.
      unclosed_at_end_ = std::string(reinterpret_cast<const char*>(open_.front()));
    }
  }
  close_to(0);
}

void XmlStream::rethrow_failure() {
  // exchange clears the pointer, so each failure is thrown only once.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

// Exceptions must not unwind through libxml2's C frames: one thrown by the
// handler stops the parser and is thrown again once the parser returns.
template <class Call>
void XmlStream::guarded(Call&& call) {
  try {
    call();
  } catch (...) {
    failure_ = std::current_exception();
    stop();
  }
}

// Setting ended_ first keeps check_halted from reporting this stop as a limit.
void XmlStream::stop() {
  if (ended_) return;
  ended_ = true;
  xmlStopParser(parser_);
}

void XmlStream::close_to(std::size_t depth) {
  while (open_.size() > depth) close_one();
}

// The count is erased at zero so that `open_count_.count(name) == 0` means "not open" in on_end.
// The caller must ensure that open_ is not empty.
void XmlStream::close_one() {
  const unsigned char* local = open_.back();
  open_.pop_back();
  if (--open_count_[local] == 0) open_count_.erase(local);
  handler_.end_element();
}

// The parser reached its end state while ended_ was still false. It stopped itself: at the depth
// limit in on_start or at a fatal error. The handler hears why only if elements are still open.
void XmlStream::check_halted() {
  if (ended_ || parser_->instate != XML_PARSER_EOF) return;
  ended_ = true;
  if (!open_.empty()) handler_.stopped(last_error_);
}

const unsigned char* XmlStream::intern(std::string_view local) const {
  // xmlDictExists takes an int length; a longer name cannot have been interned and so cannot be
  // open.
  if (local.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return nullptr;
  // This returns the dictionary's pointer for the name, or null when the parser never saw it; such
  // a name cannot be on the stack.
  return xmlDictExists(parser_->dict, reinterpret_cast<const xmlChar*>(local.data()),
                       static_cast<int>(local.size()));
}

void XmlStream::on_start(const XmlStartTag& tag, const unsigned char* interned_local) {
  // Any event between the error and the end callback means the stored name no longer belongs to
  // it.
  mismatched_end_.reset();
  if (ended_) return;
  // nameNr is the parser's own element stack, which keeps growing for tags left open. The parser
  // is stopped directly rather than through stop(), so ended_ stays false and check_halted reports
  // last_error_ to the handler. The element at the limit is never reported.
  if (static_cast<std::size_t>(parser_->nameNr) >= kMaxXmlDepth) {
    last_error_ = fmt::format("nesting deeper than {} elements", kMaxXmlDepth);
    xmlStopParser(parser_);
    return;
  }
  saw_element_ = true;
  guarded([&] {
    handler_.start_element(tag);
    // The handler may have called stop() from start_element; the element is then not pushed, and
    // no end_element is owed for it.
    if (ended_) return;
    open_.push_back(interned_local);
    ++open_count_[interned_local];
  });
}

void XmlStream::on_end(const unsigned char* interned_local) {
  const unsigned char* written = interned_local;
  // libxml2 is about to close the innermost element. The stream uses the name actually written
  // instead: for "<title>Use <b>bold</title>", written becomes title, and both b and title close.
  if (mismatched_end_) {
    written = intern(*mismatched_end_);
    mismatched_end_.reset();
  }
  if (ended_ || written == nullptr || open_count_.count(written) == 0) return;
  guarded([&] {
    while (open_.back() != written) close_one();
    close_one();
  });
}

void XmlStream::on_text(std::string_view text) {
  mismatched_end_.reset();
  if (!ended_ && !open_.empty()) guarded([&] { handler_.text(text); });
}

void XmlStream::on_error(int code, int level, const char* message, const char* written_end_tag) {
  if (code == XML_ERR_TAG_NAME_MISMATCH && written_end_tag != nullptr) {
    std::string_view name(written_end_tag);
    // The stack holds local names, so "atom:link" is reduced to "link".
    if (const auto colon = name.find(':'); colon != std::string_view::npos) {
      name.remove_prefix(colon + 1);
    }
    mismatched_end_ = std::string(name);
  } else if (level == XML_ERR_FATAL && message != nullptr) {
    // Only fatal errors are kept; they are the ones that stop the parse at a limit.
    last_error_ = limit_reason(message);
  }
}

}  // namespace zelvo::ingest
