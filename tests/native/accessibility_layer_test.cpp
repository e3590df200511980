// SPDX-License-Identifier: GPL-3.0-or-later
// The ATK side of the accessibility layer, in-process on a private display: the tree built from
// parent ids, what each object shows, the signals of a changed frame, and actions and values
// carried back to the host.
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"
#include "win/native/accessibility_layer.h"
#include "win/stage/api/uia_node.h"

#include <atk/atk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using pm::uia::ElementInfo;

// Plays both ends of the accessibility layer: a fake host supplies element records, and the tests
// read the resulting ATK objects as a client would. Records are changed in place and take effect
// when a frame is reported drawn, after which the signals and the tree are compared with expected
// text. Requests travel the other way, from ATK calls to the host's list of calls. Nothing is read
// from the host until a client first looks at the tree, so tests fill the records before that
// look. A record made here is a 10 by 10 box, named after its id when no name is given.
ElementInfo element(const std::string& id, int32_t role, const std::string& name = {},
                    const std::string& parent = {}) {
  ElementInfo e;
  e.id = id;
  e.parentId = parent;
  e.role = role;
  e.name = name.empty() ? id : name;
  e.right = 10;
  e.bottom = 10;
  return e;
}

// Stands in for the application: it hands out whatever the test put in the records and logs each
// request as a line of text, so that both content and order can be compared.
struct FakeHost : pm::uia::Host {
  std::vector<ElementInfo> records;
  std::vector<std::string> calls;
  int reads = 0;
  void nodes(std::vector<ElementInfo>& out) override {
    ++reads;
    // Appends to the caller's list instead of replacing it; the order of the records decides the
    // order of siblings in the tree.
    out.insert(out.end(), records.begin(), records.end());
  }
  void press(const std::string& id) override { calls.push_back("press " + id); }
  void focusNode(const std::string& id) override { calls.push_back("focus " + id); }
  void setValue(const std::string& id, double v) override {
    char text[64];
    // The %g format drops trailing zeros, so 0.5 is logged as "value exp 0.5" and 1.0 as "value
    // exp 1".
    std::snprintf(text, sizeof text, "value %s %g", id.c_str(), v);
    calls.push_back(text);
  }
  void focusStage() override { calls.push_back("stage"); }
  void scrollIntoView(const std::string& id) override { calls.push_back("scroll " + id); }
};

// Tells objects apart by their "id" attribute. The result is empty for an object without one,
// which is how the drawing area itself is recognised.
std::string idOf(AtkObject* object) {
  std::string id;
  AtkAttributeSet* set = atk_object_get_attributes(object);
  for (GSList* l = set; l; l = l->next) {
    auto* a = static_cast<AtkAttribute*>(l->data);
    if (std::string(a->name) == "id") id = a->value;
  }
  // The caller owns the attribute set; the value was copied into a string first, so freeing it
  // here leaves the result intact.
  atk_attribute_set_free(set);
  return id;
}

std::string attribute(AtkObject* object, const std::string& name) {
  // A dash marks an attribute that is absent, which keeps it distinct from one that is present but
  // empty.
  std::string value = "-";
  AtkAttributeSet* set = atk_object_get_attributes(object);
  for (GSList* l = set; l; l = l->next) {
    auto* a = static_cast<AtkAttribute*>(l->data);
    if (name == a->name) value = a->value;
  }
  atk_attribute_set_free(set);
  return value;
}

// "a(b,c),d": ids below object, children in brackets.
std::string treeOf(AtkObject* object) {
  std::string out;
  const int n = atk_object_get_n_accessible_children(object);
  for (int i = 0; i < n; ++i) {
    AtkObject* child = atk_object_ref_accessible_child(object, i);
    if (!out.empty()) out += ",";
    out += idOf(child);
    // Each child must point back to its parent and its own index, so each tree comparison also
    // checks that upward and downward links agree.
    EXPECT_EQ(atk_object_get_parent(child), object) << idOf(child);
    EXPECT_EQ(atk_object_get_index_in_parent(child), i) << idOf(child);
    const std::string below = treeOf(child);
    if (!below.empty()) out += "(" + below + ")";
    g_object_unref(child);
  }
  return out;
}

