#include "common/html/side_text.hpp"

#include "common/html/css_selector.hpp"
#include "common/text/text.hpp"

namespace zelvo::html {
namespace {

const Selector& side_elements() {
  static const Selector kSide{"pre, code, td, th, blockquote"};
  return kSide;
}

bool is_code(Element element) {
  const std::string_view name = element.local_name();
  return name == "pre" || name == "code";
}

// Whether an ancestor of `element` below `container` is a side element too
// (its text holds this one's).
bool inside_side_element(Element element, Element container) {
  for (auto parent = element.parent(); parent && *parent != container; parent = parent->parent()) {
    const std::string_view name = parent->local_name();
    if (name == "pre" || name == "code" || name == "td" || name == "th" ||
        name == "blockquote") {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string side_text(Element container) {
  std::string joined;
  for (const Element element : select_all(container, side_elements())) {
    if (inside_side_element(element, container)) continue;
    const std::string block =
        element.text(is_code(element) ? "" : "\n", TextFilter::skip_page_code);
    if (text::trim(block).empty()) continue;
    if (!joined.empty()) joined += "\n\n";
    joined += block;
  }
  return joined;
}

}  // namespace zelvo::html
