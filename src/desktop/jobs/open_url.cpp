/*
 * Turns typed text into a web address and hands it to an opener: url_to_open prepares it, open_url
 * checks that the result parses as http or https before it calls the opener, and both desktop
 * openers pass straight to the platform.
 */
#include "desktop/jobs/open_url.hpp"

#include <stdexcept>

#include "common/platform/shell_open.hpp"
#include "common/text/text.hpp"
#include "common/url/url.hpp"

namespace zelvo::desktop {

std::string url_to_open(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return {};
  std::string address;
  if (!trimmed.starts_with("http://") && !trimmed.starts_with("https://")) address = "https://";
  for (char c : trimmed) {
    if (c == ' ') {
      address += "%20";
    } else {
      address += c;
    }
  }
  return address;
}

void open_with_browser(const std::string& address) { platform::open_with_desktop(address); }

void open_folder_with_desktop(const std::string& folder) { platform::open_with_desktop(folder); }

void open_url(std::string_view text, const Opener& opener) {
  const std::string address = url_to_open(text);
  if (address.empty()) throw std::runtime_error("empty URL");
  const auto parsed = Url::parse(address);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) {
    throw std::runtime_error("not a web address: " + address);
  }
  opener(address);
}

}  // namespace zelvo::desktop
