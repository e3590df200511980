// SPDX-License-Identifier: GPL-3.0-or-later
// The accessible object types: the hosted areas' accessible (the root the clients walk into:
// the stage's GL area or a surface's drawing area) and one object per published element with
// its component, action, value and selection interfaces.
#include "foundation/log.h"
#include "win/native/accessibility_layer.h"
#include "win/native/accessibility_published.h"

#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

namespace pm::uia::detail {
namespace {

// Runs a call into the host (stage code) so that nothing thrown crosses back into ATK.
template <typename F> void guarded(const char* what, F&& f) {
  // The callers are C code, which C++ exceptions must not unwind through. A failure is only
  // logged, so methods that return TRUE after a guarded call do so even when the host threw.
  try {
    f();
  } catch (const std::exception& e) {
    pm::log::write("stage", std::string("accessibility: ") + what + " failed: " + e.what());
  } catch (...) {
    pm::log::write("stage", std::string("accessibility: ") + what + " failed");
  }
}

} // namespace
} // namespace pm::uia::detail

using pm::uia::detail::guarded;
using pm::uia::detail::NodeData;
using pm::uia::detail::Published;

// ---- The GL area and its accessible ----------------------------------------------------------

struct PmStageArea {
  // GObject casts between an instance and its parent type by address, so the parent struct has to
  // stay the first member. The same holds for the class structs and for the types below.
  GtkGLArea parent_instance;
};
struct PmStageAreaClass {
  GtkGLAreaClass parent_class;
};

struct PmStageAccessible {
  GtkWidgetAccessible parent_instance;
};
struct PmStageAccessibleClass {
  GtkWidgetAccessibleClass parent_class;
};

// Declared ahead because the type macro below names it.
static void pmStageComponentInit(AtkComponentIface* iface);

G_DEFINE_TYPE_WITH_CODE(PmStageAccessible, pm_stage_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, pmStageComponentInit))
G_DEFINE_TYPE(PmStageArea, pm_stage_area, GTK_TYPE_GL_AREA)

struct PmSurfaceArea {
  GtkDrawingArea parent_instance;
};
struct PmSurfaceAreaClass {
  GtkDrawingAreaClass parent_class;
};
// A separate widget type is needed because the GTK parent differs. Both area types share
// PmStageAccessible as their accessible.
G_DEFINE_TYPE(PmSurfaceArea, pm_surface_area, GTK_TYPE_DRAWING_AREA)

namespace {

// Gives null once the widget is gone from the accessible or windowGone has forgotten it; the root
// then acts as if it had no elements.
Published* publishedOfRoot(AtkObject* root) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(root));
  return widget ? pm::uia::detail::publishedFor(widget) : nullptr;
}

// The pointer leads into the published tree and holds only until the next sync replaces it. A
// parent without children has no entry, so null also means none.
const std::vector<std::string>* childIds(Published* p, const std::string& parentId) {
  if (!p) return nullptr;
  auto it = p->children.find(parentId);
  return it == p->children.end() ? nullptr : &it->second;
}

// ATK's ref_child hands the caller a reference of its own, hence the g_object_ref. An index
// outside the list gives null.
AtkObject* refChildOf(Published* p, const std::string& parentId, gint i) {
  const std::vector<std::string>* ids = childIds(p, parentId);
  if (!ids || i < 0 || static_cast<size_t>(i) >= ids->size()) return nullptr;
  auto it = p->objects.find((*ids)[static_cast<size_t>(i)]);
  return it == p->objects.end() ? nullptr : ATK_OBJECT(g_object_ref(it->second));
}

// The first question for children is what switches publishing on. Activation has to come before
// childIds, or the first client would be told there are none.
gint stageGetNChildren(AtkObject* root) {
  Published* p = publishedOfRoot(root);
  if (!p) return 0;
  pm::uia::detail::activate(*p);
  const std::vector<std::string>* ids = childIds(p, "");
  return ids ? static_cast<gint>(ids->size()) : 0;
}

