// The rows of the indicator shapes table (indicator_shapes.hpp).
#include "indicator_shapes.hpp"

#include <string_view>

namespace zelvo::test {
namespace {

constexpr std::string_view kMd5 = "44d88612fea8a8f36de82e1278abb02f";
constexpr std::string_view kMd5b = "5d41402abc4b2a76b9719d911017c592";
constexpr std::string_view kSha1 = "3395856ce81f2b7382dee72602f798b642f14140";
constexpr std::string_view kSha256 =
    "275a021bbfb6489e54d471899f7db9d1663fc695ec2fe2a2c4538aabf651fd0f";
constexpr std::string_view kSha256b =
    "ed01ebfbc9eb5bbea545af4d01bf5f1071661840480439c6e5babe8e080e41aa";

std::string html_escaped(std::string_view text, bool breaks_as_br = false) {
  std::string out;
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '\n' && breaks_as_br) {
      out += "<br>";
    } else {
      out += c;
    }
  }
  return out;
}

// A sentence of the article that ends with `text`.
std::string sentence(std::string_view text) {
  return "<p>Observed in this intrusion set: " + html_escaped(text) + "</p>";
}
std::string pre(std::string_view code) { return "<pre>" + html_escaped(code) + "</pre>"; }
std::string pre_code_br(std::string_view code) {
  return "<pre><code>" + html_escaped(code, true) + "</code></pre>";
}
std::string paragraph_br(std::string_view code) {
  return "<p>" + html_escaped(code, true) + "</p>";
}
// A code highlighter's table: line numbers in one cell, the code in the next.
std::string gutter_table(std::string_view code) {
  std::string numbers;
  int line = 1;
  for (const char c : code) {
    if (c == '\n') numbers += std::to_string(line++) + "\n";
  }
  numbers += std::to_string(line);
  return "<figure class=\"highlight\"><table><tr><td class=\"gutter\"><pre>" + numbers +
         "</pre></td><td class=\"code\"><pre>" + html_escaped(code) +
         "</pre></td></tr></table></figure>";
}
// A code viewer's table: one row per line, its number and its code.
std::string line_table(std::string_view code) {
  std::string rows;
  int line = 1;
  std::size_t start = 0;
  while (start <= code.size()) {
    const auto end = std::min(code.find('\n', start), code.size());
    rows += "<tr><td class=\"blob-num\">" + std::to_string(line++) +
            "</td><td class=\"blob-code\">" + html_escaped(code.substr(start, end - start)) +
            "</td></tr>";
    start = end + 1;
  }
  return "<table class=\"highlight\">" + rows + "</table>";
}
std::string table(std::string_view head, std::string_view rows) {
  return "<table><thead>" + std::string(head) + "</thead><tbody>" + std::string(rows) +
         "</tbody></table>";
}

std::string s(std::string_view text) { return std::string(text); }

constexpr std::string_view kYara =
    "rule Loader_Strings : loader\n"
    "{\n"
    "    meta:\n"
    "        author = \"analyst\"\n"
    "    strings:\n"
    "        $a = \"gate.php\" ascii\n"
    "        $b = { 6A 40 68 00 30 00 00 }\n"
    "    condition:\n"
    "        any of them\n"
    "}";
constexpr std::string_view kSigma =
    "title: Suspicious Loader Child Process\n"
    "logsource:\n"
    "    category: process_creation\n"
    "    product: windows\n"
    "detection:\n"
    "    selection:\n"
    "        ParentImage|endswith: '\\loader.exe'\n"
    "        Image|endswith: '\\cmd.exe'\n"
    "    condition: selection\n"
    "level: high";
constexpr std::string_view kSnort =
    "alert tcp $HOME_NET any -> $EXTERNAL_NET 443 (msg:\"Loader beacon\"; "
    "content:\"/gate.php\"; sid:1000001; rev:1;)";
constexpr std::string_view kSuricata =
    "alert http $HOME_NET any -> $EXTERNAL_NET any (msg:\"Loader CnC Checkin\"; \\\n"
    "    flow:established,to_server; http.uri; content:\"/gate.php\"; \\\n"
    "    sid:2030001; rev:1;)";

const std::string kYaraFound = "rule yara Loader_Strings 10";
const std::string kSigmaFound = "rule sigma Suspicious Loader Child Process 10";
const std::string kSnortFound = "rule snort Loader beacon 1";
const std::string kSuricataFound = "rule snort Loader CnC Checkin 3";

