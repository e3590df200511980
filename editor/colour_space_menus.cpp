// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's colour-space menus: the photo's colour space ("cr.colorSpace"), with the spaces
// a camera raw or the bridge's decode cannot serve disabled and their reasons, and the develop
// nodes' working colour space ("cr.nodeColorSpace").
#include "editor/colour_space_menus.h"

#include "decode/output_color_spaces.h"
#include "decode/raw_engine.h"
#include "develop/node_spaces.h"
#include "editor/develop_map.h"
#include "editor/editor_controller.h"
#include "foundation/log.h"
#include "foundation/path.h"

#include <set>

namespace pm::editor {

namespace {

// Turns tables of spaces into two menus and turns a chosen row into one change of the develop
// settings. For the photo's space, the same two tests, the file host's reason and then the
// bridge's, run when the menu is built and again when a choice arrives, so a request that bypasses
// the menu is refused too. The working space is picked in a popup run here and is written as an
// undo step. In both, the stored value is first mapped to its table id, because the check mark and
// the "nothing changed" test compare ids as plain text.
constexpr std::string_view kSpacePrefix = "space:";
constexpr std::string_view kWorkingPrefix = "working:";

// Spaces the node graph uses that a whole develop cannot work in.
const std::set<std::string>& graphOnlySpaces() {
  static const std::set<std::string> spaces{"hsl", "hsv", "lab"};
  return spaces;
}

PMMenuItem spaceMenuSeparator() {
  PMMenuItem item;
  item.separator = true;
  return item;
}

} // namespace

// The default is kept as a missing key, so a develop switched back to it looks the same as one
// that never had a choice stored.
void setNodeColorSpace(const std::string& id, ns::Dict& develop) {
  if (id == "working")
    develop.erase("cr.nodeColorSpace");
  else
    develop.set("cr.nodeColorSpace", ns::Any(id));
}

std::string dictString(const ns::Dict& dictionary, std::string_view key) {
  const ns::Any* value = dictionary.find(key);
  return value && value->kind == ns::Any::Kind::String ? value->text : std::string();
}

std::string bridgeColorSpaceReason(std::string_view shortTitle) {
  return "Fennic folds the camera's colours into Rec.709: " + std::string(shortTitle) + " needs Classic";
}

namespace detail {

namespace {

// The reason the file host gives a camera raw for an assigning row (empty for the others).
std::string assignReason(int32_t row) {
  // Built on the first call and kept, so the reasons stay fixed for the run. The row indexes the
  // list directly and must be a position in the colour-space table, which both callers ensure.
  static const std::vector<ColorSpaceChoice> rawRows = colorSpaceChoices(true);
  const ColorSpaceChoice& choice = rawRows[size_t(row)];
  return choice.enabled ? std::string() : choice.help;
}

// Both callers test for a raw path first; an engine choice that isn't valid counts as not the
// bridge.
bool bridgeDecodes(const std::string& path, const ns::Dict& develop) {
  const pm::decode::EngineChoice choice =
      pm::decode::engineChoiceFor(path, stringValue(develop, "cr.source"));
  return choice.valid && choice.engine == 2;
}

} // namespace

// An empty result means the space can be chosen. Row 0 is never refused, and the host's reason
// wins over the bridge's when both apply.
std::string Controller::colorSpaceUnavailableReason(const std::string& id) {
  const int32_t row = pm::decode::colorSpaceIndexOf(id);
  if (row == 0 || path.empty() || !isRawPath(path)) return {};
  if (std::string reason = assignReason(row); !reason.empty()) return reason;
  if (bridgeDecodes(path, develop)) return bridgeColorSpaceReason(pm::decode::colorSpaceAt(row).label);
  return {};
}

void Controller::chooseColorSpace(const std::string& id) {
  // Going to a row and back gives the table's own id, so two spellings of the same row compare
  // equal and no change is made.
  const std::string wanted(pm::decode::colorSpaceAt(pm::decode::colorSpaceIndexOf(id)).id);
  const std::string current(
      pm::decode::colorSpaceAt(pm::decode::colorSpaceIndexOf(stringValue(develop, "cr.colorSpace"))).id);
  if (wanted == current || !canEdit()) return;
  if (const std::string reason = colorSpaceUnavailableReason(wanted); !reason.empty()) {
    showMessage(reason);
    return;
  }
  pm::log::write("app", "EDITOR: color space " + pm::path::lastComponent(path) + " " +
                            (id.empty() ? std::string("standard") : id));
  // The qualified name reaches the host's version; a bare call would come straight back to this
  // method.
  PMEditorFileHost::chooseColorSpace(wanted);
}

std::vector<PMMenuItem> Controller::colorSpaceMenuItems() {
  const std::string current(
      pm::decode::colorSpaceAt(pm::decode::colorSpaceIndexOf(stringValue(develop, "cr.colorSpace"))).id);
  const bool raw = !path.empty() && isRawPath(path);
  const bool bridge = raw && bridgeDecodes(path, develop);
  std::vector<PMMenuItem> items;
  for (int32_t i = 0; i < pm::decode::kColorSpaceCount; ++i) {
    const pm::decode::ColorSpaceRow& row = pm::decode::colorSpaceAt(i);
    if (row.flag != 0) items.push_back(spaceMenuSeparator());
    const std::string id(row.id);
    PMMenuItem item = makeMenuItem(std::string(row.title), id == current, std::string(kSpacePrefix) + id);
    std::string reason = raw ? assignReason(i) : std::string();
    // Row 0 is left out here as in colorSpaceUnavailableReason, so that menu and choice agree
    // about the bridge.
    if (reason.empty() && i != 0 && bridge) reason = bridgeColorSpaceReason(row.label);
    // The current space stays enabled even with a reason against it, and that reason is still
    // shown; picking it does nothing, since chooseColorSpace returns on an equal id.
    item.enabled = reason.empty() || id == current;
    // The detail shown beside the item: why it cannot be chosen, else what the space does.
    item.shortcut = reason.empty() ? std::string(row.description) : reason;
    items.push_back(std::move(item));
  }
  return items;
}

void Controller::popUpWorkingMenu(NUIPoint point) {
  const std::string current =
      pm::develop::JWNodeColorSpaceCanonicalId(stringValue(develop, "cr.nodeColorSpace"));
  const std::set<std::string>& graphOnly = graphOnlySpaces();
  std::vector<PMMenuItem> items;
  // The loop below skips these spaces, so a current "lab" would leave the menu with no checked
  // row; a disabled one at the top shows it instead.
  if (graphOnly.count(current)) {
    PMMenuItem item;
    item.title = dictString(pm::develop::JWNodeColorSpaceInfo(current), "name") + " (graph only)";
    item.checked = true;
    item.enabled = false;
    items.push_back(std::move(item));
    items.push_back(spaceMenuSeparator());
  }
  bool first = true;
  std::string group;
  for (const ns::Dict& space : pm::develop::JWNodeColorSpaces()) {
    const std::string id = dictString(space, "id");
    if (graphOnly.count(id)) continue;
    const std::string spaceGroup = dictString(space, "group");
    // Groups are compared with the last row listed, skipped spaces not counting, and the first
    // flag prevents a separator at the very top.
    if (!first && spaceGroup != group) items.push_back(spaceMenuSeparator());
    first = false;
    group = spaceGroup;
    const std::string name = dictString(space, "name");
    PMMenuItem item =
        makeMenuItem(name.empty() ? "?" : name, id == current, std::string(kWorkingPrefix) + id);
    item.shortcut = dictString(space, "reference");
    items.push_back(std::move(item));
  }
  const std::string chosen = runMenu_at(items, point);
  // A result without the prefix, such as an empty one, changes nothing. "working:working" passes
  // and leaves "working" after its first 8 characters, which then erases the key.
  if (chosen.compare(0, kWorkingPrefix.size(), kWorkingPrefix) != 0) return;
  const std::string id = chosen.substr(kWorkingPrefix.size());
  if (id == current || !canEdit()) return;
  const std::string name = dictString(pm::develop::JWNodeColorSpaceInfo(id), "name");
  pm::log::write("app", "EDITOR: node colour space " + pm::path::lastComponent(path) + " " + id);
  writeUndoName_change("Color Space: " + name, [id](ns::Dict& d) { setNodeColorSpace(id, d); });
}

} // namespace detail
} // namespace pm::editor