// Activates as well, since a client may ask for a child without having asked for the count.
AtkObject* stageRefChild(AtkObject* root, gint i) {
  Published* p = publishedOfRoot(root);
  if (!p) return nullptr;
  pm::uia::detail::activate(*p);
  return refChildOf(p, "", i);
}

// A client focusing the area gives the keyboard focus to the stage through its host.
gboolean stageGrabFocus(AtkComponent* component) {
  Published* p = publishedOfRoot(ATK_OBJECT(component));
  if (!p) return FALSE;
  guarded("focus the stage", [&] { p->host->focusStage(); });
  return TRUE;
}

// The parent's initialize runs first, so the role set here is the one that stays.
void stageInitialize(AtkObject* root, gpointer data) {
  ATK_OBJECT_CLASS(pm_stage_accessible_parent_class)->initialize(root, data);
  root->role = ATK_ROLE_PANEL;
}

} // namespace

static void pm_stage_accessible_class_init(PmStageAccessibleClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->initialize = stageInitialize;
  atk->get_n_children = stageGetNChildren;
  atk->ref_child = stageRefChild;
}
static void pm_stage_accessible_init(PmStageAccessible*) {}

// The vtable starts as a copy of the widget accessible's: only the focus request is replaced.
static void pmStageComponentInit(AtkComponentIface* iface) {
  iface->grab_focus = stageGrabFocus;
}

// GTK creates an accessible of this type when the widget is first asked for one, and that is how
// the published tree gets its root.
static void pm_stage_area_class_init(PmStageAreaClass* klass) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), pm_stage_accessible_get_type());
}
static void pm_stage_area_init(PmStageArea*) {}

static void pm_surface_area_class_init(PmSurfaceAreaClass* klass) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), pm_stage_accessible_get_type());
}
static void pm_surface_area_init(PmSurfaceArea*) {}

// ---- Node objects ------------------------------------------------------------------------------

struct PmNodeAccessible {
  // One published element. GObject allocates the instance as plain zeroed memory and runs no C++
  // constructors, so the record with its strings lives behind a pointer.
  AtkObject parent_instance;
  // Owned: created in pm_node_accessible_init and deleted in nodeFinalize.
  NodeData* data;
};
struct PmNodeAccessibleClass {
  AtkObjectClass parent_class;
};
// A subtype is needed because GObject attaches interfaces to types and not to single instances.
// Only elements with a range should offer AtkValue, and for the same reason lists have their own
// type for AtkSelection. An element that changes kind therefore gets a new object in sync.
struct PmRangeNodeAccessible {
  PmNodeAccessible parent_instance;
};
struct PmRangeNodeAccessibleClass {
  PmNodeAccessibleClass parent_class;
};
struct PmListNodeAccessible {
  PmNodeAccessible parent_instance;
};
struct PmListNodeAccessibleClass {
  PmNodeAccessibleClass parent_class;
};

static void pmNodeComponentInit(AtkComponentIface* iface);
static void pmNodeActionInit(AtkActionIface* iface);
static void pmNodeValueInit(AtkValueIface* iface);
static void pmNodeSelectionInit(AtkSelectionIface* iface);

G_DEFINE_TYPE_WITH_CODE(PmNodeAccessible, pm_node_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, pmNodeComponentInit)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, pmNodeActionInit))
G_DEFINE_TYPE_WITH_CODE(PmRangeNodeAccessible, pm_range_node_accessible, pm_node_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, pmNodeValueInit))
G_DEFINE_TYPE_WITH_CODE(PmListNodeAccessible, pm_list_node_accessible, pm_node_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION, pmNodeSelectionInit))

