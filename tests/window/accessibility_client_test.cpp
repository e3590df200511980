// SPDX-License-Identifier: GPL-3.0-or-later
// The stage seen by a real AT-SPI client: a stage with a few controls on a private display, and
// a python client over the accessibility bus that reads names, roles, states and places, presses
// a button, sets a slider and waits for the control the press added.
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"
#include "win/stage/api/stage_view.h"
#include "win/stage/graphics/stage_graphics.h"
#include "win/window/stage_window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The exit status with which the client says AT-SPI cannot be used on this machine.
constexpr int kClientSkipped = 77;

nui::Node clientNode(int32_t kind, const std::string& id, const std::string& name, nui::Rect rect,
               const std::string& parent = {}) {
  nui::Node n;
  n.role = kind;
  n.id = id;
  n.name = name;
  n.rect = rect;
  n.visibleRect = rect;
  n.parentId = parent;
  return n;
}

struct AccessibleStage : NUIStageDelegate {
  std::vector<nui::Node> nodes;
  std::vector<std::string> received;
  AccessibleStage() {
    nodes.push_back(clientNode(0, "toolbar", "Barra", {0, 0, 400, 40}));
    nodes.push_back(clientNode(3, "open", "Apri", {10, 20, 80, 24}, "toolbar"));
    nodes.push_back(clientNode(3, "add", "Aggiungi", {100, 8, 80, 24}, "toolbar"));
    nui::Node show = clientNode(4, "show", "Luminosità", {10, 60, 120, 20});
    show.on = true;
    nodes.push_back(show);
    nui::Node exposure = clientNode(8, "exposure", "Esposizione", {10, 90, 200, 20});
    exposure.value = 0.25f;
    exposure.minimum = -1;
    exposure.maximum = 1;
    nodes.push_back(exposure);
    nodes.push_back(clientNode(14, "cell", "IMG_0001.CR3", {10, 120, 100, 100}));
    nui::Node hidden = clientNode(13, "hidden", "Nascosta", {10, -200, 100, 20});
    hidden.visibleRect = {};
    nodes.push_back(hidden);
    nodes.push_back(clientNode(3, "open", "Doppione", {0, 0, 1, 1})); // a repeated id is not published
  }
  const std::vector<nui::Node>* accessibleNodes(NUIStageView*) override { return &nodes; }
  void pressNode(NUIStageView* view, const std::string& id) override {
    received.push_back("press " + id);
    if (id == "add") nodes.push_back(clientNode(3, "new", "Nuova cartella", {10, 240, 120, 24}));
    view->setNeedsDisplay();
  }
  void setNodeValue(NUIStageView*, double value, const std::string& id) override {
    std::ostringstream s;
    s << "value " << id << " " << value;
    received.push_back(s.str());
  }
};

// Each "node ID key=value ..." line of the client, by id.
std::map<std::string, std::map<std::string, std::string>> parseNodes(const std::string& output) {
  std::map<std::string, std::map<std::string, std::string>> nodes;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("node ", 0) != 0) continue;
    std::istringstream words(line.substr(5));
    std::string id, word, key;
    words >> id;
    auto& fields = nodes[id];
    // Values may hold spaces (names): a word without "=" continues the previous value.
    while (words >> word) {
      const size_t eq = word.find('=');
      if (eq != std::string::npos && word.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == eq) {
        key = word.substr(0, eq);
        fields[key] = word.substr(eq + 1);
      } else if (!key.empty()) {
        fields[key] += " " + word;
      }
    }
  }
  return nodes;
}

bool hasWord(const std::string& list, const std::string& word) {
  std::istringstream items(list);
  std::string item;
  while (std::getline(items, item, ','))
    if (item == word) return true;
  return false;
}

