#pragma once
// libxml2's push parser (SAX2) as a stream of balanced element events. The
// document arrives in pieces and is never held whole; what stays in memory
// is the stack of open elements.
//
// Recovery follows what a browser does with stray end tags rather than what
// libxml2 does: libxml2 answers an end tag that does not match the innermost
// element by closing the innermost element anyway, so "<title>Use <b>bold
// </title><link>" leaves the title open and swallows the link. Here an end
// tag closes the nearest open element of its name together with everything
// opened inside it, and an end tag whose element is not open is ignored.
//
// Limits: at most kMaxXmlDepth elements open at once (the parser's own stack
// grows with every element left open, so a flood of unclosed tags would
// otherwise take memory many times the feed's size), and libxml2's own
// limits (a tag, comment or attribute value over 10 MB). Reaching one stops
// the parse; the handler is told why.

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct _xmlParserCtxt;

namespace zelvo::ingest {

inline constexpr std::size_t kMaxXmlDepth = 100'000;

struct XmlName {
  std::string_view prefix;  // empty when none
  std::string_view local;
};

struct XmlAttribute {
  XmlName name;
  std::string_view namespace_uri;
  std::string_view value;  // references already replaced
};

struct XmlNamespaceDeclaration {
  std::string_view prefix;  // empty for the default namespace
  std::string_view uri;
};

// One start tag as the parser reports it; the views last for the call.
class XmlStartTag {
 public:
  XmlStartTag(const unsigned char* local, const unsigned char* prefix, const unsigned char* uri,
              int namespace_count, const unsigned char** namespaces, int attribute_count,
              const unsigned char** attributes);

  const XmlName& name() const { return name_; }
  std::string_view namespace_uri() const { return namespace_uri_; }

  std::size_t attribute_count() const { return attribute_count_; }
  XmlAttribute attribute(std::size_t index) const;
  // The value of the first attribute with local name `local` in namespace
  // `namespace_uri` (the empty text: no namespace, as unprefixed attributes
  // are).
  std::optional<std::string_view> attribute(std::string_view local,
                                            std::string_view namespace_uri = {}) const;

  std::size_t namespace_count() const { return namespace_count_; }
  XmlNamespaceDeclaration declared_namespace(std::size_t index) const;

 private:
  XmlName name_;
  std::string_view namespace_uri_;
  std::size_t namespace_count_;
  const unsigned char** namespaces_;
  std::size_t attribute_count_;
  const unsigned char** attributes_;
};

// What the stream reports. Every start_element is matched by one
// end_element, innermost first.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void start_element(const XmlStartTag& tag) = 0;
  virtual void end_element() = 0;
  // Character data of the innermost open element, references replaced,
  // CDATA sections included, in pieces.
  virtual void text(std::string_view text) = 0;
  // The parse stopped at a limit while elements were still open; the
  // end_element calls that follow close them.
  virtual void stopped(std::string_view reason) = 0;
};

class XmlStream {
 public:
  explicit XmlStream(XmlHandler& handler);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // Parses the next piece of the document; false once the parse has ended.
  // An exception thrown by the handler stops the parse and comes out here.
  bool push(std::string_view piece);
  // Ends the document and closes every element still open.
  void finish();
  // Ends the parse at once (the handler gets no more events but the
  // closing ones of finish()).
  void stop();

  // How many elements are open.
  std::size_t depth() const { return open_.size(); }
  // Closes the innermost elements until `depth` are open (a handler's own
  // recovery, called from start_element before the new element opens).
  void close_to(std::size_t depth);
  // Whether any element was opened at all.
  bool saw_element() const { return saw_element_; }
  // The outermost element still open when the document ended, its end tag
  // missing (a truncated body), or nothing. Not set when the parse was
  // stopped before the end. Set before finish() closes the open elements, so
  // a handler tells those closings from end tags the document wrote.
  const std::optional<std::string>& unclosed_at_end() const { return unclosed_at_end_; }

  // The parser's callbacks.
  void on_start(const XmlStartTag& tag, const unsigned char* interned_local);
  void on_end(const unsigned char* interned_local);
  void on_text(std::string_view text);
  void on_error(int code, int level, const char* message, const char* written_end_tag);

 private:
  void close_one();
  void check_halted();
  void rethrow_failure();
  template <class Call>
  void guarded(Call&& call);
  const unsigned char* intern(std::string_view local) const;

  XmlHandler& handler_;
  _xmlParserCtxt* parser_ = nullptr;
  std::vector<const unsigned char*> open_;  // interned local names, outermost first
  std::unordered_map<const unsigned char*, std::size_t> open_count_;
  std::optional<std::string> mismatched_end_;  // the end tag the parser is about to misread
  std::string last_error_;
  std::exception_ptr failure_;  // thrown by the handler inside a parser callback
  std::optional<std::string> unclosed_at_end_;
  bool saw_element_ = false;
  bool ended_ = false;
};

}  // namespace zelvo::ingest