std::vector<Shape> link_rows() {
  return {
      {"link with a path and a query",
       kFeedRoads,
       sentence("the loader calls https://evil-example.com/gate.php?id=7 every hour."),
       {"url https://evil-example.com/gate.php?id=7"}},
      {"link with an address host and a port",
       kFeedRoads,
       sentence("bins at http://185.220.101.47:8080/bins/x86 were fetched by wget."),
       {"ip 185.220.101.47", "url http://185.220.101.47:8080/bins/x86"}},
      {"link with an address host, no port",
       kFeedRoads,
       sentence("second stage http://91.92.240.17/tmp/sh.sh dropped"),
       {"ip 91.92.240.17", "url http://91.92.240.17/tmp/sh.sh"}},
      {"link with a bracketed IPv6 host and a port",
       kFeedRoads,
       sentence("panel http://[2a03:b0c0:3:d0::1af1:1]:8443/panel/login.php seen twice"),
       {"url http://[2a03:b0c0:3:d0::1af1:1]:8443/panel/login.php"}},
      {"defanged hxxp and [.]",
       kFeedRoads,
       sentence("payload from hxxp://malware-drop[.]com/payload.bin was unpacked"),
       {"url http://malware-drop.com/payload.bin"}},
      {"defanged hxxps with [.] in every dot",
       kFeedRoads,
       sentence("phishing page hxxps://secure-login[.]example-bank[.]com/verify today"),
       {"url https://secure-login.example-bank.com/verify"}},
      {"defanged (.)",
       kFeedRoads,
       sentence("beacon to hxxp://update-check(.)net/v2/ping daily"),
       {"url http://update-check.net/v2/ping"}},
      {"defanged [dot]",
       kFeedRoads,
       sentence("archive at hxxps://files-share[dot]org/a/b.zip was opened"),
       {"url https://files-share.org/a/b.zip"}},
      {"defanged address in a link",
       kFeedRoads,
       sentence("stager hxxp://45.142.212[.]61/x.ps1 ran"),
       {"ip 45.142.212.61", "url http://45.142.212.61/x.ps1"}},
      {"link with user info",
       kFeedRoads,
       sentence("exfiltration to https://upload:s3cr3t@exfil-store.net/put/data today"),
       {"url https://upload:s3cr3t@exfil-store.net/put/data"}},
      {"link with user info and an address host",
       kFeedRoads,
       sentence("drop at http://admin:admin@193.42.33.14:8000/up/ yesterday"),
       {"ip 193.42.33.14", "url http://admin:admin@193.42.33.14:8000/up/"}},
      {"link with underscores in host and path",
       kFeedRoads,
       sentence("see https://my_evil_sub.example-host.com/path_to/file_name.php now"),
       {"url https://my_evil_sub.example-host.com/path_to/file_name.php"}},
      {"link with a punycode host",
       kFeedRoads,
       sentence("lure https://xn--80ak6aa92e.com/login/ was sent"),
       {"url https://xn--80ak6aa92e.com/login/"}},
      {"link with a Unicode host",
       kFeedRoads,
       sentence("lure https://аррӏе.com/account/verify was sent"),
       {"url https://аррӏе.com/account/verify"}},
      {"link with a Unicode path",
       kFeedRoads,
       sentence("lure https://example-shop.de/bestätigung/konto opened"),
       {"url https://example-shop.de/bestätigung/konto"}},
      {"link with a long query",
       kFeedRoads,
       sentence("redirect https://track.evil-redirect.net/r?u=aHR0cHM6Ly9leGFtcGxlLmNvbQ&c=12345"
                "&s=abcdef&utm_source=mail&utm_medium=email&ref=0x1f was clicked"),
       {"url https://track.evil-redirect.net/r?u=aHR0cHM6Ly9leGFtcGxlLmNvbQ&c=12345&s=abcdef&utm_"
        "source=mail&utm_medium=email&ref=0x1f"}},
      {"link with a fragment",
       kFeedRoads,
       sentence("the kit at https://evil-example.com/index.php#/login was live"),
       {"url https://evil-example.com/index.php#/login"}},
      {"link with percent escapes",
       kFeedRoads,
       sentence("traversal https://evil-example.com/%70ayload/%2e%2e/run was tried"),
       {"url https://evil-example.com/%70ayload/%2e%2e/run"}},
      {"link in Markdown",
       kFeedRoads,
       sentence("[the panel](https://c2-panel.example.org/admin/login.php) is up"),
       {"url https://c2-panel.example.org/admin/login.php"}},
      {"link in angle brackets",
       kFeedRoads,
       sentence("mail pointed to <https://invoice-view.net/doc/8812> and a form"),
       {"url https://invoice-view.net/doc/8812"}},
      {"link in parentheses",
       kFeedRoads,
       sentence("the dropper (https://evil-example.com/a/b) ran"),
       {"url https://evil-example.com/a/b"}},
      {"link that ends a sentence",
       kFeedRoads,
       sentence("the installer came from https://evil-example.com/dl/setup.exe."),
       {"url https://evil-example.com/dl/setup.exe"}},
      {"link before a comma",
       kFeedRoads,
       sentence("from https://evil-example.com/dl/a.msi, then it ran"),
       {"url https://evil-example.com/dl/a.msi"}},
      {"link in double quotes",
       kFeedRoads,
       sentence("the string \"https://evil-example.com/q/1\" was found"),
       {"url https://evil-example.com/q/1"}},
      {"link in single quotes",
       kFeedRoads,
       sentence("the string 'https://evil-example.com/q/2' was found"),
       {"url https://evil-example.com/q/2"}},
      {"link in curly quotes",
       kFeedRoads,
       sentence("the string “https://evil-example.com/q/3” was found"),
       {"url https://evil-example.com/q/3"}},
      {"link in guillemets",
       kFeedRoads,
       sentence("the string «https://evil-example.com/q/4» was found"),
       {"url https://evil-example.com/q/4"}},
      {"link in square brackets",
       kFeedRoads,
       sentence("the config [https://evil-example.com/q/5] was found"),
       {"url https://evil-example.com/q/5"}},
      {"link before a semicolon",
       kFeedRoads,
       sentence("first https://evil-example.com/q/6; then more"),
       {"url https://evil-example.com/q/6"}},
      {"link before an ideographic full stop",
       kFeedRoads,
       sentence("下载地址 https://evil-example.com/q/7。"),
       {"url https://evil-example.com/q/7"}},
      {"two links one after the other",
       kFeedRoads,
       sentence("mirrors https://evil-example.com/m/1 https://evil-mirror.net/m/2 today"),
       {"url https://evil-example.com/m/1", "url https://evil-mirror.net/m/2"}},
      {"a parenthesis that belongs to the path",
       kFeedRoads,
       sentence("read https://en.wikipedia.org/wiki/Conficker_(worm) first"),
       {"url https://en.wikipedia.org/wiki/Conficker_(worm)"}},
      {"a letter mark that ends a path",
       kFeedRoads,
       sentence("read https://he.wikipedia.org/wiki/ג׳ first"),
       {"url https://he.wikipedia.org/wiki/ג׳"}},
      {"a site root is no indicator",
       kFeedRoads,
       sentence("the vendor site https://www.vendor-example.com/ and https://vendor-example.com "
                "were down"),
       {}},
      {"furniture links are no indicators",
       kFeedRoads,
       sentence("assets https://evil-example.com/static/app.js https://evil-example.com/logo.png "
                "https://schema.org/Article loaded"),
       {}},
      {"a loopback link is no indicator",
       kFeedRoads,
       sentence("test server http://127.0.0.1:8080/admin and http://localhost/x up"),
       {}},
      {"a link with a private address host",
       kFeedRoads,
       sentence("internal http://192.168.1.10/admin/cgi-bin/luci was reached"),
       {"url http://192.168.1.10/admin/cgi-bin/luci"}},
      {"a JNDI lookup string",
       kFeedRoads,
       sentence("header ${jndi:ldap://45.83.193.150:1389/Exploit} was sent"),
       {"ip 45.83.193.150"}},
      {"links of other schemes are no free-text indicators",
       kFeedRoads,
       sentence("callbacks rmi://evil-example.com:1099/obj tcp://evil-example.com:4444/ and "
                "wss://evil-example.com/socket were seen"),
       {}},
      {"a link and a digest joined by a zero-width space",
       kFeedRoads,
       sentence("https://login.example.ru/auth\u200b" + s(kMd5)),
       {"url https://login.example.ru/auth", "md5 " + s(kMd5)}},
      {"two links joined by a zero-width space",
       kFeedRoads,
       sentence("https://login.example.ru/a\u200bhttps://login.example.ru/b"),
       {"url https://login.example.ru/a", "url https://login.example.ru/b"}},
      {"a link split by a word-break opportunity",
       kFeedRoads,
       "<p>Observed in this intrusion set: https://evil-example.com/very/long/<wbr>path/file.exe "
       "delivered</p>",
       {"url https://evil-example.com/very/long/path/file.exe"}},
  };
}