TEST(AccessibilityClient, SeesTheStagesControlsAndPressesReachTheStage) {
  if (!pm::test::haveWindowTools()) GTEST_SKIP() << "Xvfb, openbox, xdotool, xprop or import missing";
  pm::test::TestDisplay display(1024, 768, true);
  ASSERT_TRUE(display.ok()) << display.error();
  pm::test::PrivateAccessibilityBus bus;
  if (!bus.error().empty()) GTEST_SKIP() << bus.error();
  unsetenv("NO_AT_BRIDGE");
  unsetenv("GDK_SCALE");
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  // The stage window keeps its current stage for the life of the process.
  static AccessibleStage& stage = *new AccessibleStage;
  int attached = -1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Accessibility");
  gtk_window_set_default_size(GTK_WINDOW(window), 500, 400);
  auto* area = static_cast<GtkWidget*>(pm::stage::createStageWindow(&stage, [&](bool ok) { attached = ok; }));
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_widget_show_all(window);
  ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return attached != -1; }, 30s));
  if (!attached) GTEST_SKIP() << "no OpenGL 3.3 on this display: " << pm::stage::graphicsLastError();

  // The client talks to this process over the bus, so the main loop must run meanwhile.
  std::string output;
  std::atomic<int> status{-2};
  std::thread client([&] {
    status = pm::test::run({pm::test::pythonWithBindings(), pm::test::dataPath("window/atspi_client.py"),
                            std::to_string(getpid()), "tree", "press:add", "set:exposure:0.5",
                            "set:exposure:9", "wait:Nuova cartella"},
                           &output);
  });
  const bool finished = pm::test::pumpMainContextUntil([&] { return status != -2; }, 120s);
  while (status == -2) pm::test::pumpMainContext(100ms); // the client's own limits end it
  client.join();
  ASSERT_TRUE(finished) << "the client did not finish\n" << output;
  if (status == kClientSkipped) GTEST_SKIP() << output;
  ASSERT_EQ(status, 0) << output;

  const auto nodes = parseNodes(output);
  struct Expect {
    std::string id, parent, role, name, extents;
    std::vector<std::string> states, noStates;
    std::string actions, value;
  } expects[] = {
      {"toolbar", "-", "grouping", "Barra", "0,0,400,40", {"showing", "enabled"}, {}, "-", "-"},
      {"open", "toolbar", "push_button", "Apri", "10,20,80,24", {"showing", "enabled"}, {}, "press", "-"},
      {"show", "-", "check_box", "Luminosità", "10,60,120,20", {"checked", "checkable"}, {}, "press", "-"},
      {"exposure", "-", "slider", "Esposizione", "10,90,200,20", {"enabled"}, {}, "-", "0.25/-1..1"},
      {"cell",
       "-",
       "table_cell",
       "IMG_0001.CR3",
       "10,120,100,100",
       {"focusable", "selectable"},
       {"focused"},
       "press",
       "-"},
      {"hidden", "-", "list_item", "Nascosta", "10,-200,100,20", {"visible"}, {"showing"}, "press", "-"},
  };
  for (const Expect& e : expects) {
    auto it = nodes.find(e.id);
    ASSERT_NE(it, nodes.end()) << e.id << " not published\n" << output;
    const auto& f = it->second;
    EXPECT_EQ(f.at("parent"), e.parent) << e.id;
    EXPECT_EQ(f.at("role"), e.role) << e.id;
    EXPECT_EQ(f.at("name"), e.name) << e.id;
    EXPECT_EQ(f.at("extents"), e.extents) << e.id;
    EXPECT_EQ(f.at("actions"), e.actions) << e.id;
    EXPECT_EQ(f.at("value"), e.value) << e.id;
    for (const auto& s : e.states) {
      EXPECT_TRUE(hasWord(f.at("states"), s)) << e.id << " lacks " << s;
    }
    for (const auto& s : e.noStates) {
      EXPECT_FALSE(hasWord(f.at("states"), s)) << e.id << " has " << s;
    }
  }
  EXPECT_EQ(output.find("Doppione"), std::string::npos) << output;
  EXPECT_NE(output.find("pressed add ok"), std::string::npos) << output;
  EXPECT_NE(output.find("wait Nuova cartella ok"), std::string::npos) << output;

  // The slider's values were kept inside its range. The press runs from the main loop after the
  // client's call returned, so it may come after the values.
  std::vector<std::string> received = stage.received;
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, (std::vector<std::string>{"press add", "value exposure 0.5", "value exposure 1"}));
  gtk_widget_destroy(window);
}

} // namespace
