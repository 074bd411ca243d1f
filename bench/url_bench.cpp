// URLs parsed per second over links of the shapes found in articles and feeds:
// article permalinks with tracking queries, download links on IP hosts,
// internationalised hosts, and relative links resolved against the page.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/url/url.hpp"

namespace {

constexpr int kUrlCount = 4000;

const char* const kSites[] = {"example",          "threat-lab",  "securitynews",
                              "vendor-research",  "cert-agency", "blog.malware-tracker",
                              "www.infosec-daily"};
const char* const kWords[] = {"ransomware", "campaign", "targets",  "new",  "loader",
                              "phishing",   "exploit",  "cve",      "apt",  "analysis",
                              "botnet",     "update",   "critical", "patch"};

struct Corpus {
  std::vector<std::string> absolute;
  std::vector<std::string> relative;
  int ipv4_hosts = 0;
};

std::string slug(std::mt19937& random) {
  std::string text;
  const int words = 3 + int(random() % 6);
  for (int i = 0; i < words; ++i) {
    if (i > 0) text += '-';
    text += kWords[random() % std::size(kWords)];
  }
  return text;
}

std::string site(std::mt19937& random) { return kSites[random() % std::size(kSites)]; }

Corpus make_corpus() {
  std::mt19937 random(42);
  Corpus corpus;
  for (int i = 0; i < kUrlCount; ++i) {
    std::string url;
    switch (i % 8) {
      case 0:
      case 1:
        url = "https://www." + site(random) + ".com/" + std::to_string(2015 + i % 10) + "/" +
              std::to_string(1 + i % 12) + "/" + slug(random) + "/";
        break;
      case 2:
        url = "https://" + site(random) + ".org/blog/" + slug(random) +
              "?utm_source=rss&utm_medium=feed&utm_campaign=" + slug(random) + "#comments";
        break;
      case 3:
        url = "http://" + std::to_string(1 + random() % 223) + "." +
              std::to_string(random() % 256) + "." + std::to_string(random() % 256) + "." +
              std::to_string(random() % 256) + "/bins/" + slug(random) + ".x86";
        ++corpus.ipv4_hosts;
        break;
      case 4:
        url = "https://research." + site(random) + ".co.uk/reports/" + slug(random) + "-" +
              std::to_string(i) + ".html?page=" + std::to_string(i % 7);
        break;
      case 5:
        url = "https://user:token@downloads." + site(random) + ".net:8443/files/%E2%9C%93/" +
              slug(random) + ".zip";
        break;
      case 6:
        url =
            "https://b\xC3\xBC"
            "cher-" +
            std::to_string(i) + ".example.de/artikel/" + slug(random);
        break;
      default:
        url = "http://" + site(random) + ".io/a/./b/../" + slug(random) +
              "/Index.PHP?id=" + std::to_string(i) + "&lang=en";
        break;
    }
    corpus.absolute.push_back(std::move(url));
    corpus.relative.push_back(i % 2 == 0 ? "../" + slug(random) + "/" : "/tag/" + slug(random));
  }
  return corpus;
}

const Corpus& corpus() {
  static const Corpus value = make_corpus();
  return value;
}

void fail(const char* what, const std::string& input) {
  std::fprintf(stderr, "url_bench: %s: %s\n", what, input.c_str());
  std::abort();
}

void BM_ParseAbsoluteUrls(benchmark::State& state) {
  const Corpus& urls = corpus();
  for (auto _ : state) {
    int ipv4_hosts = 0;
    for (const std::string& text : urls.absolute) {
      const auto url = zelvo::Url::parse(text);
      if (!url || !url->host() || url->pathname().empty()) fail("did not parse", text);
      if (url->host_kind() == zelvo::HostKind::IPv4) ++ipv4_hosts;
      benchmark::DoNotOptimize(url->href().data());
    }
    if (ipv4_hosts != urls.ipv4_hosts) fail("wrong IPv4 host count", std::to_string(ipv4_hosts));
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(urls.absolute.size()));
}
BENCHMARK(BM_ParseAbsoluteUrls);

void BM_ResolveRelativeLinks(benchmark::State& state) {
  const Corpus& urls = corpus();
  const auto base = zelvo::Url::parse("https://www.example.com/2024/05/some-article/?ref=feed");
  if (!base) fail("base did not parse", "");
  for (auto _ : state) {
    for (const std::string& text : urls.relative) {
      const auto url = zelvo::Url::parse(text, &*base);
      if (!url || url->host() != "www.example.com") fail("did not resolve", text);
      benchmark::DoNotOptimize(url->href().data());
    }
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(urls.relative.size()));
}
BENCHMARK(BM_ResolveRelativeLinks);

}  // namespace