std::vector<Shape> cell_rows() {
  return {
      {"link and address in one cell",
       kFeedRoads,
       table("<tr><th>Indicator</th></tr>",
             "<tr><td>hxxps://evil-example[.]com/dl/<br>45.77.12.9</td></tr>"),
       {"url https://evil-example.com/dl/", "ip 45.77.12.9"}},
      {"link and host in one cell",
       kFeedRoads,
       table("<tr><th>Indicator</th></tr>",
             "<tr><td>hxxps://evil-example[.]com/dl/a.php?<br>second-evil[.]net</td></tr>"),
       // A question mark that ends a link is sentence punctuation to the free-text search.
       {"url https://evil-example.com/dl/a.php"}},
      {"link cell followed by a status word",
       kFeedRoads,
       table("<tr><th>URL</th></tr>",
             "<tr><td>hxxps://evil-example[.]com/gate.php?id=<br>Active</td></tr>"),
       {"url https://evil-example.com/gate.php?id="}},
      {"link cell followed by a note in parentheses",
       kFeedRoads,
       table("<tr><th>URL</th></tr>",
             "<tr><td>hxxps://evil-example[.]com/panel/<br>(offline)</td></tr>"),
       {"url https://evil-example.com/panel/"}},
      {"links one per cell",
       kFeedRoads,
       table("<tr><th>URL</th><th>Status</th></tr>",
             "<tr><td>hxxps://evil-example[.]com/a.php</td><td>online</td></tr>"
             "<tr><td>hxxp://45.77.12[.]9/b.sh</td><td>offline</td></tr>"),
       {"url https://evil-example.com/a.php", "ip 45.77.12.9", "url http://45.77.12.9/b.sh"}},
      {"a long link wrapped in its cell with a break",
       kFeedRoads,
       table("<tr><th>URL</th></tr>",
             "<tr><td>https://evil-example.com/very/long/path/<wbr>to/the/payload.exe</td></tr>"),
       {"url https://evil-example.com/very/long/path/to/the/payload.exe"}},
      {"digests beside file names in a table",
       kFeedRoads,
       table("<tr><th>File</th><th>SHA-256</th></tr>", "<tr><td>invoice.exe</td><td>" + s(kSha256) +
                                                           "</td></tr><tr><td>loader.dll</td><td>" +
                                                           s(kSha256b) + "</td></tr>"),
       {"sha256 " + s(kSha256), "sha256 " + s(kSha256b)}},
      {"a mixed table of names, MD5, SHA-1 and SHA-256",
       kFeedRoads,
       table("<tr><th>Name</th><th>MD5</th><th>SHA-1</th><th>SHA-256</th></tr>",
             "<tr><td>a.exe</td><td>" + s(kMd5) + "</td><td>" + s(kSha1) + "</td><td>" +
                 s(kSha256) + "</td></tr>"),
       {"md5 " + s(kMd5), "sha1 " + s(kSha1), "sha256 " + s(kSha256)}},
      {"two MD5s one per line under a SHA-256 / MD5 header",
       kFeedRoads,
       table("<tr><th>File</th><th>Hashes (SHA-256 / MD5)</th></tr>",
             "<tr><td>a.exe</td><td>" + s(kMd5) + "<br>" + s(kMd5b) + "</td></tr>"),
       {"md5 " + s(kMd5), "md5 " + s(kMd5b)}},
      {"a digest wrapped in its cell",
       kFeedRoads,
       table("<tr><th>SHA-256</th></tr>", "<tr><td>" + s(kSha256.substr(0, 32)) + "<wbr>" +
                                              s(kSha256.substr(32)) + "</td></tr>"),
       {"sha256 " + s(kSha256)}},
      {"addresses and ports in a table",
       kFeedRoads,
       table("<tr><th>IP</th><th>Port</th><th>ASN</th></tr>",
             "<tr><td>185.220.101[.]47</td><td>4444</td><td>AS205100</td></tr>"
             "<tr><td>45.83.193.150</td><td>1389</td><td>AS0</td></tr>"),
       {"ip 185.220.101.47", "ip 45.83.193.150"}},
  };
}

std::vector<Shape> value_rows() {
  return {
      {"MD5 beside a file name",
       kFeedRoads,
       sentence("invoice.exe (MD5: " + s(kMd5) + ") was mailed"),
       {"md5 " + s(kMd5)}},
      {"SHA-1 after a label",
       kFeedRoads,
       sentence("SHA1: " + s(kSha1) + " in the archive"),
       {"sha1 " + s(kSha1)}},
      {"SHA-256 in capitals",
       kFeedRoads,
       sentence("sample " +
                std::string("275A021BBFB6489E54D471899F7DB9D1663FC695EC2FE2A2C4538AA"
                            "BF651FD0F") +
                " was seen"),
       {"sha256 275A021BBFB6489E54D471899F7DB9D1663FC695EC2FE2A2C4538AABF651FD0F"}},
      {"SHA-256 with a prefix",
       kFeedRoads,
       sentence("sha256:" + s(kSha256) + " pulled"),
       {"sha256 " + s(kSha256)}},
      {"SHA-256 after an equals sign",
       kFeedRoads,
       sentence("hash=" + s(kSha256) + " logged"),
       {"sha256 " + s(kSha256)}},
      {"digest and file name joined by two blanks",
       kFeedRoads,
       sentence(s(kSha256) + "  loader.dll"),
       {"sha256 " + s(kSha256)}},
      {"digests in a list",
       kFeedRoads,
       "<ul><li>" + s(kMd5) + " - first stage loader sample</li><li>" + s(kSha1) +
           " - second stage payload sample</li></ul>",
       {"md5 " + s(kMd5), "sha1 " + s(kSha1)}},
      {"digests in a code element",
       kFeedRoads,
       "<p>Observed in this intrusion set: <code>" + s(kSha256b) + "</code> and <code>" + s(kMd5b) +
           "</code></p>",
       {"md5 " + s(kMd5b), "sha256 " + s(kSha256b)}},
      {"digests one per line in a pre block",
       kFeedRoads,
       pre(s(kMd5) + "\n" + s(kSha1) + "\n" + s(kSha256)),
       {"md5 " + s(kMd5), "sha1 " + s(kSha1), "sha256 " + s(kSha256)}},
      {"a digest glued to a letter is no digest",
       kFeedRoads,
       sentence("id x" + s(kMd5) + " and " + s(kSha1) + "z seen"),
       {}},
      {"a hex run of 48 digits is no digest",
       kFeedRoads,
       sentence("token " + s(kSha256.substr(0, 48)) + " seen"),
       {}},
      {"an address in a sentence",
       kFeedRoads,
       sentence("the C2 server 185.220.101.47 answered."),
       {"ip 185.220.101.47"}},
      {"an address with a port",
       kFeedRoads,
       sentence("the C2 45.83.193.150:1389 answered"),
       {"ip 45.83.193.150"}},
      {"a defanged address",
       kFeedRoads,
       sentence("the C2 45[.]77[.]12[.]9 answered"),
       {"ip 45.77.12.9"}},
      {"an address defanged at its last dot",
       kFeedRoads,
       sentence("the C2 91.92.240[.]17 answered"),
       {"ip 91.92.240.17"}},
      {"an address in brackets",
       kFeedRoads,
       sentence("the C2 [193.42.33.14] answered"),
       {"ip 193.42.33.14"}},
      {"an address with a prefix length",
       kFeedRoads,
       sentence("range 45.142.212.0/24 blocked"),
       {"ip 45.142.212.0"}},
      {"private and documentation addresses are no indicators",
       kFeedRoads,
       sentence("hosts 10.0.0.5, 192.168.1.20, 172.16.4.1, 127.0.0.1 and 203.0.113.7 seen"),
       {}},
      {"an address with a zero-padded octet is no indicator",
       kFeedRoads,
       sentence("host 45.077.012.009 seen"),
       {}},
      {"addresses in a list",
       kFeedRoads,
       "<ul><li>185.220.101.47 - command and control server</li>"
       "<li>45.83.193.150 - payload staging server of the campaign</li></ul>",
       {"ip 185.220.101.47", "ip 45.83.193.150"}},
      {"addresses in a comma list",
       kFeedRoads,
       sentence("185.220.101.47,45.83.193.150,91.92.240.17"),
       {"ip 185.220.101.47", "ip 45.83.193.150", "ip 91.92.240.17"}},
      {"an e-mail address is no free-text indicator",
       kFeedRoads,
       sentence("phish from billing@invoice-portal.com and ops[@]evil-example[.]com"),
       {}},
      {"a CVE id",
       kFeedRoads,
       sentence("exploited CVE-2024-3400 on the edge devices"),
       {"cve CVE-2024-3400"}},
      {"a CVE id with seven digits",
       kFeedRoads,
       sentence("tracked as CVE-2023-1234567 now"),
       {"cve CVE-2023-1234567"}},
      {"CVE ids in a list",
       kFeedRoads,
       sentence("CVE-2023-4966, CVE-2023-4967 and CVE-2021-44228."),
       {"cve CVE-2023-4966", "cve CVE-2023-4967", "cve CVE-2021-44228"}},
      {"a CVE id in parentheses",
       kFeedRoads,
       sentence("the Log4Shell flaw (CVE-2021-44228) was used"),
       {"cve CVE-2021-44228"}},
      {"a CVE id in a link",
       kFeedRoads,
       sentence("see https://nvd.nist.gov/vuln/detail/CVE-2024-21762 for details"),
       {"cve CVE-2024-21762", "url https://nvd.nist.gov/vuln/detail/CVE-2024-21762"}},
      {"a CVE id in lower case is no CVE", kFeedRoads, sentence("cve-2021-44228 is mentioned"), {}},
      {"a CVE id with three digits is no CVE",
       kFeedRoads,
       sentence("CVE-2021-442 is mentioned"),
       {}},
      {"a CVE id with non-breaking hyphens is no CVE",
       kFeedRoads,
       sentence("CVE‑2024‑3400 is mentioned"),
       {}},
      {"CVE ids in a table",
       kFeedRoads,
       table("<tr><th>CVE</th><th>Product</th></tr>",
             "<tr><td>CVE-2024-3400</td><td>firewall</td></tr>"
             "<tr><td>CVE-2023-20198</td><td>router</td></tr>"),
       {"cve CVE-2024-3400", "cve CVE-2023-20198"}},
      {"a family from the list",
       kFeedRoads,
       sentence("the LockBit affiliate struck again"),
       {"family LockBit"}},
      {"a family in other case", kFeedRoads, sentence("an emotet wave hit"), {"family Emotet"}},
      {"a family by its suffix",
       kFeedRoads,
       sentence("the DarkGateLoader payload ran"),
       {"family DarkGateLoader"}},
      {"a listed family in capitals gives its suffix word too",
       kFeedRoads,
       sentence("the ASYNCRAT payload ran"),
       {"family AsyncRAT", "family ASYNCRAT"}},
      {"a two-word family",
       kFeedRoads,
       sentence("a Cobalt Strike beacon was staged"),
       {"family Cobalt Strike"}},
      {"indicators, a CVE and a family together",
       kFeedRoads,
       sentence("LummaStealer abused CVE-2024-21412 and pulled hxxps://cdn-update[.]net/l.bin "
                "from 91.92.240.17 (MD5 " +
                s(kMd5) + ")."),
       {"family LummaStealer", "cve CVE-2024-21412", "url https://cdn-update.net/l.bin",
        "ip 91.92.240.17", "md5 " + s(kMd5)}},
      {"a decoded configuration in a paragraph",
       kFeedRoads,
       "<p>{\"C2\": \"185.220.101.47:443\", \"botnet\": \"lu1\", \"url\": "
       "\"https://evil-example.com/api/v2/cfg\"}</p>",
       {"ip 185.220.101.47", "url https://evil-example.com/api/v2/cfg"}},
      {"indicators in an element whose class names a player profile",
       kFeedRoads,
       "<div class=\"threat-player-profile\"><p>The actor ran its panel at "
       "hxxps://actor-panel[.]net/login and 45.83.193.150 for months.</p></div>",
       {"url https://actor-panel.net/login", "ip 45.83.193.150"}},
      {"indicators in a block quote",
       kFeedRoads,
       "<blockquote><p>Observed in this intrusion set: hxxp://quote-host[.]com/p.php and "
       "45.83.193.150</p></blockquote>",
       {"url http://quote-host.com/p.php", "ip 45.83.193.150"}},
  };
}

