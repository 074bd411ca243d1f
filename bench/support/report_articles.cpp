/*
 * Builds synthetic threat-report text from one std::mt19937 passed by reference. report_article
 * mixes random sentences of kWords with an indicator from report_indicator every third sentence, a
 * furniture entry every fourth and a paragraph break every seventh. Every value is drawn from that
 * generator in a fixed order, so one seed gives one text, and moving any draw changes everything
 * after it.
 */
#include "support/report_articles.hpp"

#include <iterator>

namespace zelvo::bench {
namespace {

const char* const kWords[] = {
    "the",      "attackers", "used",      "a",        "new",      "loader",  "to",
    "deliver",  "payloads",  "from",      "servers",  "hosted",   "in",      "several",
    "regions",  "and",       "the",       "campaign", "targets",  "finance", "sector",
    "analysts", "observed",  "beaconing", "over",     "HTTPS",    "with",    "encrypted",
    "traffic",  "while",     "operators", "rotated",  "domains",  "every",   "week",
    "version",  "2.1",       "of",        "malware",  "dropped",  "decoy",   "documents",
    "café",     "naïve",     "über",      "facade",   "deadbeef", "added",   "bad",
};

// Text that is not an indicator: the site's own asset links, well-known services, and private or
// loopback addresses. They are never added to the indicator count.
const char* const kFurniture[] = {
    "https://www.securitynews.example/wp-content/themes/news/style.css",
    "https://cdn.securitynews.example/assets/js/app.js",
    "https://schema.org/NewsArticle",
    "https://www.googletagmanager.com/ns.html?id=GTM-ABC123",
    "https://www.securitynews.example/",
    "https://fonts.securitynews.example/fonts/inter.woff2",
    "https://learn.microsoft.com/en-us/windows/security/",
    "192.168.10.24",
    "10.0.0.5",
    "127.0.0.1",
};

std::string hex(std::mt19937& random, int digits) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < digits; ++i) out += kHex[random() % 16];
  return out;
}

std::string public_address(std::mt19937& random) {
  // First octets outside every filtered range.
  static const int kFirst[] = {23, 45, 62, 91, 104, 141, 185, 193};
  // The last octet is 1 + random % 254, which keeps it within 1 to 254.
  return std::to_string(kFirst[random() % 8]) + "." + std::to_string(random() % 256) + "." +
         std::to_string(random() % 256) + "." + std::to_string(1 + random() % 254);
}

std::string defang(std::string text) {
  std::string out;
  for (char c : text) out += c == '.' ? std::string("[.]") : std::string(1, c);
  return out;
}

std::string sentence(std::mt19937& random) {
  std::string out;
  const int words = 8 + int(random() % 14);
  for (int i = 0; i < words; ++i) {
    if (i > 0) out += ' ';
    out += kWords[random() % std::size(kWords)];
  }
  return out + ". ";
}

}  // namespace

std::string report_indicator(std::mt19937& random) {
  std::string text;
  // Seven forms with equal odds: a defanged address, an address in parentheses, hex digests of 32,
  // 40 or 64 digits, a defanged hxxps link ending in a period, or a plain link followed by "),".
  // The trailing punctuation is what prose leaves next to a link.
  switch (random() % 7) {
    case 0:
      return defang(public_address(random));
    case 1:
      return text.append("(").append(public_address(random)).append(")");
    case 2:
      return hex(random, 32);
    case 3:
      return hex(random, 40);
    case 4:
      return hex(random, 64);
    case 5:
      return text.append("hxxps://c2-")
          .append(hex(random, 6))
          .append("[.]example/gate.php?id=")
          .append(hex(random, 8))
          .append(".");
    default:
      return text.append("http://update-")
          .append(hex(random, 4))
          .append(".example/download/setup.exe),");
  }
}

std::string report_article(std::mt19937& random, std::size_t bytes, std::size_t& indicators) {
  std::string text;
  // The loop stops once the text reaches `bytes`, so it can run over by one sentence and its
  // extras. Sentence 0 meets all three tests and gets an indicator, furniture and a break.
  // `indicators` is added to, never reset.
  for (int s = 0; text.size() < bytes; ++s) {
    text += sentence(random);
    if (s % 3 == 0) {
      text += report_indicator(random) + " ";
      ++indicators;
    }
    if (s % 4 == 0) text += std::string(kFurniture[random() % std::size(kFurniture)]) + " ";
    if (s % 7 == 0) text += "\n\n";
  }
  return text + "\n\n";
}

}  // namespace zelvo::bench