namespace {

// An unchecked cast that also takes the interface pointers, such as AtkAction*, because they
// address the same instance. It is valid for node objects only; nodeData is the checked form.
NodeData* dataOf(gpointer object) {
  return reinterpret_cast<PmNodeAccessible*>(object)->data;
}

// The node's data while its window is still published; null for a defunct object.
NodeData* liveData(gpointer object) {
  NodeData* d = dataOf(object);
  return d && !d->defunct && d->owner ? d : nullptr;
}

// Answers from the record even when the object is defunct. The text belongs to the record and
// changes with the next sync that updates it.
const gchar* nodeGetName(AtkObject* object) {
  NodeData* d = dataOf(object);
  return d ? d->info.name.c_str() : "";
}

const gchar* nodeGetDescription(AtkObject* object) {
  NodeData* d = dataOf(object);
  return d ? d->info.helpText.c_str() : "";
}

AtkRole nodeGetRole(AtkObject* object) {
  NodeData* d = dataOf(object);
  return d ? static_cast<AtkRole>(pm::uia::controlTypeOfRole(d->info.role)) : ATK_ROLE_UNKNOWN;
}

// Needs live data, because the children are found through the owner, which retire clears.
gint nodeGetNChildren(AtkObject* object) {
  NodeData* d = liveData(object);
  const std::vector<std::string>* ids = d ? childIds(d->owner, d->info.id) : nullptr;
  return ids ? static_cast<gint>(ids->size()) : 0;
}

AtkObject* nodeRefChild(AtkObject* object, gint i) {
  NodeData* d = liveData(object);
  return d ? refChildOf(d->owner, d->info.id, i) : nullptr;
}

// Searches the same list that refChildOf indexes, so the two agree. Gives -1 when the object is
// defunct or has no place in the tree.
gint nodeGetIndexInParent(AtkObject* object) {
  NodeData* d = liveData(object);
  if (!d) return -1;
  auto parent = d->owner->parentOf.find(d->info.id);
  if (parent == d->owner->parentOf.end()) return -1;
  const std::vector<std::string>* ids = childIds(d->owner, parent->second);
  if (!ids) return -1;
  auto it = std::find(ids->begin(), ids->end(), d->info.id);
  return it == ids->end() ? -1 : static_cast<gint>(it - ids->begin());
}

AtkStateSet* nodeRefStateSet(AtkObject* object) {
  AtkStateSet* set = atk_state_set_new();
  NodeData* d = dataOf(object);
  // A retired object reports DEFUNCT and nothing else, although its last record is still there.
  if (!d || d->defunct || !d->owner) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  for (AtkStateType s : pm::uia::detail::statesOf(d->info)) atk_state_set_add_state(set, s);
  return set;
}

// Uses GLib's allocator because ATK frees the set and its strings with g_free. The returned list
// head has to be kept, since appending to an empty list creates it.
AtkAttributeSet* addAttribute(AtkAttributeSet* set, const char* name, const std::string& value) {
  auto* a = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  a->name = g_strdup(name);
  a->value = g_strdup(value.c_str());
  return g_slist_append(set, a);
}

// The automation id, the place in a set and a value text are shown as object attributes.
AtkAttributeSet* nodeGetAttributes(AtkObject* object) {
  NodeData* d = dataOf(object);
  if (!d) return nullptr;
  AtkAttributeSet* set = addAttribute(nullptr, "id", d->info.id);
  // Numbers below 1 mean there is no place to tell. The third of eight tabs gets posinset 3 and
  // setsize 8; an element outside any set gets neither.
  if (d->info.positionInSet > 0) set = addAttribute(set, "posinset", std::to_string(d->info.positionInSet));
  if (d->info.sizeOfSet > 0) set = addAttribute(set, "setsize", std::to_string(d->info.sizeOfSet));
  if (!d->info.valueText.empty()) set = addAttribute(set, "valuetext", d->info.valueText);
  return set;
}

// Runs when the last reference goes, which can be long after retire if a client kept the object.
// The pointer is cleared before the parent's finalize, so a getter reached from there finds no
// data instead of freed memory.
void nodeFinalize(GObject* object) {
  delete dataOf(object);
  reinterpret_cast<PmNodeAccessible*>(object)->data = nullptr;
  G_OBJECT_CLASS(pm_node_accessible_parent_class)->finalize(object);
}

// -- Component

void nodeGetExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType type) {
  // Callers may pass null for the parts they do not want.
  const AtkRectangle r = pm::uia::detail::nodeExtents(ATK_OBJECT(component), type);
  if (x) *x = r.x;
  if (y) *y = r.y;
  if (width) *width = r.width;
  if (height) *height = r.height;
}

