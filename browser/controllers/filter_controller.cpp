// SPDX-License-Identifier: GPL-3.0-or-later
// The filter panel's controller: the group table, the labellers, the rebuild and the presses.
#include "browser/controllers/filter_controller.h"

#include "browser/controllers/panel_services.h"
#include "model/filter_state.h"
#include "model/folder_manager.h"
#include "nui/pmg_runtime.h"
#include "nui/window_stage.h"
#include "win/shell/l10n.h"

#include <memory>
#include <utility>

namespace pm::browser {

namespace filter_controller_detail {

using pm::model::FilterSection;
using pm::model::FilterState;
using RowSource = NanoFilterController::RowSource;
using Labeller = std::string (*)(const std::string&);

// Builds one complete panel record out of the folder model and three folding preferences, hands it
// to the stage, and turns presses into model or preference changes followed by another build. Row
// ids tie the two directions together: buildGroup writes the group id, a bar and the row key, and
// toggleRow splits them again. The group table drives both, so a group's rows are read the same
// way for drawing and for toggling. Model changes come back through observers, which join bursts
// into one delayed rebuild, and a shared flag lets late callbacks notice that the controller is
// gone.
constexpr const char* kCatalogSectionOpenKey = "filterPanel.isCatalogSectionOpen";
constexpr const char* kCatalogExpandedKey = "filterPanel.isCatalogExpanded";
constexpr const char* kFilterSectionOpenKey = "filterPanel.isFilterSectionOpen";
// The Alt bit of the modifier flags.
constexpr uint64_t kAltFlag = 0x80000;
// Seconds. Calls of refreshSoon at 0, 30 and 70 ms end in one rebuild at about 80 ms, counted from
// the first call.
constexpr double kRefreshDelay = 0.08;

// The two row types name their key differently; this overload pair lets the spec template read
// either.
const std::string& rowKey(const pm::model::FileTypeFilter& row) {
  return row.kind;
}
const std::string& rowKey(const pm::model::FilterRow& row) {
  return row.value;
}

// Returns a reader bound to a member of FilterState, not to an instance, so the static table can
// hold it while the state is passed in at each call. The sources keep the order of the member's
// rows, and toggleRow relies on that when it passes a source's position to setRowEnabled.
template <typename Row>
std::function<std::vector<RowSource>(FilterState&)> spec(std::vector<Row> FilterState::*member,
                                                         Labeller labeller) {
  return [member, labeller](FilterState& state) {
    std::vector<RowSource> sources;
    sources.reserve((state.*member).size());
    for (const Row& row : state.*member)
      sources.push_back(RowSource{rowKey(row), labeller(rowKey(row)), row.count, row.isOn});
    return sources;
  };
}

bool isOneOf(const std::string& key, std::initializer_list<const char*> list) {
  for (const char* item : list)
    if (key == item) return true;
  return false;
}

// A row's id is the group id, a bar and the key: group "fileSize" with key "Large" and count 12
// gives "fileSize|Large" and the count text "(12)". Group ids must hold no bar, since toggleRow
// cuts at the first one.
FilterPanelGroup buildGroup(const std::string& id, const std::string& title, bool expanded,
                            const std::vector<RowSource>& sources) {
  FilterPanelGroup group;
  group.id = id;
  group.title = title;
  group.expanded = expanded;
  group.rows.reserve(sources.size());
  for (const RowSource& source : sources)
    group.rows.push_back(FilterPanelRow{id + "|" + source.key, source.label,
                                        "(" + std::to_string(source.count) + ")", source.selected});
  return group;
}

// Reads the modifier state at the moment the press is handled; the press itself carries no
// modifiers.
bool altIsDown() {
  return (pmg::modifierFlags() & kAltFlag) != 0;
}

// An unset preference reads as true, so its first flip stores false. The default must match the
// one refresh uses, or the first press on a header would not change what is shown.
void flip(const char* key) {
  PanelServices& s = panelServices();
  s.setBool(key, !s.boolForKey(key, true));
}

// Non-null once a controller has been installed; installFilterController tests it to keep to one
// instance.
NanoFilterController* installed = nullptr;

} // namespace filter_controller_detail

const std::vector<NanoFilterController::GroupSpec>& NanoFilterController::groupSpecs() {
  using namespace filter_controller_detail;
  using pm::model::FilterSection;
  // A group's id is the prefix of its row ids, its title is the English text used for translation,
  // and its section addresses the fold state and setRowEnabled. The section and the member given
  // to spec must name the same rows, or a press would toggle another group's row.
  static const std::vector<GroupSpec> specs = {
      {"fileType", "File Type", FilterSection::fileType, spec(&FilterState::fileType, &fileTypeRowLabel)},
      {"dateCreated", "Date Created", FilterSection::dateCreated,
       spec(&FilterState::dateCreated, &dateRowLabel)},
      {"dateModified", "Date Modified", FilterSection::dateModified,
       spec(&FilterState::dateModified, &dateRowLabel)},
      {"orientation", "Orientation", FilterSection::orientation,
       spec(&FilterState::orientation, &facetRowLabel)},
      {"aspectRatio", "Aspect Ratio", FilterSection::aspectRatio,
       spec(&FilterState::aspectRatio, &plainRowLabel)},
      {"colorMode", "Color Mode", FilterSection::colorMode, spec(&FilterState::colorMode, &facetRowLabel)},
      {"colorProfile", "Color Profile", FilterSection::colorProfile,
       spec(&FilterState::colorProfile, &facetRowLabel)},
      {"fileSize", "File Size", FilterSection::fileSize, spec(&FilterState::fileSize, &plainRowLabel)},
      {"resolution", "Resolution", FilterSection::resolution, spec(&FilterState::resolution, &plainRowLabel)},
  };
  return specs;
}

// Only the listed relative dates are translated; other keys, such as a plain year, are returned
// unchanged.
std::string NanoFilterController::dateRowLabel(const std::string& key) {
  if (filter_controller_detail::isOneOf(
          key, {"Today", "Yesterday", "Last 7 Days", "This Month", "Last Month", "This Year", "Last Year"}))
    return pm::l10n::tr(key);
  return key;
}

std::string NanoFilterController::fileTypeRowLabel(const std::string& key) {
  if (key == "Folder" || key == "Other") return pm::l10n::tr(key);
  // Splits at the first space, so "JPEG image" gives "JPEG" and "image" and is formatted through
  // the translated pattern. A key with more words, such as "Big Raw image", leaves "Raw image" as
  // the rest, matches no pattern and is returned whole.
  const size_t space = key.find(' ');
  if (space == std::string::npos) return key;
  const std::string prefix = key.substr(0, space);
  const std::string rest = key.substr(space + 1);
  if (rest == "image") return pm::l10n::format("%s image", prefix.c_str());
  if (rest == "document") return pm::l10n::format("%s document", prefix.c_str());
  if (rest == "video") return pm::l10n::format("%s video", prefix.c_str());
  if (rest == "audio") return pm::l10n::format("%s audio", prefix.c_str());
  return key;
}

std::string NanoFilterController::facetRowLabel(const std::string& key) {
  if (filter_controller_detail::isOneOf(
          key, {"Landscape", "Portrait", "Square", "Unknown", "Grayscale", "Untagged"}))
    return pm::l10n::tr(key);
  return key;
}

std::string NanoFilterController::plainRowLabel(const std::string& key) {
  return key;
}

// Translates a title only if it is one of the table's; the catalog's "File Type" qualifies because
// a filter group has the same title.
std::string NanoFilterController::groupTitle(const std::string& title) {
  for (const GroupSpec& spec : groupSpecs())
    if (title == spec.title) return pm::l10n::tr(title);
  return title;
}

std::string NanoFilterController::altForOptionGlyph(const std::string& text) {
  static const std::string glyph = "\u2325";
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  for (size_t found; (found = text.find(glyph, at)) != std::string::npos; at = found + glyph.size())
    out.append(text, at, found - at).append("Alt");
  out.append(text, at, std::string::npos);
  return out;
}

NanoFilterController::~NanoFilterController() {
  // Expires the weak pointers held by posted refreshes and observers before anything else is torn
  // down.
  alive_.reset();
  if (stage_ && observing_) stage_->setFilterHost(nullptr);
}

// The observers are registered before the first build. If refresh finds the services not running
// or no model, a later model change brings the panel up.
void NanoFilterController::startServing() {
  if (stage_) stage_->setFilterHost(this);
  observeModels();
  refresh();
}

void NanoFilterController::refresh() {
  using namespace filter_controller_detail;
  PanelServices& s = panelServices();
  if (!s.isRunning()) return;
  pm::model::FolderManager* model = s.folderModel();
  if (!model) return;

  auto panel = std::make_shared<PMNanoFilterPanel>();
  panel->catalogTitle = pm::l10n::tr("Catalog");
  // The glyph is replaced after translation because the lookup key is the English text with the
  // glyph still in it.
  panel->catalogHelp = altForOptionGlyph(
      pm::l10n::tr("Collapse or expand the Catalog section (\u2325-click: clear catalog selection)"));
  panel->catalogOpen = s.boolForKey(kCatalogSectionOpenKey, true);

  std::vector<RowSource> catalogRows;
  catalogRows.reserve(model->catalogTypes().size());
  for (const pm::model::CatalogType& type : model->catalogTypes())
    catalogRows.push_back(RowSource{type.bucket, fileTypeRowLabel(type.bucket), type.count, type.ticked});
  panel->catalogGroup =
      buildGroup("catalog", groupTitle("File Type"), s.boolForKey(kCatalogExpandedKey, true), catalogRows);

  panel->filterTitle = pm::l10n::tr("Filter");
  panel->filterHelp = altForOptionGlyph(
      pm::l10n::tr("Collapse or expand the Filter section (\u2325-click: clear all filters)"));
  panel->filterOpen = s.boolForKey(kFilterSectionOpenKey, true);

  FilterState& state = model->filterState();
  panel->groups.reserve(groupSpecs().size());
  for (const GroupSpec& spec : groupSpecs())
    panel->groups.push_back(
        buildGroup(spec.id, groupTitle(spec.title), state.isSectionExpanded(spec.section), spec.rows(state)));

  // The stage gets a fresh record each time, so a panel handed over earlier is not altered by a
  // rebuild.
  if (stage_) stage_->setFilterPanel(std::move(panel));
}

void NanoFilterController::refreshSoon() {
  if (refreshPending_) return;
  refreshPending_ = true;
  panelServices().runOnUiThreadAfter(filter_controller_detail::kRefreshDelay,
                                     [this, alive = std::weak_ptr<bool>(alive_)] {
                                       if (alive.expired()) return;
                                       // Cleared before the rebuild, so a change reported while it
                                       // runs can schedule another one.
                                       refreshPending_ = false;
                                       refresh();
                                     });
}

// Header presses fold or, with Alt down, clear; group and row presses are found by id. An unknown
// id changes nothing but still ends in a refresh.
void NanoFilterController::filterPanelDidPress(int64_t kind, const std::string& id, int64_t) {
  using namespace filter_controller_detail;
  pm::model::FolderManager* model = panelServices().folderModel();
  switch (kind) {
  case FilterActionCatalogSection:
    if (altIsDown()) {
      if (model) model->untickAllCatalogTypes();
    } else {
      flip(kCatalogSectionOpenKey);
    }
    break;
  case FilterActionFilterSection:
    if (altIsDown()) {
      if (model) model->filterState().clearAll();
    } else {
      flip(kFilterSectionOpenKey);
    }
    break;
  case FilterActionGroup:
    // The catalog group is not in the group table and its fold is a preference, so it works
    // without a model; the other groups keep theirs in the filter state.
    if (id == "catalog") {
      flip(kCatalogExpandedKey);
    } else if (model) {
      for (const GroupSpec& spec : groupSpecs()) {
        if (spec.id != id) continue;
        FilterState& state = model->filterState();
        state.setSectionExpanded(spec.section, !state.isSectionExpanded(spec.section));
        break;
      }
    }
    break;
  case FilterActionRow:
    toggleRow(id);
    break;
  default:
    return; // not this panel's press: no refresh
  }
  refresh();
}

void NanoFilterController::toggleRow(const std::string& id) {
  const size_t bar = id.find('|');
  if (id.empty() || bar == std::string::npos) return;
  const std::string group = id.substr(0, bar);
  // The key is the whole rest after the first bar, so a key may itself contain bars.
  const std::string key = id.substr(bar + 1);
  pm::model::FolderManager* model = panelServices().folderModel();
  if (!model) return;
  if (group == "catalog") {
    for (const pm::model::CatalogType& type : model->catalogTypes()) {
      if (type.bucket != key) continue;
      // Returns straight after the change, so the loop does not go on over a list that the call
      // may have altered.
      model->setCatalogTypeTicked(key, !type.ticked);
      return;
    }
    return;
  }
  for (const GroupSpec& spec : groupSpecs()) {
    if (spec.id != group) continue;
    pm::model::FilterState& state = model->filterState();
    // Read again from the current state, so the position and the tick belong to the rows as they
    // are now, not as they were when the panel was drawn. A key that is gone toggles nothing.
    const std::vector<RowSource> sources = spec.rows(state);
    for (size_t i = 0; i < sources.size(); ++i) {
      if (sources[i].key != key) continue;
      state.setRowEnabled(spec.section, i, !sources[i].selected);
      return;
    }
    return;
  }
}

void NanoFilterController::observeModels() {
  if (observing_) return;
  observing_ = true;
  PanelServices& s = panelServices();
  s.addPathObserver([this, alive = std::weak_ptr<bool>(alive_)](int change, const std::string&) {
    if (alive.expired()) return;
    // Codes 0 to 13 and 15 rebuild the panel; code 20 asks the model to recount and makes no
    // rebuild itself; other codes are ignored.
    if ((change >= 0 && change <= 13) || change == 15) {
      refreshSoon();
    } else if (change == 20) {
      if (pm::model::FolderManager* model = panelServices().folderModel()) model->recountFiltersSoon();
    }
  });
  s.onLanguageChanged([this, alive = std::weak_ptr<bool>(alive_)] {
    // The language callback does not touch the controller; it posts to the UI thread, and the flag
    // is tested there, just before the rebuild.
    panelServices().runOnUiThread([this, alive] {
      if (!alive.expired()) refresh();
    });
  });
}

void installFilterController(PMNanoWindowStage* stage) {
  if (filter_controller_detail::installed) return;
  // Stored before startServing, so a call arriving while the controller starts finds it installed.
  // The stage of a later call is ignored.
  filter_controller_detail::installed = new NanoFilterController(stage);
  filter_controller_detail::installed->startServing();
}

} // namespace pm::browser