// The child with an id, searched depth first (a reference the caller drops).
AtkObject* find(AtkObject* object, const std::string& id) {
  const int n = atk_object_get_n_accessible_children(object);
  for (int i = 0; i < n; ++i) {
    AtkObject* child = atk_object_ref_accessible_child(object, i);
    // Returns with the reference just taken, which passes to the caller. On the other path the
    // child is released after its subtree was searched, since a match below holds a reference of
    // its own.
    if (idOf(child) == id) return child;
    AtkObject* below = find(child, id);
    g_object_unref(child);
    if (below) return below;
  }
  return nullptr;
}

bool hasState(AtkObject* object, AtkStateType state) {
  AtkStateSet* set = atk_object_ref_state_set(object);
  const bool has = atk_state_set_contains_state(set, state);
  g_object_unref(set);
  return has;
}

void pump() {
  // Does not block: it dispatches what is ready and stops as soon as an iteration finds nothing to
  // do.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Records signals as lines of text in the order they arrive. It holds a reference on each watched
// object, so that one the layer drops in the meantime can still be disconnected at the end.
struct Events {
  std::vector<std::string> log;
  std::vector<AtkObject*> watched;
  ~Events() {
    for (AtkObject* o : watched) {
      // The handlers carry this object's address as their data, so they must be gone before it is
      // destroyed; a later signal would otherwise write to a dead log.
      g_signal_handlers_disconnect_by_data(o, this);
      g_object_unref(o);
    }
  }
  static void onChildren(AtkObject* parent, guint index, gpointer child, gpointer self) {
    auto* e = static_cast<Events*>(self);
    const std::string where = idOf(parent).empty() ? "area" : idOf(parent);
    // The detail is not passed to the handler; removed children report a defunct state.
    const bool defunct = hasState(ATK_OBJECT(child), ATK_STATE_DEFUNCT);
    // The index is the one the signal carries. The suffix shows whether the child was already
    // defunct while the handler ran, not what became of it later.
    e->log.push_back(where + " " + std::to_string(index) + " " + idOf(ATK_OBJECT(child)) +
                     (defunct ? " defunct" : ""));
  }
  static void onState(AtkObject* object, const gchar* name, gboolean on, gpointer self) {
    static_cast<Events*>(self)->log.push_back(idOf(object) + " " + name + (on ? "+" : "-"));
  }
  static void onName(AtkObject* object, GParamSpec*, gpointer self) {
    static_cast<Events*>(self)->log.push_back(idOf(object) + " name " + atk_object_get_name(object));
  }
  void watchChildren(AtkObject* object) {
    watched.push_back(ATK_OBJECT(g_object_ref(object)));
    // Add and remove get separate handlers because a handler is not told which detail fired. Each
    // lets the common one append its line, then puts its own word in front.
    g_signal_connect(object, "children-changed::add",
                     G_CALLBACK(+[](AtkObject* p, guint i, gpointer c, gpointer s) {
                       onChildren(p, i, c, s);
                       static_cast<Events*>(s)->log.back().insert(0, "add ");
                     }),
                     this);
    g_signal_connect(object, "children-changed::remove",
                     G_CALLBACK(+[](AtkObject* p, guint i, gpointer c, gpointer s) {
                       onChildren(p, i, c, s);
                       static_cast<Events*>(s)->log.back().insert(0, "remove ");
                     }),
                     this);
  }
  void watchObject(AtkObject* object) {
    watched.push_back(ATK_OBJECT(g_object_ref(object)));
    g_signal_connect(object, "state-change", G_CALLBACK(onState), this);
    // The detail limits this to name changes; other property notifications of the object leave no
    // line.
    g_signal_connect(object, "notify::accessible-name", G_CALLBACK(onName), this);
  }
};

class AccessibilityLayer : public ::testing::Test {
protected:
  void SetUp() override {
    // A skip or a failed assertion leaves this function early, yet the tear-down still runs, so
    // the window pointer may be null there.
    if (!pm::test::haveProgram("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    display_ = std::make_unique<pm::test::TestDisplay>(800, 600, false);
    ASSERT_TRUE(display_->ok()) << display_->error();
    setenv("NO_AT_BRIDGE", "1", 1); // these tests talk to the objects directly
    // The scale has to be in the environment before GTK starts. The extents test relies on it: two
    // window pixels make one logical pixel.
    setenv("GDK_SCALE", "2", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 300, 200);
    area_ = static_cast<GtkWidget*>(pm::uia::createHostedGLArea(&host_, nullptr));
    gtk_container_add(GTK_CONTAINER(window_), area_);
    gtk_widget_show_all(window_);
    // Showing a window only requests it. The loop runs until the area is really mapped, for ten
    // seconds at most, so that states and places have a live window behind them.
    pm::test::pumpMainContextUntil([&] { return gtk_widget_get_mapped(area_); }, 10s);
    // GTK keeps ownership of this object, so unlike the children fetched in the tests it is not
    // released.
    root_ = gtk_widget_get_accessible(area_);
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
    // Lets work left in the main loop by the destroyed window run now, while the fake host it may
    // refer to still exists.
    pump();
  }

  std::unique_ptr<pm::test::TestDisplay> display_;
  FakeHost host_;
  GtkWidget* window_ = nullptr;
  GtkWidget* area_ = nullptr;
  AtkObject* root_ = nullptr;
};

TEST_F(AccessibilityLayer, TreeFollowsParentIdsInTheHostsOrder) {
  using namespace pm::uia;
  // The records mix good and broken parents. Items whose parent is themselves or missing move to
  // the top, the loop is cut at its first member so y hangs below x, and the second "open" and the
  // record without id are dropped.
  host_.records = {
      element("bar", kRoleGroup),
      element("open", kRoleButton, "Apri", "bar"),
      element("save", kRoleButton, "", "bar"),
      element("title", kRoleText),
      element("self", kRoleDataItem, "", "self"), // its own parent
      element("x", kRoleGroup, "", "y"),
      element("y", kRoleGroup, "", "x"), // a loop
      element("orphan", kRoleButton, "", "missing"),
      element("open", kRoleButton, "Duplicate", "bar"),
      element("", kRoleButton, "no id"),
  };
  EXPECT_FALSE(pm::uia::isActive());
  pm::uia::frameDrawn(area_); // no client has looked yet: the host is not even asked
  EXPECT_EQ(host_.reads, 0);

  EXPECT_EQ(treeOf(root_), "bar(open,save),title,self,x(y),orphan");
  EXPECT_TRUE(pm::uia::isActive());
  // The whole walk above, with its many child and parent queries, cost one read of the host; the
  // tree is then served from the layer's own copy.
  EXPECT_EQ(host_.reads, 1);
  AtkObject* open = find(root_, "open");
  ASSERT_NE(open, nullptr);
  // When an id occurs twice the first record wins, so the name is not "Duplicate".
  EXPECT_STREQ(atk_object_get_name(open), "Apri");
  g_object_unref(open);
}

TEST_F(AccessibilityLayer, ObjectsShowRolesStatesActionsAndPlaces) {
  using namespace pm::uia;
  struct Case {
    ElementInfo e;
    AtkRole role;
    std::vector<AtkStateType> has, hasNot;
    int actions;
  };
  ElementInfo box = element("box", kRoleCheckBox, "Mostra");
  // The same selected flag reads differently by role: a check box reports it as checked, a table
  // cell as selected.
  box.selected = true;
  ElementInfo off = element("off", kRoleButton, "Lontano");
  // Scrolled out of sight means still visible in ATK's terms but not showing. Being disabled
  // removes the enabled and sensitive states, though the press action stays listed.
  off.offscreen = true;
  off.enabled = false;
  ElementInfo cell = element("cell", kRoleDataItem, "IMG_0001.CR3");
  cell.focusable = true;
  cell.focused = true;
  cell.selected = true;
  cell.positionInSet = 3;
  cell.sizeOfSet = 40;
  ElementInfo text = element("label", kRoleText, "Titolo");
  // An element that cannot be invoked must offer no action at all, which the expected count of 0
  // checks.
  text.invokable = false;
  text.helpText = "Il nome della cartella";
  text.valueText = "42 foto";
  const Case cases[] = {
      {box,
       ATK_ROLE_CHECK_BOX,
       {ATK_STATE_CHECKED, ATK_STATE_CHECKABLE, ATK_STATE_SHOWING, ATK_STATE_ENABLED},
       {ATK_STATE_SELECTED, ATK_STATE_FOCUSABLE},
       1},
      {off,
       ATK_ROLE_PUSH_BUTTON,
       {ATK_STATE_VISIBLE},
       {ATK_STATE_SHOWING, ATK_STATE_ENABLED, ATK_STATE_SENSITIVE},
       1},
      {cell,
       ATK_ROLE_TABLE_CELL,
       {ATK_STATE_FOCUSABLE, ATK_STATE_FOCUSED, ATK_STATE_SELECTED, ATK_STATE_SELECTABLE},
       {ATK_STATE_CHECKED},
       1},
      {text, ATK_ROLE_LABEL, {ATK_STATE_SHOWING}, {ATK_STATE_FOCUSABLE, ATK_STATE_SELECTED}, 0},
  };
  for (const Case& c : cases) host_.records.push_back(c.e);
  // This first question makes the layer read the host, so the records have to be complete before
  // it.
  ASSERT_EQ(atk_object_get_n_accessible_children(root_), 4);
  for (const Case& c : cases) {
    AtkObject* o = find(root_, c.e.id);
    ASSERT_NE(o, nullptr) << c.e.id;
    EXPECT_EQ(atk_object_get_role(o), c.role) << c.e.id;
    EXPECT_STREQ(atk_object_get_name(o), c.e.name.c_str());
    // Elements without help text must give an empty description and not a null one, because the
    // comparison tells the two apart.
    EXPECT_STREQ(atk_object_get_description(o), c.e.helpText.c_str());
    for (AtkStateType s : c.has) {
      EXPECT_TRUE(hasState(o, s)) << c.e.id << " " << atk_state_type_get_name(s);
    }
    for (AtkStateType s : c.hasNot) {
      EXPECT_FALSE(hasState(o, s)) << c.e.id << " " << atk_state_type_get_name(s);
    }
    EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(o)), c.actions) << c.e.id;
    if (c.actions) {
      EXPECT_STREQ(atk_action_get_name(ATK_ACTION(o), 0), "press");
    }
    g_object_unref(o);
  }
  AtkObject* o = find(root_, "cell");
  EXPECT_EQ(attribute(o, "posinset"), "3");
  EXPECT_EQ(attribute(o, "setsize"), "40");
  g_object_unref(o);
  o = find(root_, "label");
  EXPECT_EQ(attribute(o, "valuetext"), "42 foto");
  // The label has no position in a set, so the attribute is left out altogether instead of being
  // shown as zero.
  EXPECT_EQ(attribute(o, "posinset"), "-");
  g_object_unref(o);
}

TEST_F(AccessibilityLayer, ExtentsAreTheAreasPlacePlusWindowPixelsOverTheScale) {
  ASSERT_EQ(gtk_widget_get_scale_factor(area_), 2);
  ElementInfo e = element("b", pm::uia::kRoleButton);
  e.left = 25; // 12.5 logical pixels: the box grows outwards
  e.top = 10;
  e.right = 51;
  e.bottom = 30;
  ElementInfo child = element("c", pm::uia::kRoleButton, "", "b");
  child.left = 40;
  child.top = 20;
  child.right = 50;
  child.bottom = 30;
  host_.records = {e, child};
  ASSERT_EQ(atk_object_get_n_accessible_children(root_), 1);
  gint rx, ry, rw, rh;
  // Measures the area first, because the tests below compare differences: where the area lies
  // inside its window must not matter.
  atk_component_get_extents(ATK_COMPONENT(root_), &rx, &ry, &rw, &rh, ATK_XY_WINDOW);
  AtkObject* b = find(root_, "b");
  AtkObject* c = find(root_, "c");
  ASSERT_TRUE(b && c);
  gint x, y, w, h;
  atk_component_get_extents(ATK_COMPONENT(b), &x, &y, &w, &h, ATK_XY_WINDOW);
  // Left and top round down, right and bottom round up: 25 / 2 = 12.5 gives 12 and 51 / 2 = 25.5
  // gives 26, so no part of the element falls outside its box.
  EXPECT_EQ(x - rx, 12);
  EXPECT_EQ(y - ry, 5);
  EXPECT_EQ(w, 14); // 12 .. 26
  EXPECT_EQ(h, 10);
  atk_component_get_extents(ATK_COMPONENT(c), &x, &y, &w, &h, ATK_XY_PARENT);
  // Relative to the parent's rounded box: the child starts at 40 / 2 = 20 and the parent at 12,
  // not 12.5, which leaves 8.
  EXPECT_EQ(x, 20 - 12);
  EXPECT_EQ(y, 10 - 5);
  gint sx, sy, bx, by;
  atk_component_get_extents(ATK_COMPONENT(root_), &sx, &sy, nullptr, nullptr, ATK_XY_SCREEN);
  atk_component_get_extents(ATK_COMPONENT(b), &bx, &by, nullptr, nullptr, ATK_XY_SCREEN);
  EXPECT_EQ(bx - sx, 12);
  EXPECT_EQ(by - sy, 5);
  g_object_unref(b);
  g_object_unref(c);
}

TEST_F(AccessibilityLayer, AFrameTellsWhatWasAddedRemovedAndChanged) {
  using namespace pm::uia;
  host_.records = {element("a", kRoleButton, "Uno"), element("b", kRoleButton), element("c", kRoleCheckBox),
                   element("g", kRoleGroup), element("s", kRoleSlider)};
  // Builds the tree before anything is watched, so that its first construction leaves no lines in
  // the log.
  ASSERT_EQ(treeOf(root_), "a,b,c,g,s");
  Events events;
  events.watchChildren(root_);
  // The references are kept through the frames below, so an object can still be examined after the
  // layer has let go of it.
  AtkObject* a = find(root_, "a");
  AtkObject* b = find(root_, "b");
  AtkObject* c = find(root_, "c");
  AtkObject* g = find(root_, "g");
  AtkObject* s = find(root_, "s");
  events.watchChildren(g);
  events.watchObject(a);
  events.watchObject(c);

  // The same records again: silence.
  pm::uia::frameDrawn(area_);
  EXPECT_TRUE(events.log.empty());

  // b goes, d comes, a is renamed, c is ticked.
  host_.records = {element("a", kRoleButton, "Due"), element("c", kRoleCheckBox), element("g", kRoleGroup),
                   element("s", kRoleSlider), element("d", kRoleButton)};
  host_.records[1].selected = true;
  pm::uia::frameDrawn(area_);
  // Removals count in the old order, where b stood at 1, and additions in the new one, where d
  // comes last at 4. No line ends in "defunct": b is still alive while its removal is signalled
  // and changes state afterwards, as the next check shows.
  EXPECT_EQ(events.log,
            (std::vector<std::string>{"remove area 1 b", "a name Due", "c checked+", "add area 4 d"}));
  EXPECT_TRUE(hasState(b, ATK_STATE_DEFUNCT));
  EXPECT_EQ(atk_object_get_n_accessible_children(root_), 5);
  AtkObject* a2 = find(root_, "a");
  EXPECT_EQ(a2, a); // kept objects keep their identity
  g_object_unref(a2);

  // d moves into g.
  events.log.clear();
  // The last record is d. A new parent is told as a removal from the old one followed by an
  // addition to the new one, each with the index valid there.
  host_.records.back().parentId = "g";
  pm::uia::frameDrawn(area_);
  EXPECT_EQ(events.log, (std::vector<std::string>{"remove area 4 d", "add g 0 d"}));
  EXPECT_EQ(treeOf(root_), "a,c,g(d),s");

  // The slider gains a range: it becomes an object that offers a value, in the same place.
  events.log.clear();
  // The interfaces of a GObject are fixed by its type, so an existing object cannot start offering
  // a value. The layer has to replace it, and clients holding the old one find it defunct.
  host_.records[3].hasRange = true;
  host_.records[3].rangeEditable = true;
  pm::uia::frameDrawn(area_);
  EXPECT_EQ(events.log, (std::vector<std::string>{"remove area 3 s", "add area 3 s"}));
  EXPECT_TRUE(hasState(s, ATK_STATE_DEFUNCT));
  AtkObject* s2 = find(root_, "s");
  ASSERT_NE(s2, nullptr);
  EXPECT_TRUE(ATK_IS_VALUE(s2));
  EXPECT_FALSE(ATK_IS_VALUE(s));
  g_object_unref(s2);

  // The window goes: everything left is defunct and the area has no children.
  pm::uia::windowGone(area_);
  EXPECT_TRUE(hasState(a, ATK_STATE_DEFUNCT));
  EXPECT_TRUE(hasState(g, ATK_STATE_DEFUNCT));
  EXPECT_EQ(atk_object_get_n_accessible_children(root_), 0);
  // An object a client still holds after the window has gone must answer with no children,
  // although g contained d a moment ago.
  EXPECT_EQ(atk_object_get_n_accessible_children(g), 0);
  for (AtkObject* o : {a, b, c, g, s}) g_object_unref(o);
}

TEST_F(AccessibilityLayer, FocusGainIsAnnouncedOnlyWhenAsked) {
  using namespace pm::uia;
  ElementInfo c1 = element("c1", kRoleDataItem), c2 = element("c2", kRoleDataItem);
  c1.focusable = c2.focusable = true;
  c1.focused = true;
  host_.records = {c1, c2};
  ASSERT_EQ(atk_object_get_n_accessible_children(root_), 2);
  Events events;
  AtkObject* o1 = find(root_, "c1");
  AtkObject* o2 = find(root_, "c2");
  events.watchObject(o1);
  events.watchObject(o2);
  // The tree was built with c1 already focused, which announced nothing. This call reports the
  // gain even though no record has changed.
  pm::uia::focusChanged(area_);
  EXPECT_EQ(events.log, (std::vector<std::string>{"c1 focused+"}));

  events.log.clear();
  host_.records[0].focused = false;
  host_.records[1].focused = true;
  pm::uia::frameDrawn(area_); // the loss is a state change; the gain waits for focusChanged
  EXPECT_EQ(events.log, (std::vector<std::string>{"c1 focused-"}));
  pm::uia::focusChanged(area_);
  // The log was not cleared in between, so the loss from the frame comes first and the gain
  // appears only after the explicit call.
  EXPECT_EQ(events.log, (std::vector<std::string>{"c1 focused-", "c2 focused+"}));
  g_object_unref(o1);
  g_object_unref(o2);
}

TEST_F(AccessibilityLayer, ActionsAndValuesReachTheHost) {
  using namespace pm::uia;
  ElementInfo open = element("open", kRoleButton);
  ElementInfo off = element("off", kRoleButton);
  off.enabled = false;
  ElementInfo label = element("label", kRoleText);
  label.invokable = false;
  ElementInfo slider = element("exp", kRoleSlider);
  slider.invokable = false;
  slider.hasRange = slider.rangeEditable = true;
  slider.minimum = -1;
  slider.maximum = 1;
  slider.value = 0.25;
  slider.step = 0.05;
  slider.valueText = "+0,25 EV";
  ElementInfo meter = element("meter", kRoleProgressBar);
  meter.invokable = false;
  meter.hasRange = true;
  meter.maximum = 100;
  ElementInfo cell = element("cell", kRoleDataItem);
  cell.focusable = true;
  host_.records = {open, off, label, slider, meter, cell};
  ASSERT_EQ(atk_object_get_n_accessible_children(root_), 6);
  // Hands out a borrowed pointer, good only while the layer keeps the object; a frame that drops
  // or replaces the element ends that.
  auto object = [&](const char* id) {
    AtkObject* o = find(root_, id);
    EXPECT_NE(o, nullptr) << id;
    g_object_unref(o); // the layer keeps its own reference
    return o;
  };

  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(object("open")), 0));
  EXPECT_TRUE(host_.calls.empty()); // performed from the main loop, after the client's call returned
  pump();
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"press open"}));
  // A plain button has a single action at index 0, so index 1 is refused. The disabled button and
  // the label refuse even index 0, and none of the three queues a press.
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(object("open")), 1));
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(object("off")), 0));
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(object("label")), 0));
  pump();
  EXPECT_EQ(host_.calls.size(), 1u);

  AtkValue* v = ATK_VALUE(object("exp"));
  gdouble current = 0;
  gchar* text = nullptr;
  atk_value_get_value_and_text(v, &current, &text);
  EXPECT_DOUBLE_EQ(current, 0.25);
  EXPECT_STREQ(text, "+0,25 EV");
  // The text is a copy the caller must free, and so is the range fetched next, which has its own
  // free function.
  g_free(text);
  AtkRange* range = atk_value_get_range(v);
  ASSERT_NE(range, nullptr);
  EXPECT_DOUBLE_EQ(atk_range_get_lower_limit(range), -1);
  EXPECT_DOUBLE_EQ(atk_range_get_upper_limit(range), 1);
  atk_range_free(range);
  EXPECT_DOUBLE_EQ(atk_value_get_increment(v), 0.05);

  host_.calls.clear();
  // Values, focus and scrolling reach the host within the call itself: the list is compared below
  // without running the main loop, unlike a press.
  atk_value_set_value(v, 0.5);
  atk_value_set_value(v, 7); // kept inside the range
  atk_value_set_value(v, -7);
  // NaN and infinity are dropped, not moved to a limit. Of the five values sent to the slider only
  // 0.5, 7 as 1 and -7 as -1 are logged.
  atk_value_set_value(v, std::nan(""));
  atk_value_set_value(v, INFINITY);
  atk_value_set_value(ATK_VALUE(object("meter")), 50); // a meter cannot be set
  EXPECT_TRUE(atk_component_grab_focus(ATK_COMPONENT(object("cell"))));
  // The button was not marked focusable, so the request is refused and nothing is sent to the
  // host.
  EXPECT_FALSE(atk_component_grab_focus(ATK_COMPONENT(object("open"))));
  EXPECT_TRUE(atk_component_scroll_to(ATK_COMPONENT(object("cell")), ATK_SCROLL_ANYWHERE));
  // Focusing the area itself, not an element in it, is carried to the host as a request to focus
  // the stage.
  EXPECT_TRUE(atk_component_grab_focus(ATK_COMPONENT(root_)));
  gint x = -1;
  atk_component_get_extents(ATK_COMPONENT(root_), &x, nullptr, nullptr, nullptr, ATK_XY_WINDOW);
  EXPECT_EQ(x, 0); // the area's other component calls are still the widget's own
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"value exp 0.5", "value exp 1", "value exp -1",
                                                   "focus cell", "scroll cell", "stage"}));

  // A press still waiting when the window goes is dropped.
  host_.calls.clear();
  // True means only that the press was accepted and is waiting. The host must not be called for a
  // window that has gone in the meantime.
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(object("open")), 0));
  pm::uia::windowGone(area_);
  pump();
  EXPECT_TRUE(host_.calls.empty());
}