gboolean nodeGrabFocus(AtkComponent* component) {
  NodeData* d = liveData(component);
  if (!d || !d->info.focusable || !d->info.enabled) return FALSE;
  // The id is copied because the host's code could lead to a sync that rewrites this record while
  // the id is still in use. The setters below do the same.
  const std::string id = d->info.id;
  Published* p = d->owner;
  guarded("focus", [&] { p->host->focusNode(id); });
  return TRUE;
}

// Needs neither focusable nor enabled, since scrolling does not operate the element. The requested
// scroll type is not passed on.
gboolean nodeScrollTo(AtkComponent* component, AtkScrollType) {
  NodeData* d = liveData(component);
  if (!d) return FALSE;
  const std::string id = d->info.id;
  Published* p = d->owner;
  guarded("scroll into view", [&] { p->host->scrollIntoView(id); });
  return TRUE;
}

// -- Action

// A press waiting for the main loop: the client's call returns at once, so a stage that opens
// a menu or a dialog in its action never holds the client.
struct PendingPress {
  // Carries a reference, so the address cannot be reused by another widget before the press runs.
  GtkWidget* widget;
  std::string id;
};

gboolean runPendingPress(gpointer data) {
  auto* pending = static_cast<PendingPress*>(data);
  // Looked up again when the press runs: if the window was forgotten in the meantime, the press is
  // dropped.
  if (Published* p = pm::uia::detail::publishedFor(pending->widget))
    guarded("press", [&] { p->host->press(pending->id); });
  g_object_unref(pending->widget);
  delete pending;
  // Each queued press runs once.
  return G_SOURCE_REMOVE;
}

// Needs data with a live owner. It keeps the id and not the node, which may be retired before the
// main loop gets to the press.
void queuePress(NodeData* d) {
  auto* pending = new PendingPress{GTK_WIDGET(g_object_ref(d->owner->widget)), d->info.id};
  g_idle_add(runPendingPress, pending);
}

bool expandable(const pm::uia::ElementInfo& e) {
  return e.role == pm::uia::kRoleComboBox || e.role == pm::uia::kRoleSplitButton ||
         e.role == pm::uia::kRoleExpandButton;
}

// The element's actions in order: press when it is invokable, then expand and collapse for the
// kinds that open.
std::vector<const char*> actionsOf(const pm::uia::ElementInfo& e) {
  // The position in this list is the action number clients use, so count, name and execution all
  // build it here. An invokable drop-down has press 0, expand 1 and collapse 2; a header that is
  // not invokable has expand 0 and collapse 1.
  std::vector<const char*> names;
  if (e.invokable) names.push_back(pm::uia::kPressActionName);
  if (expandable(e)) {
    names.push_back(pm::uia::kExpandActionName);
    names.push_back(pm::uia::kCollapseActionName);
  }
  return names;
}

gint nodeGetNActions(AtkAction* action) {
  NodeData* d = dataOf(action);
  return d ? static_cast<gint>(actionsOf(d->info).size()) : 0;
}

// TRUE means that the press was queued or that nothing had to change, not that the host has acted.
gboolean nodeDoAction(AtkAction* action, gint i) {
  NodeData* d = liveData(action);
  if (!d || i < 0 || !d->info.enabled) return FALSE;
  const std::vector<const char*> names = actionsOf(d->info);
  if (static_cast<size_t>(i) >= names.size()) return FALSE;
  // Held as a std::string so that the comparisons below compare text and not addresses.
  const std::string name = names[static_cast<size_t>(i)];
  if (name != pm::uia::kPressActionName) {
    // Only a section header shows that it is open; the others are always closed until pressed.
    const bool open = d->info.role == pm::uia::kRoleSplitButton && d->info.selected;
    // Example: expand on an open section header matches its state and presses nothing, while
    // collapse presses it. On a drop-down, collapse does nothing and expand presses.
    const bool wanted = name == pm::uia::kExpandActionName;
    if (open == wanted) return TRUE;
  }
  // Press, expand and collapse all end in the same press; the host has no separate call for
  // opening here.
  queuePress(d);
  return TRUE;
}