// Values that markup or invisible characters wrap: a link's cell line that
// is a value of its own, digest labels by column and row, joiners inside
// and after links, in digests and in defang brackets.
std::vector<Shape> wrapped_value_rows() {
  const std::string half_a = s(kSha256.substr(0, 32));
  const std::string half_b = s(kSha256.substr(32));
  std::vector<Shape> rows;
  for (const std::string_view line :
       {"C:\\Users\\Public\\svchost.exe", "/dev/shm/.x/kworkerd", "%APPDATA%\\Roaming\\upd.exe",
        "443/tcp", "N/A", "HTTP/1.1", "#2"}) {
    rows.push_back(
        {"a link cell's open path before the line " + s(line),
         kFeedRoads,
         table("<tr><th>Indicator</th></tr>",
               "<tr><td>hxxps://evil-example[.]com/dl/<br>" + html_escaped(line) + "</td></tr>"),
         {"url https://evil-example.com/dl/"}});
  }
  const std::vector<Shape> more = {
      {"two MD5s in a hashes cell beside a note naming SHA-256",
       kFeedRoads,
       table("<tr><th>File</th><th>Hashes</th><th>Notes</th></tr>",
             "<tr><td>loader.dll</td><td>" + s(kMd5) + "<br>" + s(kMd5b) +
                 "</td><td>no SHA-256 yet</td></tr>"),
       {"md5 " + s(kMd5), "md5 " + s(kMd5b)}},
      {"two MD5s in a hashes cell beside a file named after SHA-256",
       kFeedRoads,
       table("<tr><th>File</th><th>Hashes</th></tr>",
             "<tr><td>sha256sum.txt</td><td>" + s(kMd5) + "<br>" + s(kMd5b) + "</td></tr>"),
       {"md5 " + s(kMd5), "md5 " + s(kMd5b)}},
      {"SHA-256 halves under a SHA2-256 header",
       kFeedRoads,
       table("<tr><th>File</th><th>SHA2-256</th></tr>",
             "<tr><td>loader.dll</td><td>" + half_a + "<br>" + half_b + "</td></tr>"),
       {"sha256 " + s(kSha256)}},
      {"SHA-256 halves in a list item after its label",
       kFeedRoads,
       "<ul><li>SHA-256: " + half_a + "<br>" + half_b + "</li></ul>",
       {"sha256 " + s(kSha256)}},
      {"SHA-256 halves in a paragraph under a label",
       kFeedRoads,
       "<p>SHA-256:</p><p>" + half_a + "<br>" + half_b + "</p>",
       {"sha256 " + s(kSha256)}},
      {"a zero-width space after a slash of a link's path",
       kFeedRoads,
       sentence("https://www.virustotal.com/gui/file/\u200b" + s(kSha256) + " is the report"),
       {"url https://www.virustotal.com/gui/file/" + s(kSha256), "sha256 " + s(kSha256)}},
      {"a zero-width space after a slash of a sample site's path",
       kFeedRoads,
       sentence("https://bazaar.abuse.ch/sample/\u200b" + s(kSha256b) + "/ holds it"),
       {"url https://bazaar.abuse.ch/sample/" + s(kSha256b) + "/", "sha256 " + s(kSha256b)}},
      {"a zero-width space after a slash before an address in a link's path",
       kFeedRoads,
       sentence("https://redirect-example.net/fwd/\u200b185.220.101.48/x.php was hit"),
       {"url https://redirect-example.net/fwd/185.220.101.48/x.php", "ip 185.220.101.48"}},
      {"a zero-width space after an equals sign of a link's query",
       kFeedRoads,
       sentence("https://evil-example.com/lookup?hash=\u200b" + s(kMd5) + " answered"),
       {"url https://evil-example.com/lookup?hash=" + s(kMd5), "md5 " + s(kMd5)}},
      {"a link and a digest joined by a zero-width non-joiner",
       kFeedRoads,
       sentence("https://login.example.ru/auth\u200c" + s(kMd5)),
       {"url https://login.example.ru/auth", "md5 " + s(kMd5)}},
      {"a link and an address joined by a zero-width joiner",
       kFeedRoads,
       sentence("https://login.example.ru/auth\u200d185.220.101.48 seen"),
       {"url https://login.example.ru/auth", "ip 185.220.101.48"}},
      {"a link and a digest joined by a word joiner",
       kFeedRoads,
       sentence("https://login.example.ru/auth\u2060" + s(kSha1)),
       {"url https://login.example.ru/auth", "sha1 " + s(kSha1)}},
      {"a link and a digest joined by a byte-order mark",
       kFeedRoads,
       sentence("https://login.example.ru/auth\ufeff" + s(kMd5b)),
       {"url https://login.example.ru/auth", "md5 " + s(kMd5b)}},
      {"an address after a label and a zero-width joiner",
       kFeedRoads,
       sentence("Seen:\u200d185.220.101.48 twice"),
       {"ip 185.220.101.48"}},
      {"a curly possessive after a link",
       kFeedRoads,
       sentence("https://evil-example.com/dl/payload.php\u2019s answer was a loader"),
       {"url https://evil-example.com/dl/payload.php"}},
      {"a SHA-256 split at its middle by a zero-width space",
       kFeedRoads,
       sentence("sample " + half_a + "\u200b" + half_b + " was seen"),
       {"sha256 " + s(kSha256)}},
      {"joiners inside defang brackets",
       kFeedRoads,
       sentence("the C2 45[\u200b.]77[.]12[.]9 and hxxps://update-check[.\u2060]net/v2/ping"),
       {"ip 45.77.12.9", "url https://update-check.net/v2/ping"}},
  };
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

std::vector<Shape> rule_rows() {
  return {
      {"YARA rule in a pre block", kPageRoads, pre(kYara), {kYaraFound}},
      {"YARA rule in pre and code with line breaks", kPageRoads, pre_code_br(kYara), {kYaraFound}},
      {"YARA rule in a paragraph with line breaks", kPageRoads, paragraph_br(kYara), {kYaraFound}},
      {"YARA rule in a highlighter's gutter table", kPageRoads, gutter_table(kYara), {kYaraFound}},
      {"YARA rule in a code viewer's line table", kPageRoads, line_table(kYara), {kYaraFound}},
      {"YARA rule with a brace in curly quotes",
       kPageRoads,
       pre("rule Brace_Quote\n{\n    strings:\n        $a = “}” ascii\n        $b = \"gate\"\n"
           "    condition:\n        all of them\n}"),
       {"rule yara Brace_Quote 8"}},
      {"YARA rule with a brace in a regular expression",
       kPageRoads,
       pre("rule Brace_Regex\n{\n    strings:\n        $a = /\\}x{2}/\n    condition:\n"
           "        $a and pe.sections[0].name matches /\\}/\n}"),
       {"rule yara Brace_Regex 7"}},
      {"Sigma rule in a pre block", kPageRoads, pre(kSigma), {kSigmaFound}},
      {"Sigma rule in pre and code with line breaks",
       kPageRoads,
       pre_code_br(kSigma),
       {kSigmaFound}},
      {"Sigma rule in a highlighter's gutter table",
       kPageRoads,
       gutter_table(kSigma),
       {kSigmaFound}},
      {"Snort rule in a paragraph",
       kPageRoads,
       "<p>" + html_escaped(kSnort) + "</p>",
       {kSnortFound}},
      {"Snort rule in a pre block", kPageRoads, pre(kSnort), {kSnortFound}},
      {"Suricata rule continued over lines in a pre block",
       kPageRoads,
       pre(kSuricata),
       {kSuricataFound}},
      {"Suricata rule continued over lines in pre and code with line breaks",
       kPageRoads,
       pre_code_br(kSuricata),
       {kSuricataFound}},
      {"Suricata rule in a highlighter's gutter table",
       kPageRoads,
       gutter_table(kSuricata),
       {kSuricataFound}},
      {"YARA and Snort rules on one page",
       kPageRoads,
       pre(kYara) + pre(kSnort),
       {kYaraFound, kSnortFound}},
  };
}

constexpr std::string_view kShownConfig =
    "{\"C2\": \"185.220.101.47:443\", \"botnet\": \"lu1\", \"url\": "
    "\"https://evil-example.com/api/v2/cfg\"}";
const std::vector<std::string> kShownConfigFound = {"ip 185.220.101.47",
                                                    "url https://evil-example.com/api/v2/cfg"};
std::string in_element(std::string_view open_tag, std::string_view name, std::string_view text) {
  return std::string(open_tag) + std::string(text) + "</" + std::string(name) + ">";
}
std::string actor_note(std::string_view classes) {
  return "<div class=\"" + std::string(classes) +
         "\"><p>The actor ran its panel at hxxps://actor-panel[.]net/login and 45.83.193.150 "
         "for months.</p></div>";
}
const std::vector<std::string> kActorNoteFound = {"url https://actor-panel.net/login",
                                                  "ip 45.83.193.150"};

// Decoded configurations in blocks that editors stamp with data attributes,
// classes that say "player" without naming a media player, and rules whose
// quoted strings hold parentheses.
std::vector<Shape> block_rows() {
  const std::string snort_quoted =
      "alert tcp $HOME_NET any -> $EXTERNAL_NET 443 (msg:\"Loader (stage 2) beacon\"; "
      "content:\")|3b 00|\"; sid:1000002; rev:1;)";
  return {
      {"configuration in a division with a block id", kFeedRoads,
       in_element("<div data-block-id=\"a1b2\">", "div", kShownConfig), kShownConfigFound},
      {"configuration in a division kept out of snippets", kFeedRoads,
       in_element("<div data-nosnippet>", "div", kShownConfig), kShownConfigFound},
      {"configuration in a paragraph an editor made selectable", kFeedRoads,
       in_element("<p data-selectable-paragraph=\"\">", "p", kShownConfig), kShownConfigFound},
      {"configuration in a paragraph with an editor's slice", kFeedRoads,
       in_element("<p dir=\"ltr\" data-pm-slice=\"1 1 []\">", "p", kShownConfig),
       kShownConfigFound},
      {"configuration in a division of class config", kFeedRoads,
       in_element("<div class=\"config\">", "div", kShownConfig), kShownConfigFound},
      {"a widget's configuration is no indicator",
       kFeedRoads,
       in_element("<div class=\"mktoForm\" data-config=\"marketo\">", "div", kShownConfig),
       {}},
      {"a hidden configuration is no indicator",
       kFeedRoads,
       in_element("<div data-block-id=\"a1b3\" hidden>", "div", kShownConfig),
       {}},
      {"indicators in an element of class threat-player", kFeedRoads, actor_note("threat-player"),
       kActorNoteFound},
      {"indicators in an element of class key-player", kFeedRoads, actor_note("key-player"),
       kActorNoteFound},
      {"indicators in an element of class multiplayer-notes", kFeedRoads,
       actor_note("multiplayer-notes"), kActorNoteFound},
      {"indicators in an element of class threat-player-box", kFeedRoads,
       actor_note("threat-player-box"), kActorNoteFound},
      {"a video player's text is no indicator",
       kFeedRoads,
       "<div class=\"video-player\">Loading https://cdn.media-example.net/p/abc.js for this "
       "story</div>",
       {}},
      {"Snort rule with parentheses in its quoted strings in a pre block",
       kPageRoads,
       pre(snort_quoted),
       {"rule snort Loader (stage 2) beacon 1"}},
      {"Snort rule with parentheses in its quoted strings in a paragraph",
       kPageRoads,
       "<p>" + html_escaped(snort_quoted) + "</p>",
       {"rule snort Loader (stage 2) beacon 1"}},
  };
}

// A rule as a rich editor writes it: lines ended by a br (followed by a line
// break of the page source with `source_breaks`), or one division per line
// (an empty one holding a br for an empty line), indentation as no-break
// spaces.
std::string editor_lines(std::string_view code, bool source_breaks, bool divisions = false) {
  std::string out = divisions ? "<div class=\"entry-body\">" : "<p>";
  std::size_t start = 0;
  while (start <= code.size()) {
    const auto end = std::min(code.find('\n', start), code.size());
    const std::string_view line = code.substr(start, end - start);
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    std::string written;
    for (std::size_t k = 0; k < indent; ++k) written += "&nbsp;";
    written += html_escaped(line.substr(indent));
    if (divisions) {
      out += "<div>" + (written.empty() ? std::string("<br>") : written) + "</div>\n";
    } else {
      out += written;
      if (end < code.size()) out += source_breaks ? "<br>\n" : "<br>";
    }
    start = end + 1;
  }
  return out + (divisions ? "</div>" : "</p>");
}

// A paragraph whose br tags are each followed by a line break of the page
// source, as editors write them.
std::string paragraph_br_lf(std::string_view code) {
  std::string lines = html_escaped(code, true);
  for (std::size_t at = lines.find("<br>"); at != std::string::npos;
       at = lines.find("<br>", at + 5)) {
    lines.insert(at + 4, "\n");
  }
  return "<p>" + lines + "</p>";
}

// Rules as rich editors and one-line posts write them: br lines indented
// with no-break spaces, br tags followed by source line breaks, one division
// per line, YARA rules on one line.
std::vector<Shape> editor_rule_rows() {
  return {
      {"Sigma rule in a paragraph with line breaks and no-break indentation",
       kPageRoads,
       editor_lines(kSigma, false),
       {kSigmaFound}},
      {"YARA rule in a paragraph with line breaks and no-break indentation",
       kPageRoads,
       editor_lines(kYara, false),
       {kYaraFound}},
      {"Sigma rule in a paragraph with line breaks followed by source line breaks",
       kPageRoads,
       paragraph_br_lf(kSigma),
       {kSigmaFound}},
      {"YARA rule in a paragraph with line breaks followed by source line breaks",
       kPageRoads,
       paragraph_br_lf(kYara),
       {kYaraFound}},
      {"Sigma rule with no-break indentation in a paragraph with source line breaks",
       kPageRoads,
       editor_lines(kSigma, true),
       {kSigmaFound}},
      {"YARA rule written one division per line",
       kPageRoads,
       editor_lines(kYara, false, true),
       {kYaraFound}},
      {"Sigma rule written one division per line",
       kPageRoads,
       editor_lines(kSigma, false, true),
       {kSigmaFound}},
      {"YARA rule on one line",
       kPageRoads,
       pre("rule One_Line { strings: $a = \"gate.php\" ascii condition: $a }"),
       {"rule yara One_Line 1"}},
      {"YARA rule on one line after an import",
       kPageRoads,
       pre("import \"pe\" rule Pe_Line { condition: pe.number_of_sections > 7 }"),
       {"rule yara Pe_Line 1"}},
      {"private YARA rule on one line in a paragraph",
       kPageRoads,
       "<p>private rule Private_Line { strings: $a = \"cfg.bin\" condition: $a }</p>",
       {"rule yara Private_Line 1"}},
      {"two YARA rules on one line",
       kPageRoads,
       pre("rule First_Line { strings: $a = \"a.dll\" condition: $a } rule Second_Line { "
           "strings: $b = \"b.dll\" condition: $b }"),
       {"rule yara First_Line 1", "rule yara Second_Line 1"}},
      {"a sentence about a rule with braces is no rule",
       kPageRoads,
       "<p>The rule Loader_Strings {see the appendix} matched every sample of the "
       "campaign.</p>",
       {}},
  };
}

// Links that a word-break opportunity stands between.
std::vector<Shape> wbr_link_rows() {
  return {
      {"two links side by side split by a word-break opportunity",
       kFeedRoads,
       "<p>Observed in this intrusion set: https://evil-example.com/a.php<wbr>"
       "https://evil-mirror.net/b.php today</p>",
       {"url https://evil-example.com/a.php", "url https://evil-mirror.net/b.php"}},
      {"two defanged links in a cell split by a word-break opportunity",
       kFeedRoads,
       table("<tr><th>URL</th></tr>",
             "<tr><td>hxxps://evil-example[.]com/a.php<wbr>hxxps://evil-mirror[.]net/b.php"
             "</td></tr>"),
       {"url https://evil-example.com/a.php", "url https://evil-mirror.net/b.php"}},
  };
}

// Blocks that show the reader what a page's widgets look like: JSON in a
// block whose data attributes name its look, a threat actor's box named
// "player", digests in a description list.
std::vector<Shape> shown_block_rows() {
  const std::string half_a = s(kSha256.substr(0, 32));
  const std::string half_b = s(kSha256.substr(32));
  return {
      {"configuration in a disclosure that is open", kFeedRoads,
       in_element("<div class=\"wp-block-details\" data-state=\"open\">", "div", kShownConfig),
       kShownConfigFound},
      {"configuration in a block with display options", kFeedRoads,
       in_element("<div class=\"accordion-content\" data-options=\"collapsible\">", "div",
                  kShownConfig),
       kShownConfigFound},
      {"configuration in a block with an interactivity context", kFeedRoads,
       in_element("<div data-wp-interactive=\"core/accordion\" "
                  "data-wp-context='{\"isOpen\": true}'>",
                  "div", kShownConfig),
       kShownConfigFound},
      {"a widget's settings are no indicator",
       kFeedRoads,
       in_element("<div class=\"chart\" data-settings=\"{&quot;theme&quot;: 1}\">", "div",
                  kShownConfig),
       {}},
      {"indicators in an element of class player", kFeedRoads, actor_note("player"),
       kActorNoteFound},
      {"indicators in an element of class player-box", kFeedRoads, actor_note("player-box"),
       kActorNoteFound},
      {"indicators in an element of id player", kFeedRoads,
       "<div id=\"player\"><p>The actor ran its panel at hxxps://actor-panel[.]net/login and "
       "45.83.193.150 for months.</p></div>",
       kActorNoteFound},
      {"a player box's text beside its video is no indicator",
       kFeedRoads,
       "<div class=\"player\"><video src=\"/clip.mp4\"></video><span>Loading "
       "https://cdn.media-example.net/p/abc.js for this story</span></div>",
       {}},
      {"SHA-256 halves in a description list under its term",
       kFeedRoads,
       "<dl><dt>SHA-256</dt><dd>" + half_a + "<br>" + half_b +
           "</dd><dt>File</dt>"
           "<dd>loader.dll</dd></dl>",
       {"sha256 " + s(kSha256)}},
      {"two MD5s in a description list under an MD5 term",
       kFeedRoads,
       "<dl><dt>MD5</dt><dd>" + s(kMd5) + "<br>" + s(kMd5b) + "</dd></dl>",
       {"md5 " + s(kMd5), "md5 " + s(kMd5b)}},
  };
}

// Digest labels in any cell of a row, and invisible characters between an
// address or a digest and hex digits.
std::vector<Shape> digest_label_rows() {
  const std::string halves = s(kSha256.substr(0, 32)) + "<br>" + s(kSha256.substr(32));
  std::vector<Shape> rows;
  // The layouts of IOC tables whose type cell comes after the value.
  const struct {
    std::string name;
    std::string head;
    std::string row;
  } layouts[] = {
      {"(Indicator, Type) typed SHA256", "<tr><th>Indicator</th><th>Type</th></tr>",
       "<tr><td>" + halves + "</td><td>SHA256</td></tr>"},
      {"(Indicator, Type) typed SHA-256", "<tr><th>Indicator</th><th>Type</th></tr>",
       "<tr><td>" + halves + "</td><td>SHA-256</td></tr>"},
      {"(Value, Type, Description) typed sha256",
       "<tr><th>Value</th><th>Type</th><th>Description</th></tr>",
       "<tr><td>" + halves + "</td><td>sha256</td><td>loader dropped by the macro</td></tr>"},
      {"(File, Hash, Hash type) typed SHA256",
       "<tr><th>File</th><th>Hash</th><th>Hash type</th></tr>",
       "<tr><td>loader.dll</td><td>" + halves + "</td><td>SHA256</td></tr>"},
  };
  for (const auto& layout : layouts) {
    rows.push_back({"SHA-256 halves in a cell of " + layout.name,
                    kFeedRoads,
                    table(layout.head, layout.row),
                    {"sha256 " + s(kSha256)}});
  }
  const std::string short_of_sha1 = s(kSha1.substr(0, 39));
  const std::string md5s_joined = s(kMd5) + "\u200b" + s(kMd5b);
  const std::vector<Shape> more = {
      {"two MD5s one per line typed MD5 after them",
       kFeedRoads,
       table("<tr><th>Indicator</th><th>Type</th></tr>",
             "<tr><td>" + s(kMd5) + "<br>" + s(kMd5b) + "</td><td>MD5</td></tr>"),
       {"md5 " + s(kMd5), "md5 " + s(kMd5b)}},
      {"an address and a hex run one short of a SHA-1 joined by a zero-width space",
       kFeedRoads,
       sentence("the C2 185.31.0.2\u200b" + short_of_sha1 + " answered"),
       {"ip 185.31.0.2"}},
      {"an address and a hex run one short of a SHA-1 joined in a cell",
       kFeedRoads,
       table("<tr><th>Indicator</th></tr>",
             "<tr><td>185.31.0.2\u200b" + short_of_sha1 + "</td></tr>"),
       {"ip 185.31.0.2"}},
      {"two MD5s joined by a zero-width space after their label",
       kFeedRoads,
       sentence("MD5: " + md5s_joined),
       {"md5 " + s(kMd5), "md5 " + s(kMd5b)}},
      {"two MD5s joined by a zero-width space under an MD5 header",
       kFeedRoads,
       table("<tr><th>MD5</th></tr>", "<tr><td>" + md5s_joined + "</td></tr>"),
       {"md5 " + s(kMd5), "md5 " + s(kMd5b)}},
      // Unlabelled, the 64 digits a reader sees as one word are one SHA-256.
      {"64 digits joined by a zero-width space under a Hash header",
       kFeedRoads,
       table("<tr><th>Hash</th></tr>", "<tr><td>" + md5s_joined + "</td></tr>"),
       {"sha256 " + s(kMd5) + s(kMd5b)}},
  };
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

}  // namespace

std::vector<Shape> page_shapes() {
  std::vector<Shape> rows;
  for (auto part :
       {link_rows(), cell_rows(), value_rows(), wrapped_value_rows(), rule_rows(), block_rows(),
        editor_rule_rows(), wbr_link_rows(), shown_block_rows(), digest_label_rows()}) {
    rows.insert(rows.end(), part.begin(), part.end());
  }
  return rows;
}

namespace {

// Files of semicolon rows whose values hold semicolons of their own, and
// lists that mix rows and plain values (a row of several lines is a file of
// its own).
std::vector<Shape> semicolon_file_rows() {
  return {
      {"a link with semicolons under a type;value header",
       kBulkImport,
       "type;value\nurl;http://x.example/a?b=1;c=2",
       {"url http://x.example/a?b=1;c=2"}},
      {"a link with semicolons under a header naming a comment",
       kBulkImport,
       "type;value;comment\nurl;https://x.example/a?b=1;c=2;seen twice",
       {"url https://x.example/a?b=1;c=2"}},
      {"a plain list whose first link ends in ;url",
       kBulkImport,
       "https://x.example/a;url\nhttps://y.example/b?c=1;d=2\n185.220.101.47",
       {"url https://x.example/a;url", "url https://y.example/b?c=1;d=2", "ip 185.220.101.47"}},
      {"type;value rows after a comment line",
       kBulkImport,
       "# exported indicators\nip;185.220.101.47\nurl;https://x.example/a;b",
       {"ip 185.220.101.47", "url https://x.example/a;b"}},
      {"type;value rows after a plain value",
       kBulkImport,
       "185.220.101.47\nurl;https://x.example/a\ndomain;evil-example.com",
       {"ip 185.220.101.47", "url https://x.example/a", "domain evil-example.com"}},
      {"rows and a value with a trailing semicolon",
       kBulkImport,
       "ip;185.220.101.47;\nevil-example.com;",
       {"ip 185.220.101.47", "domain evil-example.com"}},
  };
}

std::vector<Shape> value_list_rows() {
  const std::string md5_upper = "44D88612FEA8A8F36DE82E1278ABB02F";
  return {
      {"address", kTypedRoads, "185.220.101.47", {"ip 185.220.101.47"}, "ip"},
      {"address typed by shape", kListRoads, "185.220.101.47", {"ip 185.220.101.47"}},
      {"address defanged with [.]", kListRoads, "45[.]77[.]12[.]9", {"ip 45.77.12.9"}},
      {"address defanged with (.)", kHandRoads, "45(.)77(.)12(.)9", {"ip 45.77.12.9"}},
      {"address defanged at its last dot", kListRoads, "91.92.240[.]17", {"ip 91.92.240.17"}},
      {"IPv6 address", kTypedRoads, "2a03:b0c0:3:d0::1af1:1", {"ip 2a03:b0c0:3:d0::1af1:1"}, "ip"},
      {"domain", kTypedRoads, "evil-example.com", {"domain evil-example.com"}, "domain"},
      {"domain typed by shape", kListRoads, "evil-example.com", {"domain evil-example.com"}},
      {"defanged domain", kListRoads, "evil-example[.]com", {"domain evil-example.com"}},
      {"domain defanged with [dot]",
       kHandRoads,
       "evil-example[dot]com",
       {"domain evil-example.com"}},
      {"domain in capitals",
       kListRoads,
       "EVIL-EXAMPLE.COM",
       {"domain EVIL-EXAMPLE.COM"},
       "",
       std::vector<std::string>{"domain evil-example.com"}},
      {"domain with an underscore",
       kBulkImport,
       "my_evil_sub.example-host.com",
       {"domain my_evil_sub.example-host.com"}},
      {"punycode domain",
       kTypedRoads,
       "xn--80ak6aa92e.com",
       {"domain xn--80ak6aa92e.com"},
       "domain"},
      {"deep subdomain",
       kListRoads,
       "a.b.c.cdn-update.evil-example.co.uk",
       {"domain a.b.c.cdn-update.evil-example.co.uk"}},
      {"link",
       kTypedRoads,
       "https://evil-example.com/gate.php?id=7",
       {"url https://evil-example.com/gate.php?id=7"},
       "url"},
      {"link typed by shape",
       kListRoads,
       "https://evil-example.com/gate.php?id=7",
       {"url https://evil-example.com/gate.php?id=7"}},
      {"defanged hxxp link",
       kListRoads,
       "hxxp://malware-drop[.]com/payload.bin",
       {"url http://malware-drop.com/payload.bin"}},
      {"defanged hxxps link",
       kListRoads,
       "hxxps://secure-login[.]example-bank[.]com/verify",
       {"url https://secure-login.example-bank.com/verify"}},
      {"defanged hxxps link typed url",
       kListRoads,
       "hxxps://p[.]example[.]com/l",
       {"url https://p.example.com/l"},
       "url"},
      {"link defanged with [:]",
       kHandRoads,
       "hxxps[:]//cdn-files[.]org/a/b.zip",
       {"url https://cdn-files.org/a/b.zip"}},
      {"link defanged with [://]",
       kHandRoads,
       "hxxps[://]drop[.]example-cdn[.]com/x.exe",
       {"url https://drop.example-cdn.com/x.exe"}},
      {"link with an address host and a port",
       kTypedRoads,
       "http://185.220.101.47:8080/bins/x86",
       {"url http://185.220.101.47:8080/bins/x86"},
       "url"},
      {"link with user info",
       kTypedRoads,
       "https://upload:s3cr3t@exfil-store.net/put/data",
       {"url https://upload:s3cr3t@exfil-store.net/put/data"},
       "url"},
      {"link with a punycode host",
       kTypedRoads,
       "https://xn--80ak6aa92e.com/login/",
       {"url https://xn--80ak6aa92e.com/login/"},
       "url"},
      {"link with a Unicode host",
       kTypedRoads,
       "https://аррӏе.com/account/verify",
       {"url https://аррӏе.com/account/verify"},
       "url"},
      {"link with a bracketed IPv6 host",
       kTypedRoads,
       "http://[2a03:b0c0:3:d0::1af1:1]:8443/panel/login.php",
       {"url http://[2a03:b0c0:3:d0::1af1:1]:8443/panel/login.php"},
       "url"},
      {"link with a long query",
       kTypedRoads,
       "https://track.evil-redirect.net/r?u=aHR0cHM6Ly9leGFtcGxlLmNvbQ&c=12345&s=abcdef",
       {"url https://track.evil-redirect.net/r?u=aHR0cHM6Ly9leGFtcGxlLmNvbQ&c=12345&s=abcdef"},
       "url"},
      {"ftp link",
       kTypedRoads,
       "ftp://anonymous@45.141.84.12/pub/nc.exe",
       {"url ftp://anonymous@45.141.84.12/pub/nc.exe"},
       "url"},
      {"ftp link typed by shape",
       kHandRoads,
       "ftp://45.141.84.12/pub/nc.exe",
       {"url ftp://45.141.84.12/pub/nc.exe"}},
      {"ldap link typed url",
       kTypedRoads,
       "ldap://45.83.193.150:1389/Exploit",
       {"url ldap://45.83.193.150:1389/Exploit"},
       "url"},
      {"rmi link typed url",
       kTypedRoads,
       "rmi://45.83.193.150:1099/Object",
       {"url rmi://45.83.193.150:1099/Object"},
       "url"},
      {"tcp link typed url",
       kTypedRoads,
       "tcp://185.220.101.47:4444",
       {"url tcp://185.220.101.47:4444"},
       "url"},
      {"ws link typed url",
       kTypedRoads,
       "ws://evil-example.com:8080/socket",
       {"url ws://evil-example.com:8080/socket"},
       "url"},
      {"wss link typed url",
       kTypedRoads,
       "wss://evil-example.com/live",
       {"url wss://evil-example.com/live"},
       "url"},
      {"smb link typed url",
       kTypedRoads,
       "smb://45.141.84.12/share/p.exe",
       {"url smb://45.141.84.12/share/p.exe"},
       "url"},
      {"irc link typed url",
       kTypedRoads,
       "irc://irc.evil-example.net:6667/#bots",
       {"url irc://irc.evil-example.net:6667/#bots"},
       "url"},
      {"e-mail address",
       kTypedRoads,
       "billing@invoice-portal.com",
       {"email billing@invoice-portal.com"},
       "email"},
      {"e-mail address typed by shape",
       kListRoads,
       "billing@invoice-portal.com",
       {"email billing@invoice-portal.com"}},
      {"e-mail address defanged with [@] and [.]",
       kHandRoads,
       "billing[@]invoice-portal[.]com",
       {"email billing@invoice-portal.com"}},
      {"e-mail address defanged with words",
       kHandRoads,
       "billing at invoice-portal dot com",
       {"email billing@invoice-portal.com"}},
      {"e-mail address in capitals",
       kListRoads,
       "Billing@Invoice-Portal.com",
       {"email Billing@Invoice-Portal.com"},
       "",
       std::vector<std::string>{"email billing@invoice-portal.com"}},
      {"e-mail address with a plus tag",
       kTypedRoads,
       "ops+drop@evil-example.com",
       {"email ops+drop@evil-example.com"},
       "email"},
      {"MD5", kTypedRoads, s(kMd5), {"md5 " + s(kMd5)}, "md5"},
      {"MD5 typed by shape", kListRoads, s(kMd5), {"md5 " + s(kMd5)}},
      {"MD5 in capitals",
       kListRoads,
       md5_upper,
       {"md5 " + md5_upper},
       "",
       std::vector<std::string>{"md5 " + s(kMd5)}},
      {"SHA-1", kTypedRoads, s(kSha1), {"sha1 " + s(kSha1)}, "sha1"},
      {"SHA-1 typed by shape", kListRoads, s(kSha1), {"sha1 " + s(kSha1)}},
      {"SHA-256", kTypedRoads, s(kSha256), {"sha256 " + s(kSha256)}, "sha256"},
      {"SHA-256 typed by shape", kListRoads, s(kSha256), {"sha256 " + s(kSha256)}},
      {"CVE id", kTypedRoads, "CVE-2021-44228", {"cve CVE-2021-44228"}, "cve"},
      {"CVE id typed by shape", kListRoads, "CVE-2021-44228", {"cve CVE-2021-44228"}},
      {"CVE id in lower case", kHandRoads, "cve-2021-44228", {"cve cve-2021-44228"}},
      {"a type in capitals", kHandRoads, "evil-example.com", {"domain evil-example.com"}, "DOMAIN"},
      {"a comment line is no indicator", kHandRoads, "# 185.220.101.47", {}},
      {"a word is no indicator",
       kListRoads,
       "lorem",
       {},
       "",
       std::vector<std::string>{"other lorem"}},
      {"a CSV row written value first", kBulkImport, "185.220.101.47,ip", {"ip 185.220.101.47"}},
      {"file link with an empty host",
       kTypedRoads,
       "file:///C:/Users/Public/update.exe",
       {"url file:///C:/Users/Public/update.exe"},
       "url"},
      {"file link to a hidden folder",
       kTypedRoads,
       "file:///dev/shm/.x/kworkerd",
       {"url file:///dev/shm/.x/kworkerd"},
       "url"},
      {"file link on localhost",
       kTypedRoads,
       "file://localhost/etc/passwd",
       {"url file://localhost/etc/passwd"},
       "url"},
      {"a vbscript link is no indicator", kTypedRoads, "vbscript:msgbox(1)", {}, "url"},
      {"a link with a semicolon in its path",
       kHandRoads,
       "https://evil-example.com/a;jsessionid=1",
       {"url https://evil-example.com/a;jsessionid=1"}},
      {"a semicolon row written value first",
       kBulkImport,
       "hxxps://p[.]example[.]com/l.php;url",
       {"url https://p.example.com/l.php"}},
      {"a semicolon row written type first",
       kBulkImport,
       "url;https://evil-example.com/gate.php?id=7",
       {"url https://evil-example.com/gate.php?id=7"}},
      {"a CSV row written value first with a defanged link",
       kBulkImport,
       "hxxps://p[.]example[.]com/l,url",
       {"url https://p.example.com/l"},
       "",
       {}},
  };
}

}  // namespace

std::vector<Shape> list_shapes() {
  std::vector<Shape> rows = value_list_rows();
  const std::vector<Shape> semicolons = semicolon_file_rows();
  rows.insert(rows.end(), semicolons.begin(), semicolons.end());
  return rows;
}

}  // namespace zelvo::test
