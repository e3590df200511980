// SPDX-License-Identifier: GPL-3.0-or-later
// The test surface read by a real AT-SPI client at GTK scales 1 and 2: roles, names, states and
// extents of its regions, a press, a slider set beyond its range, a toggle's change signalled,
// a section header opened, the fields' names; and a list published through a hosted drawing
// area, selected from the client.
#include "win/native/accessibility_layer.h"
#include "win/native/surface.h"

#include "tests/native/dialog_test_support.h"
#include "tests/native/test_surface.h"
#include "tests/support/test_support.h"
#include "win/stage/fonts/stage_fonts.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace pm::ui;

// A photo list as the stage would publish it: a list and its items, one selected.
struct ListHost : pm::uia::Host {
  // Has to be set before the client selects anything, because press hands it to frameDrawn.
  GtkWidget* area = nullptr;
  // Holds the full id, prefix included, since nodes compares it with item.id and not with the bare
  // name.
  std::string selected = "b:A";
  // The elements are built afresh from `selected` on each call, so a changed selection shows the
  // next time the host is asked.
  void nodes(std::vector<pm::uia::ElementInfo>& out) override {
    pm::uia::ElementInfo list;
    list.id = "photos";
    list.role = pm::uia::kRoleList;
    list.name = "Photos";
    list.invokable = false;
    list.right = 300;
    list.bottom = 90;
    out.push_back(list);
    int top = 0;
    for (const char* name : {"A", "B", "C"}) {
      pm::uia::ElementInfo item;
      item.id = std::string("b:") + name;
      item.parentId = "photos";
      item.role = pm::uia::kRoleListItem;
      item.name = name;
      item.selected = item.id == selected;
      item.top = top;
      // The right side moves `top` on for the next item after item.top has taken the old value: A
      // spans 0 to 30, B 30 to 60 and C 60 to 90, which fills the list's height of 90.
      item.bottom = top += 30;
      item.right = 300;
      out.push_back(item);
    }
  }
  // The id is stored before the frame is announced, so a reader that answers the announcement
  // finds the new selection. It isn't checked against the items: an unknown id would leave none
  // selected.
  void press(const std::string& id) override {
    selected = id;
    pm::uia::frameDrawn(area);
  }
  void focusNode(const std::string&) override {}
  void setValue(const std::string&, double) override {}
  void focusStage() override {}
  void scrollIntoView(const std::string&) override {}
};

// One "node ..." line of the client: fields in a fixed order, names with spaces.
std::map<std::string, std::map<std::string, std::string>> parseNodes(const std::string& output) {
  std::map<std::string, std::map<std::string, std::string>> nodes;
  std::istringstream lines(output);
  // The order has to match the client's line, because the search for each key starts after the
  // place where the one before was found.
  const char* keys[] = {"parent", "role", "name", "states", "actions", "extents", "value"};
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("node ", 0) != 0) continue;
    std::vector<size_t> at;
    // Five is the length of "node ", so the search starts at the id.
    size_t from = 5;
    for (const char* key : keys) {
      const size_t p = line.find(std::string(" ") + key + "=", from);
      if (p == std::string::npos) break;
      at.push_back(p);
      from = p + 1;
    }
    // A line that lacks a key is dropped whole, so the at() calls on a kept node's fields can't
    // throw.
    if (at.size() != std::size(keys)) continue;
    std::map<std::string, std::string> fields;
    for (size_t i = 0; i < at.size(); ++i) {
      // The two extra characters are the space before the key and the "=" after it: for " role="
      // the value starts 2 + 4 = 6 characters on.
      const size_t start = at[i] + 2 + std::strlen(keys[i]);
      const size_t end = i + 1 < at.size() ? at[i + 1] : line.size();
      fields[keys[i]] = line.substr(start, end - start);
    }
    // The id runs up to " parent=", which keeps ids with spaces such as "check:Show hidden files"
    // in one piece. If an id comes twice, the later line replaces the earlier.
    nodes[line.substr(5, at[0] - 5)] = fields;
  }
  return nodes;
}

// Compares whole items between commas, so a word that is only part of a state's name doesn't
// count. An empty list holds no word.
bool hasWord(const std::string& list, const std::string& word) {
  std::istringstream items(list);
  for (std::string item; std::getline(items, item, ',');)
    if (item == word) return true;
  return false;
}