const gchar* nodeGetActionName(AtkAction* action, gint i) {
  NodeData* d = dataOf(action);
  if (!d || i < 0) return nullptr;
  const std::vector<const char*> names = actionsOf(d->info);
  return static_cast<size_t>(i) < names.size() ? names[static_cast<size_t>(i)] : nullptr;
}

// -- Value

void nodeGetValueAndText(AtkValue* value, gdouble* current, gchar** text) {
  NodeData* d = dataOf(value);
  if (current) *current = d ? d->info.value : 0;
  // Duplicated because the caller frees the text. Null tells it that there is only the number.
  if (text) *text = d && !d->info.valueText.empty() ? g_strdup(d->info.valueText.c_str()) : nullptr;
}

AtkRange* nodeGetRange(AtkValue* value) {
  NodeData* d = dataOf(value);
  // A null range means that no limits are known. Otherwise the caller owns the new AtkRange.
  if (!d || !d->info.hasRange) return nullptr;
  return atk_range_new(d->info.minimum, d->info.maximum, nullptr);
}

gdouble nodeGetIncrement(AtkValue* value) {
  NodeData* d = dataOf(value);
  return d ? d->info.step : 0;
}

// Values from clients are kept inside the published range; a value that is not a finite
// number, or an element whose range cannot be edited, changes nothing.
bool applyValue(gpointer object, double v) {
  // The single way in for both setters. The record is not changed here: clients see the new value
  // once a later sync has read it back from the host.
  NodeData* d = liveData(object);
  if (!d || !d->info.hasRange || !d->info.rangeEditable || !d->info.enabled || !std::isfinite(v))
    return false;
  // With a range of 0 to 100, a request for 140 sets 100. NaN had to be refused before this, since
  // std::clamp would let it through. The clamp itself requires that minimum is not above maximum.
  v = std::clamp(v, d->info.minimum, d->info.maximum);
  const std::string id = d->info.id;
  Published* p = d->owner;
  guarded("set value", [&] { p->host->setValue(id, v); });
  return true;
}

// This ATK call returns nothing, so a refused value can be noticed only by its not changing.
void nodeSetValue(AtkValue* value, gdouble v) {
  applyValue(value, v);
}

// g_value_init expects a GValue that is still unset, so the caller has to pass a zeroed one.
void doubleValue(GValue* out, double v) {
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, v);
}

void nodeGetCurrentValue(AtkValue* value, GValue* out) {
  NodeData* d = dataOf(value);
  doubleValue(out, d ? d->info.value : 0);
}
void nodeGetMinimumValue(AtkValue* value, GValue* out) {
  NodeData* d = dataOf(value);
  doubleValue(out, d ? d->info.minimum : 0);
}
void nodeGetMaximumValue(AtkValue* value, GValue* out) {
  NodeData* d = dataOf(value);
  doubleValue(out, d ? d->info.maximum : 0);
}
void nodeGetMinimumIncrement(AtkValue* value, GValue* out) {
  NodeData* d = dataOf(value);
  doubleValue(out, d ? d->info.step : 0);
}
// Values of any other type are refused and not converted, because g_value_get_double is valid for
// doubles only.
gboolean nodeSetCurrentValue(AtkValue* value, const GValue* in) {
  if (!G_VALUE_HOLDS_DOUBLE(in)) return FALSE;
  return applyValue(value, g_value_get_double(in));
}

// -- Selection (lists): the selected children are those of a selectable role whose on-state is
// set; selecting a child presses it, unless it is selected already.

std::vector<std::string> listChildren(NodeData* d) {
  // Null data gives an empty list, so callers may call this before they check their data.
  const std::vector<std::string>* ids = d ? childIds(d->owner, d->info.id) : nullptr;
  return ids ? *ids : std::vector<std::string>{};
}

// Needs live list data, since it goes through the owner. Gives null when the id has no object.
NodeData* childData(NodeData* d, const std::string& id) {
  auto it = d->owner->objects.find(id);
  return it == d->owner->objects.end() ? nullptr : pm::uia::detail::nodeData(it->second);
}