TEST_F(AccessibilityLayer, ListsOfferTheSelectionOfTheirChildren) {
  using namespace pm::uia;
  ElementInfo list = element("photos", kRoleList, "Foto");
  list.invokable = false;
  ElementInfo a = element("a", kRoleListItem, "A", "photos");
  ElementInfo b = element("b", kRoleListItem, "B", "photos");
  ElementInfo off = element("off", kRoleListItem, "Spento", "photos");
  off.enabled = false;
  ElementInfo note = element("note", kRoleText, "Nota", "photos");
  a.selected = true;
  host_.records = {list, a, b, off, note};
  ASSERT_EQ(atk_object_get_n_accessible_children(root_), 1);
  AtkObject* o = find(root_, "photos");
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(ATK_IS_SELECTION(o));
  AtkSelection* sel = ATK_SELECTION(o);
  EXPECT_EQ(atk_selection_get_selection_count(sel), 1);
  // Here the index counts selected children only, so 0 is the first selected one wherever it
  // stands. The calls below that test or add a selection count all children of the list.
  AtkObject* first = atk_selection_ref_selection(sel, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(idOf(first), "a");
  g_object_unref(first);
  EXPECT_TRUE(atk_selection_is_child_selected(sel, 0));
  EXPECT_FALSE(atk_selection_is_child_selected(sel, 1));

  // Succeeds without a press, because the wanted state already holds; only the second call leads
  // to one.
  EXPECT_TRUE(atk_selection_add_selection(sel, 0)); // selected already: nothing to do
  EXPECT_TRUE(atk_selection_add_selection(sel, 1));
  EXPECT_FALSE(atk_selection_add_selection(sel, 2)); // disabled
  EXPECT_FALSE(atk_selection_add_selection(sel, 3)); // text is not selectable
  // The list has four children, so index 9 lies past the end and must be refused without touching
  // anything.
  EXPECT_FALSE(atk_selection_add_selection(sel, 9));
  // Clearing is refused: the host interface offers a press on an item but no request to deselect
  // everything.
  EXPECT_FALSE(atk_selection_clear_selection(sel));
  pump();
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"press b"}));

  // The host selects b: the list tells clients its selection changed.
  int changes = 0;
  g_signal_connect(o, "selection-changed",
                   G_CALLBACK(+[](AtkObject*, gpointer n) { ++*static_cast<int*>(n); }), &changes);
  // Two items change in one frame, one losing and one gaining the selection, yet the list must
  // signal once.
  host_.records[1].selected = false;
  host_.records[2].selected = true;
  pm::uia::frameDrawn(area_);
  EXPECT_EQ(changes, 1);
  first = atk_selection_ref_selection(sel, 0);
  EXPECT_EQ(idOf(first), "b");
  g_object_unref(first);
  // The handler writes to a local counter, so it is disconnected as soon as the count has been
  // checked.
  g_signal_handlers_disconnect_by_data(o, &changes);

  // A list that stops being one becomes another object.
  host_.records[0].role = kRoleGroup;
  pm::uia::frameDrawn(area_);
  AtkObject* now = find(root_, "photos");
  EXPECT_FALSE(ATK_IS_SELECTION(now));
  EXPECT_TRUE(hasState(o, ATK_STATE_DEFUNCT));
  g_object_unref(now);
  g_object_unref(o);
}

