// The built program against answers built to exhaust it: a 200 MB body, a
// gzip bomb and a feed of nested entities among ordinary feeds, and a PDF
// report whose page tree and cross-reference chain loop. Each ends bounded:
// the feeds over the body limit are skipped with a message naming it, the
// entities are never expanded, and the ordinary feed is still stored.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "collector_test.hpp"
#include "local_feeds.hpp"

namespace zelvo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A feed of entries the size of the body the client accepts, many times over.
std::string huge_feed(std::size_t bytes) {
  const std::string item = "<item><title>filler</title><link>http://127.0.0.1/x</link></item>";
  std::string body = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Huge</title>";
  body.reserve(bytes + item.size());
  while (body.size() < bytes) body += item;
  return body;
}

// Entities that would expand to a billion "lol"s.
std::string laughing_feed() {
  std::string doctype = "<!DOCTYPE rss [<!ENTITY lol0 \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    doctype += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) doctype += "&lol" + std::to_string(i - 1) + ";";
    doctype += "\">";
  }
  doctype += "]>";
  return "<?xml version=\"1.0\"?>" + doctype +
         "<rss version=\"2.0\"><channel><title>&lol9;</title><item><title>&lol9;</title>"
         "<link>http://127.0.0.1/laugh</link></item></channel></rss>";
}

// A PDF whose page tree holds itself and whose cross-reference sections each
// name the other as the previous one.
std::string looping_pdf() {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length 44 >>\nstream\nBT /F1 12 Tf 72 720 Td (Looping report) Tj ET\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    const std::string digits = std::to_string(offset);
    pdf += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Prev " +
         std::to_string(xref) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

class HostileBodies : public test::CollectorTest {
 protected:
  HostileBodies() : CollectorTest("ingest") {}
};

TEST_F(HostileBodies, OversizedBombAndEntityFeedsAreSkippedNamedAndTheRestIsStored) {
  server.answer("/page",
                {.body = test::article_page_html("Ordinary report"), .content_type = "text/html"});
  server.answer("/good", {.body = test::rss_document(
                              "Good", test::recent_rss_item("Ordinary entry", server.url("/page"))),
                          .content_type = "application/rss+xml"});
  server.answer("/huge",
                {.body = huge_feed(std::size_t{200} << 20), .content_type = "application/rss+xml"});
  server.answer("/bomb", {.body = huge_feed(std::size_t{256} << 20),
                          .content_type = "application/rss+xml",
                          .gzip = true});
  server.answer("/laughs", {.body = laughing_feed(), .content_type = "application/rss+xml"});
  box.write_feed_list(
      {server.url("/huge"), server.url("/bomb"), server.url("/laughs"), server.url("/good")});

  const auto started = std::chrono::steady_clock::now();
  const auto run = ingest({});
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
  std::cerr << "hostile feeds run: " << seconds.count() << " s\n";  // for the record

  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* path : {"/huge", "/bomb"}) {
    EXPECT_THAT(run.err, HasSubstr("fetch_and_parse failed for " + server.url(path) +
                                   ": response body larger than"))
        << run.err;
  }
  EXPECT_THAT(run.err, Not(HasSubstr("lollollol")));
  EXPECT_THAT(run.out, Not(HasSubstr("lollollol")));
  EXPECT_EQ(
      box.query_int("SELECT COUNT(*) FROM items WHERE item_url = '" + server.url("/page") + "'"),
      1);
  EXPECT_EQ(box.query_int("SELECT COUNT(*) FROM items WHERE title LIKE '%lollol%'"), 0);
}

class HostilePdf : public test::CollectorTest {
 protected:
  HostilePdf() : CollectorTest("ingest-pdf-url") {}
};

// The loops are cut where they close: the one real page is read once.
TEST_F(HostilePdf, ALoopingDocumentIsReadOnceAround) {
  server.answer("/loop.pdf", {.body = looping_pdf(), .content_type = "application/pdf"});
  const auto run = ingest({"--url", server.url("/loop.pdf")});
  EXPECT_FALSE(run.timed_out);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("[ingest:pdf] item_id=1 "));
  const auto texts = column("SELECT content FROM items");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_THAT(texts[0], HasSubstr("Looping report"));
  EXPECT_THAT(texts[0], Not(HasSubstr("Looping report\nLooping report")));
}

}  // namespace
}  // namespace zelvo