// Keeps the child order. The numbers here count selected children only: when b and d of a, b, c, d
// are selected, selection 0 is b and 1 is d.
std::vector<std::string> selectedChildren(NodeData* d) {
  std::vector<std::string> out;
  for (const std::string& id : listChildren(d)) {
    NodeData* c = childData(d, id);
    if (c && c->info.selected && pm::uia::detail::isSelectableRole(c->info.role)) out.push_back(id);
  }
  return out;
}

// Here i counts all children, not just the selected ones.
gboolean listAddSelection(AtkSelection* selection, gint i) {
  NodeData* d = liveData(selection);
  const std::vector<std::string> ids = listChildren(d);
  if (!d || i < 0 || static_cast<size_t>(i) >= ids.size()) return FALSE;
  NodeData* c = childData(d, ids[static_cast<size_t>(i)]);
  if (!c || !pm::uia::detail::isSelectableRole(c->info.role)) return FALSE;
  // Checked before enabled and invokable, so asking for what is already selected succeeds even on
  // a disabled child, and no second press is sent.
  if (c->info.selected) return TRUE;
  if (!c->info.enabled || !c->info.invokable) return FALSE;
  // The child turns up as selected only when the press has run and a later sync has read the
  // host's records.
  queuePress(c);
  return TRUE;
}

gboolean listRefuse(AtkSelection*) {
  return FALSE; // one selected child at a time, chosen by selecting another
}
gboolean listRefuseIndex(AtkSelection*, gint) {
  return FALSE;
}

AtkObject* listRefSelection(AtkSelection* selection, gint i) {
  NodeData* d = liveData(selection);
  const std::vector<std::string> ids = selectedChildren(d);
  if (!d || i < 0 || static_cast<size_t>(i) >= ids.size()) return nullptr;
  // The [] lookup finds an existing entry, because selectedChildren lists only ids that have an
  // object. The caller gets its own reference.
  return ATK_OBJECT(g_object_ref(d->owner->objects[ids[static_cast<size_t>(i)]]));
}

// A defunct list counts as having nothing selected.
gint listGetSelectionCount(AtkSelection* selection) {
  return static_cast<gint>(selectedChildren(liveData(selection)).size());
}

// i is a place among all children, as in listAddSelection.
gboolean listIsChildSelected(AtkSelection* selection, gint i) {
  NodeData* d = liveData(selection);
  const std::vector<std::string> ids = listChildren(d);
  if (!d || i < 0 || static_cast<size_t>(i) >= ids.size()) return FALSE;
  NodeData* c = childData(d, ids[static_cast<size_t>(i)]);
  return c && c->info.selected && pm::uia::detail::isSelectableRole(c->info.role);
}

} // namespace

// The range and list types inherit these functions, which is why their own class_init functions
// are empty.
static void pm_node_accessible_class_init(PmNodeAccessibleClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = nodeFinalize;
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_name = nodeGetName;
  atk->get_description = nodeGetDescription;
  atk->get_role = nodeGetRole;
  atk->get_n_children = nodeGetNChildren;
  atk->ref_child = nodeRefChild;
  atk->get_index_in_parent = nodeGetIndexInParent;
  atk->ref_state_set = nodeRefStateSet;
  atk->get_attributes = nodeGetAttributes;
}
// Runs for the range and list types as well, so each node object has its data before newNodeObject
// fills it in.
static void pm_node_accessible_init(PmNodeAccessible* self) {
  self->data = new NodeData;
}
static void pm_range_node_accessible_class_init(PmRangeNodeAccessibleClass*) {}
static void pm_range_node_accessible_init(PmRangeNodeAccessible*) {}
static void pm_list_node_accessible_class_init(PmListNodeAccessibleClass*) {}
static void pm_list_node_accessible_init(PmListNodeAccessible*) {}

static void pmNodeComponentInit(AtkComponentIface* iface) {
  iface->get_extents = nodeGetExtents;
  iface->grab_focus = nodeGrabFocus;
  iface->scroll_to = nodeScrollTo;
}