TEST_F(AccessibilityLayer, SectionHeadersShowWhetherTheyAreOpenAndOpenOnlyWhenClosed) {
  using namespace pm::uia;
  ElementInfo open = element("group:Advanced", kRoleSplitButton, "Advanced");
  // For a section header the selected flag means open: it shows as expanded, and the selected
  // state stays off.
  open.selected = true;
  ElementInfo closed = element("group:More", kRoleSplitButton, "More");
  ElementInfo combo = element("combo:Theme", kRoleComboBox, "Theme");
  host_.records = {open, closed, combo};
  ASSERT_EQ(atk_object_get_n_accessible_children(root_), 3);
  AtkObject* o = find(root_, "group:Advanced");
  AtkObject* c = find(root_, "group:More");
  AtkObject* m = find(root_, "combo:Theme");
  ASSERT_TRUE(o && c && m);
  EXPECT_TRUE(hasState(o, ATK_STATE_EXPANDABLE));
  EXPECT_TRUE(hasState(o, ATK_STATE_EXPANDED));
  EXPECT_FALSE(hasState(o, ATK_STATE_SELECTED));
  EXPECT_FALSE(hasState(c, ATK_STATE_EXPANDED));
  ASSERT_EQ(atk_action_get_n_actions(ATK_ACTION(o)), 3);
  EXPECT_STREQ(atk_action_get_name(ATK_ACTION(o), 1), "expand");
  EXPECT_STREQ(atk_action_get_name(ATK_ACTION(o), 2), "collapse");
  // A press toggles a header, so asking an open one to expand must succeed without pressing, or it
  // would close. The same goes for collapsing a closed one.
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(o), 1)); // open already
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(c), 2)); // closed already
  pump();
  EXPECT_TRUE(host_.calls.empty());
  // Both requests now call for a change, and each becomes the same plain press; the host is not
  // told whether it was to open or to close.
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(o), 2));
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(c), 1));
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(m), 1)); // a drop-down opens when pressed
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(m), 2)); // and is never open to close
  pump();
  EXPECT_EQ(host_.calls,
            (std::vector<std::string>{"press group:Advanced", "press group:More", "press combo:Theme"}));

  // Opening is told as a state change.
  Events events;
  events.watchObject(c);
  host_.records[1].selected = true;
  pm::uia::frameDrawn(area_);
  // The changed flag is announced under the name of the state it shows as, "expanded", and brings
  // no other line with it.
  EXPECT_EQ(events.log, (std::vector<std::string>{"group:More expanded+"}));
  for (AtkObject* x : {o, c, m}) g_object_unref(x);
}