// The parameter is the GTK scale.
class SurfaceAccessibility : public ::testing::TestWithParam<int> {};

TEST_P(SurfaceAccessibility, AClientReadsAndOperatesTheSurface) {
  const int scale = GetParam();
  pm::test::pinNativeFonts();
  pm::test::GtkOnDisplay gtk(scale);
  if (!gtk.skipReason.empty()) GTEST_SKIP() << gtk.skipReason;
  pm::test::useGtkScales();
  pm::stage::setIconFolderForTesting(std::string(PM_SOURCE_DIR) + "/Resources/icons");

  Surface surface;
  pm::test::TestPage page;
  // The section starts closed: the table below expects no "expanded" state, and the client's
  // expand then has something to change.
  page.advanced = false;
  page.attach(surface);
  // The rectangle grows with the scale, so the window measures 480 by 640 logical pixels at both
  // scales.
  ASSERT_TRUE(surface.create(nullptr, nullptr, style::visible, 0,
                             {40 * scale, 40 * scale, 520 * scale, 680 * scale}, "Accessible surface"));
  ListHost listHost;
  GtkWidget* listWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(listWindow), "Photo list");
  gtk_window_set_default_size(GTK_WINDOW(listWindow), 300, 120);
  listHost.area = GTK_WIDGET(pm::uia::createHostedDrawingArea(&listHost, nullptr));
  gtk_container_add(GTK_CONTAINER(listWindow), listHost.area);
  gtk_widget_show_all(listWindow);
  ASSERT_TRUE(pm::test::pumpMainContextUntil(
      [&] {
        // count comes first because operator[] would add an empty entry for a field that isn't
        // there yet.
        return surface.edits.count("notes") && surface.edits["notes"].input &&
               gtk_widget_get_mapped(listWindow);
      },
      15s));
  pm::test::pumpMainContext(300ms);

  std::string output;
  // -2 means the client is still running, so run must not return it. Atomic because the client's
  // thread writes it while this one polls.
  std::atomic<int> status{-2};
  // The client waits for answers that this process gives from its main loop, so it runs on a
  // thread of its own while this thread keeps the loop turning.
  std::thread client([&] {
    // The order of the steps matters: the tree is read before anything changes, and listening
    // starts before the press whose signal is to be heard.
    status = pm::test::run({pm::test::pythonWithBindings(), pm::test::dataPath("window/atspi_client.py"),
                            std::to_string(getpid()), "tree", "press:button:OK", "set:slider:quality:150",
                            "listen:object:state-changed:checked", "press:check:Show hidden files",
                            "heard:check:Show hidden files|object:state-changed:checked",
                            "action:group:Advanced|expand", "waitstate:group:Advanced|expanded",
                            "select:photos|1", "selection:photos|B", "widgets:Accessible surface"},
                           &output);
  });
  const bool finished = pm::test::pumpMainContextUntil([&] { return status != -2; }, 120s);
  while (status == -2) pm::test::pumpMainContext(100ms); // the client's own limits end it
  // Joined before any assertion can return, since destroying a joinable std::thread ends the
  // program. After the join, `output` can be read without a race.
  client.join();
  ASSERT_TRUE(finished) << output;
  // Checked before the status is compared with 0, so that a client that reports a skip doesn't
  // count as a failure.
  if (status == pm::test::kAccessibilitySkipped) GTEST_SKIP() << output;
  EXPECT_EQ(status, 0) << output;

  // What the client read before acting: the regions of the first paints.
  const auto nodes = parseNodes(output);
  // Gives a region as "left,top,width,height" in logical pixels, rounded outwards so that the box
  // covers the whole region. At scale 2, a left of 31 and a right of 100 become 15 and 50, a width
  // of 35.
  auto extentsOf = [&](const std::string& id) {
    const int i = surface.findNode(id);
    EXPECT_GE(i, 0) << id;
    // EXPECT_GE records the failure but doesn't return, so this keeps -1 from being used as an
    // index.
    if (i < 0) return std::string();
    const RECT r = surface.regions[size_t(i)].rect;
    const int left = int(std::floor(double(r.left) / scale)), top = int(std::floor(double(r.top) / scale));
    const int right = int(std::ceil(double(r.right) / scale)),
              bottom = int(std::ceil(double(r.bottom) / scale));
    return std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(right - left) + "," +
           std::to_string(bottom - top);
  };
  // `states` must all be present and `noStates` all absent; a state in neither list isn't checked.
  // Actions and value are compared as exact text, with "-" for none.
  struct Expect {
    std::string id, role, name;
    std::vector<std::string> states, noStates;
    std::string actions, value;
  } expects[] = {
      {"button:OK", "push_button", "OK", {"enabled", "focusable", "showing"}, {}, "press", "-"},
      {"button:Later", "push_button", "Later", {"showing"}, {"enabled", "focusable"}, "-", "-"},
      {"slider:exposure", "slider", "Exposure", {"enabled", "focusable"}, {}, "-", "0.25/-1..1"},
      {"check:Show hidden files", "check_box", "Show hidden files", {"checkable"}, {"checked"}, "press", "-"},
      {"combo:Theme", "combo_box", "Theme", {"enabled"}, {}, "press,expand,collapse", "-"},
      {"radio:Medium", "radio_button", "Medium", {"checked"}, {}, "press", "-"},
      {"group:Advanced",
       "push_button",
       "Advanced",
       {"expandable"},
       {"expanded"},
       "press,expand,collapse",
       "-"},
      {"text:Appearance", "label", "Appearance", {"showing"}, {"focusable"}, "-", "-"},
  };
  for (const Expect& e : expects) {
    auto it = nodes.find(e.id);
    ASSERT_NE(it, nodes.end()) << e.id << " not published\n" << output;
    const auto& f = it->second;
    EXPECT_EQ(f.at("role"), e.role) << e.id;
    EXPECT_EQ(f.at("name"), e.name) << e.id;
    EXPECT_EQ(f.at("actions"), e.actions) << e.id;
    EXPECT_EQ(f.at("value"), e.value) << e.id;
    for (const auto& s : e.states) EXPECT_TRUE(hasWord(f.at("states"), s)) << e.id << " lacks " << s;
    for (const auto& s : e.noStates) EXPECT_FALSE(hasWord(f.at("states"), s)) << e.id << " has " << s;
  }
  // Places in logical pixels of the window (the regions have not moved: nothing above them changed).
  EXPECT_EQ(nodes.at("slider:exposure").at("extents"), extentsOf("slider:exposure"));
  EXPECT_EQ(nodes.at("radio:Medium").at("extents"), extentsOf("radio:Medium"));
  EXPECT_EQ(nodes.at("photos").at("role"), "list");

  // What the actions did.
  EXPECT_NE(output.find("pressed button:OK ok"), std::string::npos) << output;
  // The page's own log shows that the press reached its handler, beyond the client's report of
  // success.
  EXPECT_NE(std::find(page.log.begin(), page.log.end(), "ok"), page.log.end());
  EXPECT_EQ(page.quality, 100); // kept inside its range
  EXPECT_TRUE(page.hidden);
  EXPECT_NE(output.find("heard check:Show hidden files object:state-changed:checked ok"), std::string::npos)
      << output;
  EXPECT_TRUE(page.advanced);
  EXPECT_NE(output.find("selection photos B ok"), std::string::npos) << output;
  // The client selected index 1, which counts from zero and so is B; the host received it as a
  // press with the item's id.
  EXPECT_EQ(listHost.selected, "b:B");
  // The fields carry their names: the label, or the cue of a field without one.
  const std::vector<pm::test::Widget> widgets = pm::test::parseWidgets(output);
  for (const char* name : {"Name", "Search", "Notes"}) {
    bool found = false;
    for (const pm::test::Widget& w : widgets) found |= w.name == name && w.role == "text";
    EXPECT_TRUE(found) << name << "\n" << output;
  }
  surface.destroyWindow();
  // Destroyed while listHost, whose address the drawing area was given, is still in scope.
  gtk_widget_destroy(listWindow);
  pm::stage::setIconFolderForTesting({});
}

INSTANTIATE_TEST_SUITE_P(Scales, SurfaceAccessibility, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Names the two runs scale1 and scale2 in place of gtest's bare
                           // indices.
                           return "scale" + std::to_string(info.param);
                         });

} // namespace
