// SPDX-License-Identifier: GPL-3.0-or-later
// The accessibility layer on ATK: which windows are hosted, publishing a host's element records
// as objects, and telling clients what changed between frames.
#include "win/native/accessibility_layer.h"

#include "foundation/log.h"
#include "win/native/accessibility_published.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <unordered_set>

namespace pm::uia {
namespace detail {
namespace {

// One entry per hosted window, added by hostWidget and removed by windowGone, which also deletes
// the Published it points to.
struct Registry {
  std::map<GtkWidget*, Published*> windows;
  // Set by activate and shared by all windows. Until then frameDrawn and focusChanged return at
  // once, so no records are read while no client has asked for children.
  bool active = false;
};

Registry& registry() {
  static Registry* r = new Registry; // lives for the process
  return *r;
}

// Connected to GTK's "destroy" signal in hostWidget. When a callback was given, the call to
// windowGone is left to that callback; here it is made only when there is none.
void onAreaDestroyed(GtkWidget* widget, gpointer) {
  Published* p = publishedFor(widget);
  if (!p) return;
  if (p->destroyed) {
    // windowGone deletes the Published and the function stored in it, so the callback has to run
    // from a copy.
    const std::function<void(void*)> destroyed = p->destroyed; // the callback may forget the window
    destroyed(widget);
  } else {
    windowGone(widget);
  }
}

// The host's records, without repeated ids, with each element's effective parent: a parent id
// naming no published element, the element itself, or a loop of parents puts it under the area.
void effectiveParents(const std::vector<ElementInfo>& records,
                      std::unordered_map<std::string, std::string>& parentOf) {
  // Example: with a under b and b under a, the walk from a comes back to a and clears a's parent.
  // The walk from b then ends at the area, so b stays a child of a.
  parentOf.clear();
  for (const ElementInfo& e : records) parentOf.emplace(e.id, e.parentId);
  for (auto& [id, parent] : parentOf)
    if (parent == id || !parentOf.count(parent)) parent.clear();
  // Walk each chain at most records.size() steps; a chain that comes back to where it started is
  // a loop, broken there (a chain that runs into another loop waits for that loop's own turn).
  for (const ElementInfo& e : records) {
    // The [] lookups add no keys here, because the loop above has already cleared parent ids that
    // are not in the map.
    std::string at = parentOf[e.id];
    size_t steps = 0;
    // The step limit ends a walk that entered a loop without e in it, such as x under a while a
    // and b are each other's parent. The parent of x is then left as it is.
    while (!at.empty() && at != e.id && steps <= records.size()) {
      at = parentOf[at];
      ++steps;
    }
    if (at == e.id) parentOf[e.id].clear();
  }
}

// The signal takes its arguments as varargs and reads the index as a guint, so passing a size_t
// without the cast would be wrong. A null parent means there is no object to tell.
void emitChildrenChanged(AtkObject* parent, const char* detail, size_t index, AtkObject* child) {
  if (!parent) return;
  g_signal_emit_by_name(parent, detail, static_cast<guint>(index), child);
}

// Expects the object's NodeData to hold the after record already, because the extents sent below
// are worked out from it and not from the argument.
void notifyChanges(AtkObject* object, const ElementInfo& before, const ElementInfo& after) {
  if (before.name != after.name) g_object_notify(G_OBJECT(object), "accessible-name");
  if (before.helpText != after.helpText) g_object_notify(G_OBJECT(object), "accessible-description");
  if (before.role != after.role) g_object_notify(G_OBJECT(object), "accessible-role");
  if (before.value != after.value || before.valueText != after.valueText) {
    g_object_notify(G_OBJECT(object), "accessible-value");
    // Only range objects implement AtkValue, and emitting value-changed on an object without that
    // signal would only raise a GLib warning.
    if (isRangeObject(object)) {
      const std::string& text = after.valueText;
      g_signal_emit_by_name(object, "value-changed", after.value, text.empty() ? nullptr : text.c_str());
    }
  }
  // Both records go through statesOf, so just the states that differ are told. When focus moves
  // from a to b, a's loss is sent here and b's gain is left to focusChanged.
  const std::vector<AtkStateType> was = statesOf(before), is = statesOf(after);
  auto has = [](const std::vector<AtkStateType>& v, AtkStateType s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  for (AtkStateType s : was)
    if (!has(is, s)) atk_object_notify_state_change(object, s, FALSE);
  // A gained focus is announced by focusChanged after the frame, once.
  for (AtkStateType s : is)
    if (!has(was, s) && s != ATK_STATE_FOCUSED) atk_object_notify_state_change(object, s, TRUE);
  if (before.left != after.left || before.top != after.top || before.right != after.right ||
      before.bottom != after.bottom) {
    AtkRectangle r = nodeExtents(object, ATK_XY_WINDOW);
    g_signal_emit_by_name(object, "bounds-changed", &r);
  }
}

// Ends the publisher's hold on an object that clients may still reference. Clearing owner matters
// most: the object can outlive the Published it pointed to, and the flag makes later calls answer
// as defunct. Both are set before the signal, so a listener that asks back already sees the final
// state.
void retire(AtkObject* object) {
  if (NodeData* d = nodeData(object)) {
    d->defunct = true;
    d->owner = nullptr;
  }
  atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
  atk_object_set_parent(object, nullptr);
  // Drops the reference that newNodeObject created. The memory goes only when clients have
  // released theirs too.
  g_object_unref(object);
}

// Brings the published objects in line with the host's current records. Removals are told while
// the old tree is still in place, then the new tree is swapped in, kept objects are updated,
// additions are told, and dropped objects are retired last. A failure to read the records returns
// before anything changes, so the previous tree stays published.
void sync(Published& p) {
  std::vector<ElementInfo> fresh;
  try {
    p.host->nodes(fresh);
  } catch (const std::exception& e) {
    pm::log::write("stage", std::string("accessibility: reading the stage's nodes failed: ") + e.what());
    return;
  } catch (...) {
    pm::log::write("stage", "accessibility: reading the stage's nodes failed");
    return;
  }
  {
    // Ids are the keys of every map below, so a record with an empty id is dropped and, among
    // repeated ids, the first record wins.
    std::unordered_set<std::string> seen;
    std::vector<ElementInfo> unique;
    unique.reserve(fresh.size());
    for (ElementInfo& e : fresh)
      if (!e.id.empty() && seen.insert(e.id).second) unique.push_back(std::move(e));
    fresh.swap(unique);
  }
  const bool first = !p.synced;
  // Set only after a successful read: if the first one fails, the next activate tries again.
  p.synced = true;

  std::unordered_map<std::string, std::string> parentOf;
  effectiveParents(fresh, parentOf);
  // Keyed by parent id, with the empty string standing for the area. Children keep the order of
  // the host's records, and that order gives the indexes clients see.
  std::unordered_map<std::string, std::vector<std::string>> children;
  for (const ElementInfo& e : fresh) children[parentOf[e.id]].push_back(e.id);

  // Objects: kept by id unless the element's kind of object changed (a range appeared or went,
  // an element became a list or stopped being one).
  std::unordered_map<std::string, AtkObject*> objects;
  // Holds new ids and also ids whose object was replaced by one of another kind. Both are told as
  // additions, and a replaced one as a removal too.
  std::unordered_set<std::string> created;
  std::vector<AtkObject*> retired;
  for (const ElementInfo& e : fresh) {
    auto it = p.objects.find(e.id);
    if (it != p.objects.end() && objectKindOf(it->second) == objectKindFor(e)) {
      objects[e.id] = it->second;
    } else {
      objects[e.id] = newNodeObject(&p, e);
      created.insert(e.id);
    }
  }
  for (auto& [id, object] : p.objects)
    if (!objects.count(id) || objects[id] != object) retired.push_back(object);

  // Removals, highest index first so that each index is right when it is told.
  if (!first) {
    for (auto& [parentId, ids] : p.children) {
      // Example: if a, b and c shrink to b, c is told at index 2 and then a at index 0. Going from
      // the front would make c's index stale. An element that moved to another parent is removed
      // here and added there, with the same object.
      const std::vector<std::string>* now = children.count(parentId) ? &children[parentId] : nullptr;
      AtkObject* parentObj = parentObject(p, parentId);
      for (size_t i = ids.size(); i-- > 0;) {
        const std::string& id = ids[i];
        const bool stays = now && !created.count(id) && std::find(now->begin(), now->end(), id) != now->end();
        if (!stays) emitChildrenChanged(parentObj, "children-changed::remove", i, p.objects[id]);
      }
    }
  }

  // The new state, then updates of kept objects and additions.
  std::vector<ElementInfo> old;
  // From here on parentObject and nodeExtents answer from the new tree, so the swap has to come
  // after the removals and before any update.
  old.swap(p.records);
  std::unordered_map<std::string, std::vector<std::string>> oldChildren;
  oldChildren.swap(p.children);
  std::unordered_map<std::string, const ElementInfo*> oldById;
  for (const ElementInfo& e : old) oldById[e.id] = &e;
  p.records = std::move(fresh);
  p.parentOf = std::move(parentOf);
  p.children = std::move(children);
  p.objects = std::move(objects);

  std::vector<AtkObject*> selectionChanged; // lists whose children's selection changed
  for (const ElementInfo& e : p.records) {
    AtkObject* object = p.objects[e.id];
    NodeData* d = nodeData(object);
    AtkObject* parent = parentObject(p, p.parentOf[e.id]);
    // Re-parenting happens before the retirements below, so a kept child of a dropped element
    // already has its new parent by then.
    if (atk_object_get_parent(object) != parent) atk_object_set_parent(object, parent);
    // A new object got its record in newNodeObject and has no earlier state to compare with.
    if (created.count(e.id)) continue;
    // Copied, because the next line overwrites the record that notifyChanges needs as its before
    // side.
    const ElementInfo before = d->info;
    d->info = e;
    notifyChanges(object, before, e);
    // Only list objects implement AtkSelection. Each list is noted once, although a change of
    // choice usually touches two children, the one left and the one taken.
    if (before.selected != e.selected && isSelectableRole(e.role) && parent &&
        objectKindOf(parent) == ObjectKind::list &&
        std::find(selectionChanged.begin(), selectionChanged.end(), parent) == selectionChanged.end())
      selectionChanged.push_back(parent);
  }
  // Sent after the loop, when the children hold their new records, so a client that asks for the
  // selection in its handler gets the finished one.
  for (AtkObject* list : selectionChanged) g_signal_emit_by_name(list, "selection-changed");
  for (auto& [parentId, ids] : p.children) {
    auto was = oldChildren.find(parentId);
    for (size_t i = 0; i < ids.size(); ++i) {
      const std::string& id = ids[i];
      // Additions go lowest index first, each index being the final one. On the first sync nothing
      // counts as had, so the whole tree is announced.
      const bool had = !first && !created.count(id) && was != oldChildren.end() &&
                       std::find(was->second.begin(), was->second.end(), id) != was->second.end();
      if (!had) emitChildrenChanged(parentObject(p, parentId), "children-changed::add", i, p.objects[id]);
    }
  }
  for (AtkObject* object : retired) retire(object);
}

} // namespace

Published* publishedFor(GtkWidget* widget) {
  auto& windows = registry().windows;
  auto it = windows.find(widget);
  return it == windows.end() ? nullptr : it->second;
}

// Called when a client asks an area for its children. The first call builds the tree at once, so
// the client does not have to wait for a frame to be drawn.
void activate(Published& p) {
  registry().active = true;
  if (!p.synced) sync(p);
}

AtkObject* areaAccessible(Published& p) {
  return p.widget ? gtk_widget_get_accessible(p.widget) : nullptr;
}

// An empty id means the area itself. An id without an object gives null, which callers have to
// allow for.
AtkObject* parentObject(Published& p, const std::string& parentId) {
  if (parentId.empty()) return areaAccessible(p);
  auto it = p.objects.find(parentId);
  return it == p.objects.end() ? nullptr : it->second;
}

// Depends on the record alone, which lets notifyChanges compare two moments. A ticked check box
// gets CHECKED, an open section header EXPANDED, and a chosen list item SELECTED.
std::vector<AtkStateType> statesOf(const ElementInfo& e) {
  std::vector<AtkStateType> s{ATK_STATE_VISIBLE};
  if (!e.offscreen) s.push_back(ATK_STATE_SHOWING);
  if (e.enabled) {
    s.push_back(ATK_STATE_ENABLED);
    s.push_back(ATK_STATE_SENSITIVE);
  }
  const bool checkable = e.role == kRoleCheckBox || e.role == kRoleRadioButton;
  if (checkable) s.push_back(ATK_STATE_CHECKABLE);
  if (e.selected) {
    if (checkable)
      s.push_back(ATK_STATE_CHECKED);
    else if (e.role == kRoleSplitButton)
      s.push_back(ATK_STATE_EXPANDED); // a section header's on-state is its being open
    else
      s.push_back(ATK_STATE_SELECTED);
  }
  if (e.role == kRoleTabItem || e.role == kRoleListItem || e.role == kRoleDataItem)
    s.push_back(ATK_STATE_SELECTABLE);
  if (e.role == kRoleSplitButton || e.role == kRoleExpandButton) s.push_back(ATK_STATE_EXPANDABLE);
  if (e.focusable) s.push_back(ATK_STATE_FOCUSABLE);
  if (e.focused) s.push_back(ATK_STATE_FOCUSED);
  if (e.role == kRoleSlider) s.push_back(ATK_STATE_HORIZONTAL);
  return s;
}

// Gives an empty rectangle at 0,0 for an object that is defunct or has no window.
AtkRectangle nodeExtents(AtkObject* object, AtkCoordType type) {
  AtkRectangle r{0, 0, 0, 0};
  NodeData* d = nodeData(object);
  if (!d || d->defunct || !d->owner || !d->owner->widget) return r;
  Published& p = *d->owner;
  AtkObject* root = areaAccessible(p);
  if (!root || !ATK_IS_COMPONENT(root)) return r;
  const AtkCoordType outer = type == ATK_XY_SCREEN ? ATK_XY_SCREEN : ATK_XY_WINDOW;
  gint rx = 0, ry = 0, rw = 0, rh = 0;
  atk_component_get_extents(ATK_COMPONENT(root), &rx, &ry, &rw, &rh, outer);
  // Records are in device pixels; the toolkit's coordinates are device pixels over its scale.
  const int scale = std::max(1, gtk_widget_get_scale_factor(p.widget));
  const ElementInfo& e = d->info;
  // Rounded outwards so the element is covered in full: at scale 2, left 3 and right 8 become 1
  // and 4, a width of 3.
  const gint left = rx + static_cast<gint>(std::floor(static_cast<double>(e.left) / scale));
  const gint top = ry + static_cast<gint>(std::floor(static_cast<double>(e.top) / scale));
  const gint right = rx + static_cast<gint>(std::ceil(static_cast<double>(e.right) / scale));
  const gint bottom = ry + static_cast<gint>(std::ceil(static_cast<double>(e.bottom) / scale));
  r = {left, top, std::max(0, right - left), std::max(0, bottom - top)};
  // The area's origin was read in window coordinates for this case, so it can be compared with the
  // parent's window extents. The recursion is one level deep, because the inner call does not ask
  // for parent coordinates.
  if (type == ATK_XY_PARENT) {
    AtkObject* parent = parentObject(p, p.parentOf[e.id]);
    gint px = rx, py = ry;
    if (parent && parent != root) {
      const AtkRectangle pr = nodeExtents(parent, ATK_XY_WINDOW);
      px = pr.x;
      py = pr.y;
    }
    r.x -= px;
    r.y -= py;
  }
  return r;
}

} // namespace detail

namespace {

// The host is borrowed: windowGone deletes the Published but not the host, which therefore has to
// outlive the entry.
void* hostWidget(GType type, Host* host, std::function<void(void* window)> destroyed) {
  GtkWidget* widget = GTK_WIDGET(g_object_new(type, nullptr));
  auto* p = new detail::Published;
  p->host = host;
  p->widget = widget;
  p->destroyed = std::move(destroyed);
  detail::registry().windows[widget] = p;
  g_signal_connect(widget, "destroy", G_CALLBACK(detail::onAreaDestroyed), nullptr);
  return widget;
}

} // namespace

void* createHostedGLArea(Host* host, std::function<void(void* window)> destroyed) {
  return hostWidget(detail::stageAreaType(), host, std::move(destroyed));
}

void* createHostedDrawingArea(Host* host, std::function<void(void* window)> destroyed) {
  return hostWidget(detail::surfaceAreaType(), host, std::move(destroyed));
}

bool isActive() {
  return detail::registry().active;
}

void windowGone(void* window) {
  auto& windows = detail::registry().windows;
  auto it = windows.find(static_cast<GtkWidget*>(window));
  if (it == windows.end()) return;
  detail::Published* p = it->second;
  // The entry goes first, so lookups made by listeners during the retirements find no window. The
  // Published is deleted last, after each object has dropped its pointer to it.
  windows.erase(it);
  for (auto& [id, object] : p->objects) detail::retire(object);
  delete p;
}

void frameDrawn(void* window) {
  if (!isActive()) return;
  if (detail::Published* p = detail::publishedFor(static_cast<GtkWidget*>(window))) detail::sync(*p);
}

// Reads the records of the last sync, so it has to follow frameDrawn to announce focus gained in
// that frame.
void focusChanged(void* window) {
  if (!isActive()) return;
  detail::Published* p = detail::publishedFor(static_cast<GtkWidget*>(window));
  if (!p) return;
  for (const ElementInfo& e : p->records) {
    if (!e.focused) continue;
    AtkObject* object = p->objects[e.id];
    atk_object_notify_state_change(object, ATK_STATE_FOCUSED, TRUE);
    return;
  }
}

// Split and expand buttons both show as push buttons; that they open is told by the EXPANDABLE
// state from statesOf. Unlisted numbers become ATK_ROLE_UNKNOWN.
int controlTypeOfRole(int32_t role) {
  switch (role) {
  case kRoleButton:
  case kRoleSplitButton:
  case kRoleExpandButton:
    return ATK_ROLE_PUSH_BUTTON;
  case kRoleCheckBox:
    return ATK_ROLE_CHECK_BOX;
  case kRoleRadioButton:
    return ATK_ROLE_RADIO_BUTTON;
  case kRoleComboBox:
    return ATK_ROLE_COMBO_BOX;
  case kRoleSlider:
    return ATK_ROLE_SLIDER;
  case kRoleListItem:
    return ATK_ROLE_LIST_ITEM;
  case kRoleTabItem:
    return ATK_ROLE_PAGE_TAB;
  case kRoleTab:
    return ATK_ROLE_PAGE_TAB_LIST;
  case kRoleHyperlink:
    return ATK_ROLE_LINK;
  case kRoleEdit:
    return ATK_ROLE_ENTRY;
  case kRoleText:
    return ATK_ROLE_LABEL;
  case kRoleImage:
    return ATK_ROLE_IMAGE;
  case kRoleGroup:
    return ATK_ROLE_GROUPING;
  case kRoleDataItem:
    return ATK_ROLE_TABLE_CELL;
  case kRoleList:
    return ATK_ROLE_LIST;
  case kRoleProgressBar:
    return ATK_ROLE_PROGRESS_BAR;
  default:
    return ATK_ROLE_UNKNOWN;
  }
}

} // namespace pm::uia