static void pmNodeActionInit(AtkActionIface* iface) {
  iface->get_n_actions = nodeGetNActions;
  iface->do_action = nodeDoAction;
  iface->get_name = nodeGetActionName;
}

// Serves both forms of AtkValue, the one with plain doubles and ranges and the older one with
// GValue, since a client may come through either. Both read the same record and set through
// applyValue.
static void pmNodeValueInit(AtkValueIface* iface) {
  iface->get_value_and_text = nodeGetValueAndText;
  iface->get_range = nodeGetRange;
  iface->get_increment = nodeGetIncrement;
  iface->set_value = nodeSetValue;
  iface->get_current_value = nodeGetCurrentValue;
  iface->get_minimum_value = nodeGetMinimumValue;
  iface->get_maximum_value = nodeGetMaximumValue;
  iface->get_minimum_increment = nodeGetMinimumIncrement;
  iface->set_current_value = nodeSetCurrentValue;
}

// Clearing, removing and selecting all are refused; only add_selection changes anything, by
// pressing a child.
static void pmNodeSelectionInit(AtkSelectionIface* iface) {
  iface->add_selection = listAddSelection;
  iface->clear_selection = listRefuse;
  iface->ref_selection = listRefSelection;
  iface->get_selection_count = listGetSelectionCount;
  iface->is_child_selected = listIsChildSelected;
  iface->remove_selection = listRefuseIndex;
  iface->select_all_selection = listRefuse;
}

namespace pm::uia::detail {

// The get_type call registers the type with GObject on first use.
GType stageAreaType() {
  return pm_stage_area_get_type();
}

GType surfaceAreaType() {
  return pm_surface_area_get_type();
}

// A range takes precedence over the role: a list record with a range becomes a range object and
// offers no AtkSelection.
ObjectKind objectKindFor(const ElementInfo& info) {
  if (info.hasRange) return ObjectKind::range;
  return info.role == kRoleList ? ObjectKind::list : ObjectKind::plain;
}

// Counterpart of objectKindFor for an existing object. sync compares the two to decide whether an
// object can be kept, so a new kind has to be added to both and to newNodeObject.
ObjectKind objectKindOf(AtkObject* object) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(object, pm_range_node_accessible_get_type())) return ObjectKind::range;
  if (G_TYPE_CHECK_INSTANCE_TYPE(object, pm_list_node_accessible_get_type())) return ObjectKind::list;
  return ObjectKind::plain;
}

// Decides which on-states count as a list's selection. A check box is not among them, so ticking
// one does not alter the selection.
bool isSelectableRole(int32_t role) {
  return role == kRoleRadioButton || role == kRoleListItem || role == kRoleTabItem || role == kRoleDataItem;
}

// The reference returned belongs to the publisher and is dropped by retire. The parent is not set
// yet; sync does that once the new tree is in place.
AtkObject* newNodeObject(Published* owner, const ElementInfo& info) {
  GType type = pm_node_accessible_get_type();
  switch (objectKindFor(info)) {
  case ObjectKind::range:
    type = pm_range_node_accessible_get_type();
    break;
  case ObjectKind::list:
    type = pm_list_node_accessible_get_type();
    break;
  case ObjectKind::plain:
    break;
  }
  auto* object = ATK_OBJECT(g_object_new(type, nullptr));
  NodeData* d = dataOf(object);
  // A plain pointer that does not keep the Published alive; retire clears it before windowGone
  // deletes the target.
  d->owner = owner;
  d->info = info;
  return object;
}

bool isRangeObject(AtkObject* object) {
  return G_TYPE_CHECK_INSTANCE_TYPE(object, pm_range_node_accessible_get_type());
}

// Gives null for an accessible that is not a node, such as the area's root, so it can be called on
// any object of the tree.
NodeData* nodeData(AtkObject* object) {
  return G_TYPE_CHECK_INSTANCE_TYPE(object, pm_node_accessible_get_type()) ? dataOf(object) : nullptr;
}

} // namespace pm::uia::detail
