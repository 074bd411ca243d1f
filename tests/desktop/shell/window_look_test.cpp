// What the console's window shows a user, measured from its pixels under a
// virtual X server: held and hovered widgets read in every theme, the table
// stays put when a status comes, job windows keep clear of the toolbar and
// the row buttons, and the toolbar fits the smallest width.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../console_database.hpp"
#include "../stand_in_cli.hpp"
#include "../window_runs.hpp"

namespace zelvo::desktop {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ConsoleDatabase;
using testing_support::load_screenshot;
using testing_support::run_window;
using testing_support::Screenshot;
using testing_support::StandInCli;

struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool overlaps(const Rect& other) const {
    return x0 < other.x1 && other.x0 < x1 && y0 < other.y1 && other.y0 < y1;
  }
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.x0 << "," << r.y0 << "," << r.x1 << "," << r.y1;
}

// "x0,y0,x1,y1" as the probe writes it.
Rect rect_from(std::string_view text) {
  Rect r;
  int* parts[] = {&r.x0, &r.y0, &r.x1, &r.y1};
  for (int* part : parts) {
    const auto comma = text.find(',');
    *part = std::stoi(std::string(text.substr(0, comma)));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return r;
}

// The rest of the line of `err` that follows `start`.
std::optional<std::string> line_after(const std::string& err, const std::string& start) {
  const auto at = err.find(start);
  if (at == std::string::npos) return std::nullopt;
  const auto from = at + start.size();
  return err.substr(from, err.find('\n', from) - from);
}

// The place of the control a "shot:<name>" step reported.
std::optional<Rect> shot_place(const std::string& err, const std::string& name) {
  const auto line = line_after(err, "[desktop] shot " + name + ":");
  if (!line) return std::nullopt;
  const auto at = line->rfind(" at ");
  if (at == std::string::npos) return std::nullopt;
  return rect_from(std::string_view(*line).substr(at + 4));
}

// Every control and window of the probe's "controls" line, by key.
std::map<std::string, Rect> controls(const std::string& err) {
  std::map<std::string, Rect> found;
  const auto line = line_after(err, "[desktop] controls: ");
  if (!line) return found;
  std::string_view rest = *line;
  while (!rest.empty()) {
    const auto end = rest.find("; ");
    const std::string_view entry = rest.substr(0, end);
    const auto space = entry.rfind(' ');
    found[std::string(entry.substr(0, space))] = rect_from(entry.substr(space + 1));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
  }
  return found;
}

struct Colour {
  int r = 0, g = 0, b = 0;
  bool operator==(const Colour&) const = default;
  bool operator<(const Colour& o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
};

std::ostream& operator<<(std::ostream& out, const Colour& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

double luminance(const Colour& c) {
  auto linear = [](int channel) {
    const double v = channel / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double contrast(const Colour& a, const Colour& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A widget as painted: its fill (the commonest colour inside it) and its
// text (the colour that stands out most from the fill: the cores of the
// glyphs' strokes; their edges are blended with the fill).
struct Painted {
  Colour fill;
  Colour text;
  double ratio = 1.0;
};

Painted painted(const Screenshot& image, const Rect& place) {
  std::map<Colour, int> counts;
  for (int y = place.y0 + 2; y < place.y1 - 2; ++y) {
    for (int x = place.x0 + 2; x < place.x1 - 2; ++x) {
      const unsigned char* p = image.at(x, y);
      ++counts[Colour{p[0], p[1], p[2]}];
    }
  }
  Painted out;
  int most = 0;
  for (const auto& [colour, count] : counts) {
    if (count > most) most = count, out.fill = colour;
  }
  for (const auto& [colour, count] : counts) {
    if (contrast(colour, out.fill) > out.ratio) {
      out.ratio = contrast(colour, out.fill);
      out.text = colour;
    }
  }
  return out;
}

const char* const kThemes[] = {"Zelvo Dark",     "Zelvo Ember",   "Zelvo Midnight",
                               "Terminal Green", "High Contrast", "Legacy Dark"};

class HeldAndHovered : public ::testing::TestWithParam<const char*> {};

// A toolbar button and a row button held down, a table header under the
// pointer and held down: each is painted in its state (its fill differs from
// the picture at rest), and its text reads on that fill at 4.5:1 or more,
// measured from the window's pixels once the picture has settled.
TEST_P(HeldAndHovered, StatesReadOnTheFillTheyArePaintedWith) {
  ConsoleDatabase base;
  for (int i = 0; i < 3; ++i) {
    base.add_item("https://news.example/" + std::to_string(i),
                  "2025-01-0" + std::to_string(i + 1) + "T00:00:00Z");
  }
  base.db().connection().exec("INSERT INTO app_settings (key, value) VALUES ('theme', '" +
                              std::string(GetParam()) + "')");
  const auto rest_shot = base.folder() / "rest.png";
  const auto window = run_window(
      base, rest_shot,
      {"ZELVO_TEST_UI_CLICKS=hold:refresh,shot:held_button,release,hold:summary:1,shot:held_row_"
       "button,release,hover:header:Title,shot:hovered_header,hold:header:Title,shot:held_"
       "header,release"});
  if (window.skipped) GTEST_SKIP() << window.why;
  const auto& err = window.result.err;
  ASSERT_EQ(window.result.status, 0) << err;
  EXPECT_THAT(err, Not(HasSubstr("no control to click")));
  const Screenshot rest = load_screenshot(rest_shot);
  ASSERT_TRUE(rest.pixels);
  for (const char* shot : {"held_button", "held_row_button", "hovered_header", "held_header"}) {
    SCOPED_TRACE(shot);
    const auto place = shot_place(err, shot);
    ASSERT_TRUE(place.has_value()) << err;
    const Screenshot image = load_screenshot(base.folder() / (std::string(shot) + ".png"));
    ASSERT_TRUE(image.pixels);
    const Painted state = painted(image, *place);
    const Painted at_rest = painted(rest, *place);
    EXPECT_NE(state.fill, at_rest.fill) << "not drawn in its state at " << *place;
    EXPECT_GE(state.ratio, 4.5) << "text " << state.text << " on " << state.fill;
  }
}

INSTANTIATE_TEST_SUITE_P(Themes, HeldAndHovered, ::testing::ValuesIn(kThemes),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, ' ');
                           return name;
                         });

// A status coming moves nothing below it: the table's rows stay at the same
// height.
TEST(DesktopWindowLayout, TheTableStaysWhereItWasWhenAStatusAppears) {
  ConsoleDatabase base("intel.db");
  for (int i = 0; i < 5; ++i) {
    base.add_item("https://news.example/" + std::to_string(i), "2025-01-01T00:00:00Z");
  }
  StandInCli cli({.status = 1, .err = "Error: the export failed\n"});
  const auto window = run_window(
      base, base.folder() / "after.png",
      {"ZELVO_TI_CLI=" + cli.path().string(),
       "ZELVO_TEST_UI_CLICKS=hover:summary:1,shot:before,stix,hover:summary:1,shot:after"});
  if (window.skipped) GTEST_SKIP() << window.why;
  const auto& err = window.result.err;
  ASSERT_EQ(window.result.status, 0) << err;
  EXPECT_THAT(err, HasSubstr("status: Export failed (status exit code: 1)"));
  const auto before = shot_place(err, "before");
  const auto after = shot_place(err, "after");
  ASSERT_TRUE(before && after) << err;
  EXPECT_EQ(after->y0, before->y0);
}

const char* const kToolbar[] = {"refresh", "ingest", "enrich", "stix",     "yara",
                                "snort",   "stats",  "weekly", "settings", "about"};

class AtWidth : public ::testing::TestWithParam<int> {};

// The Weekly Report window opens in the room below the toolbar and left of
// every row button ("Copy" included) of a full table, and every toolbar
// control lies whole inside the window, at the smallest width and the usual.
TEST_P(AtWidth, TheWeeklyWindowKeepsClearOfTheToolbarAndEveryRowButton) {
  const int width = GetParam();
  ConsoleDatabase base;
  for (int i = 0; i < 30; ++i) {
    base.add_item("https://news.example/" + std::to_string(i), "2025-01-01T00:00:00Z");
  }
  const auto shot = base.folder() / "weekly.png";
  const auto window = run_window(
      base, shot,
      {"ZELVO_TEST_UI_WINDOW_WIDTH=" + std::to_string(width), "ZELVO_TEST_UI_CLICKS=weekly"});
  if (window.skipped) GTEST_SKIP() << window.why;
  const auto& err = window.result.err;
  ASSERT_EQ(window.result.status, 0) << err;
  const auto placed = controls(err);
  ASSERT_TRUE(placed.contains("weekly:window")) << err;
  const Rect weekly = placed.at("weekly:window");
  EXPECT_GE(weekly.x0, 0);
  EXPECT_LE(weekly.x1, width);
  EXPECT_LE(weekly.y1, 670);
  int row_buttons = 0;
  for (const auto& [key, place] : placed) {
    const bool row_button =
        key.starts_with("copy:") || key.starts_with("summary:") || key.starts_with("techniques:");
    if (!row_button) continue;
    ++row_buttons;
    EXPECT_FALSE(place.overlaps(weekly)) << key << " at " << place << ", window " << weekly;
  }
  EXPECT_GE(row_buttons, 3 * 20);
  for (const char* key : kToolbar) {
    ASSERT_TRUE(placed.contains(key)) << key;
    const Rect place = placed.at(key);
    EXPECT_FALSE(place.overlaps(weekly)) << key << " at " << place << ", window " << weekly;
    EXPECT_LE(place.x1, width) << key << " is cut at the window's edge";
    EXPECT_LT(place.y1, weekly.y0) << key;
  }
}

// A failure that arrives while the Weekly Report window is open is seen: the
// window lies below the status line, and the line shows the failure in its
// colour.
TEST_P(AtWidth, AFailureArrivingWhileTheWeeklyWindowIsOpenIsSeen) {
  const int width = GetParam();
  ConsoleDatabase base("intel.db");
  for (int i = 0; i < 30; ++i) {
    base.add_item("https://news.example/" + std::to_string(i), "2025-01-01T00:00:00Z");
  }
  StandInCli cli({.status = 1, .err = "Error: the lookups failed\n"});
  const auto shot = base.folder() / "failure.png";
  const auto window = run_window(
      base, shot,
      {"ZELVO_TI_CLI=" + cli.path().string(), "ZELVO_TEST_UI_WINDOW_WIDTH=" + std::to_string(width),
       "ZELVO_TEST_UI_CLICKS=weekly,enrich"});
  if (window.skipped) GTEST_SKIP() << window.why;
  const auto& err = window.result.err;
  ASSERT_EQ(window.result.status, 0) << err;
  EXPECT_THAT(err, HasSubstr("(failure)"));
  EXPECT_THAT(err, HasSubstr("open: weekly"));
  const auto placed = controls(err);
  ASSERT_TRUE(placed.contains("weekly:window") && placed.contains("status_line")) << err;
  const Rect status = placed.at("status_line");
  EXPECT_FALSE(status.overlaps(placed.at("weekly:window")))
      << "status " << status << ", window " << placed.at("weekly:window");
  const Screenshot image = load_screenshot(shot);
  ASSERT_TRUE(image.pixels);
  int failure_pixels = 0;
  for (int y = status.y0; y < status.y1; ++y) {
    for (int x = status.x0; x < status.x1; ++x) {
      const unsigned char* p = image.at(x, y);
      // The failure's red, blended with the background at the glyphs' edges.
      failure_pixels += p[0] > 200 && p[1] < 150 && p[2] < 150 ? 1 : 0;
    }
  }
  EXPECT_GT(failure_pixels, 0) << "no failure text in the status line at " << status;
}

// Every line of the weekly report shows whole: a line wider than the
// report's area wraps inside it, at the smallest width as at the usual.
TEST_P(AtWidth, TheWeeklyReportShowsEveryLineWhole) {
  const int width = GetParam();
  ConsoleDatabase base;
  std::string title;
  while (title.size() < 400) title += "Operation Long Title runs past the report's edge ";
  base.add_item("https://news.example/long", "2099-01-01T00:00:00Z", std::nullopt, title);
  const auto window = run_window(
      base, base.folder() / "weekly.png",
      {"ZELVO_TEST_UI_WINDOW_WIDTH=" + std::to_string(width), "ZELVO_TEST_UI_CLICKS=weekly"});
  if (window.skipped) GTEST_SKIP() << window.why;
  const auto& err = window.result.err;
  ASSERT_EQ(window.result.status, 0) << err;
  const auto placed = controls(err);
  ASSERT_TRUE(placed.contains("weekly:text") && placed.contains("weekly:report")) << err;
  const Rect area = placed.at("weekly:text");
  const Rect report = placed.at("weekly:report");
  EXPECT_LE(area.x1, width);
  EXPECT_LE(report.x1, area.x1) << "report " << report << " is cut by its area " << area;
}

INSTANTIATE_TEST_SUITE_P(Widths, AtWidth, ::testing::Values(1100, 1460),
                         [](const auto& info) { return std::to_string(info.param); });

// Escape closes the open settings menu, its submenu with it.
TEST(DesktopWindowLayout, EscapeClosesTheSettingsMenu) {
  ConsoleDatabase base;
  const auto window = run_window(base, base.folder() / "menu.png",
                                 {"ZELVO_TEST_UI_CLICKS=settings,themes,key:escape"});
  if (window.skipped) GTEST_SKIP() << window.why;
  ASSERT_EQ(window.result.status, 0) << window.result.err;
  EXPECT_THAT(window.result.err, HasSubstr("; open: none"));
  EXPECT_THAT(window.result.err, Not(HasSubstr("no control to click")));
}

}  // namespace
}  // namespace zelvo::desktop