TEST(AccessibilityRoles, RoleNumbersShowAsAtkRoles) {
  // Needs neither display nor window, since the mapping is a plain function. Several numbers may
  // share one ATK role, as 1, 10 and 11 do, and 0 and 19, just outside the known range, must give
  // the unknown role.
  const std::pair<int32_t, AtkRole> cases[] = {
      {1, ATK_ROLE_PUSH_BUTTON},  {2, ATK_ROLE_CHECK_BOX},     {3, ATK_ROLE_RADIO_BUTTON},
      {4, ATK_ROLE_COMBO_BOX},    {5, ATK_ROLE_SLIDER},        {6, ATK_ROLE_LIST_ITEM},
      {7, ATK_ROLE_PAGE_TAB},     {8, ATK_ROLE_PAGE_TAB_LIST}, {9, ATK_ROLE_LINK},
      {10, ATK_ROLE_PUSH_BUTTON}, {11, ATK_ROLE_PUSH_BUTTON},  {12, ATK_ROLE_ENTRY},
      {13, ATK_ROLE_LABEL},       {14, ATK_ROLE_IMAGE},        {15, ATK_ROLE_GROUPING},
      {16, ATK_ROLE_TABLE_CELL},  {17, ATK_ROLE_LIST},         {18, ATK_ROLE_PROGRESS_BAR},
      {0, ATK_ROLE_UNKNOWN},      {19, ATK_ROLE_UNKNOWN},
  };
  for (const auto& [role, atk] : cases) EXPECT_EQ(pm::uia::controlTypeOfRole(role), atk) << role;
}

} // namespace
