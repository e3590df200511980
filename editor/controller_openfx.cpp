// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's OpenFX step: the plug-in menu of the develop panel's OpenFX row, the parameter
// palette opened for the photo's plug-in with its live and committed edits, the OpenFX fields of
// the snapshot and the host's set-up. Listings that may scan the plug-in folders run on the
// queue "plovermark.editor.ofx"; every step that comes back checks on the UI thread that the
// editor still shows the same photo (and plug-in).
#include "editor/controller_openfx.h"
#include "foundation/build_info.h"

#include "decode/parameter_text.h"
#include "develop/ofx/describe_params.h"
#include "develop/ofx/host_registry.h"
#include "develop/ofx/plugin_scan.h"
#include "develop/ofx/set_aside.h"
#include "editor/editor_controller.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/work_queues.h"
#include "nui/pmg_runtime.h"
#include "win/shell/l10n.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pm::editor {

namespace {

constexpr const char* kOfxNoParameters =
    "This OpenFX plug-in has no parameters, or it is not installed on this computer.";

std::string ofxLabelOf(const std::vector<ns::Dict>& listing, const std::string& id, bool* found) {
  std::string label;
  *found = false;
  for (const ns::Dict& plugin : listing)
    if (plugin.get("identifier").stringValue() == id) {
      label = plugin.get("label").stringValue(); // the last of several wins
      *found = true;
    }
  return label;
}

// The listed plug-ins as the last scan left them. Never scans: with plug-ins found but none usable
// the host's own listing would scan the folders again on every call, here on the UI thread.
std::vector<ns::Dict> ofxListedWithoutScan() {
  // The UI thread never waits for the host: a plug-in it is waiting for may never answer.
  jwofx::HostHold hold(false);
  std::vector<ns::Dict> out;
  if (!hold.held()) return out;
  out.reserve(jwofx::pluginList.size());
  for (const jwofx::PluginEntry& entry : jwofx::pluginList)
    out.push_back({{"identifier", entry.identifier}, {"label", entry.label}});
  return out;
}

PMMenuItem ofxSeparatorItem() {
  PMMenuItem item;
  item.separator = true;
  return item;
}

} // namespace

pm::model::SerialQueue& ofxQueue() {
  static auto* queue = new pm::model::SerialQueue("plovermark.editor.ofx");
  return *queue;
}

std::string developText(const ns::Dict& develop, const std::string& key) {
  const ns::Any* v = develop.find(key);
  return v && v->kind == ns::Any::Kind::String ? v->text : std::string();
}

void installOpenFX() {
  jwofx::setMainThreadRunner([](std::function<void()> work) { pmg::postMain(std::move(work)); });
  jwofx::setHostVersion(pm::shortVersion());
}

namespace detail {

void Controller::popUpMenuNamed_at(const std::string& menu, NUIPoint point) {
  if (menu == "openfx") {
    popUpOFXMenu(point);
    return;
  }
  PMEditorFileHost::popUpMenuNamed_at(menu, point);
}

void Controller::popUpOFXMenu(NUIPoint point) {
  if (path.empty()) return;
  std::weak_ptr<Controller*> token = alive_;
  ofxQueue().post([token, photo = path, point] {
    std::vector<ns::Dict> listing = jwofx::hostListPlugins();
    // The plug-ins the host keeps away from, as far as they are installed.
    const std::vector<std::string> found = jwofx::foundPluginIds();
    std::vector<jwofx::SetAsidePlugin> aside;
    for (jwofx::SetAsidePlugin& p : jwofx::setAsidePlugins())
      if (std::find(found.begin(), found.end(), p.identifier) != found.end()) aside.push_back(std::move(p));
    pmg::postMain([token, photo, point, listing = std::move(listing), aside = std::move(aside)] {
      const std::shared_ptr<Controller*> alive = token.lock();
      if (!alive || !*alive) return;
      Controller& c = **alive;
      if (!c.open || c.path != photo) return;
      const std::string current = developText(c.develop, "cr.ofxPlugin");
      std::vector<PMMenuItem> items;
      items.push_back(c.makeMenuItem(pm::l10n::tr(std::string("None")), current.empty(), "ofx:"));
      if (!listing.empty()) items.push_back(ofxSeparatorItem());
      bool currentListed = false;
      for (const ns::Dict& plugin : listing) {
        const std::string id = plugin.get("identifier").stringValue();
        if (id.empty()) continue;
        std::string title = plugin.get("label").stringValue();
        if (title.empty()) title = id;
        PMMenuItem item;
        item.title = title;
        item.id = "ofx:" + id;
        item.checked = id == current;
        currentListed = currentListed || id == current;
        items.push_back(std::move(item));
      }
      const bool currentAside = std::any_of(aside.begin(), aside.end(), [&](const jwofx::SetAsidePlugin& p) {
        return p.identifier == current;
      });
      if (!current.empty() && !currentListed && !currentAside) {
        items.push_back(ofxSeparatorItem());
        PMMenuItem missing;
        missing.title = current + pm::l10n::tr(std::string(" (not installed)"));
        missing.enabled = false;
        missing.checked = true;
        missing.text = pm::l10n::tr(std::string(
            "This plug-in is not installed on this computer: the photo is developed without it."));
        items.push_back(std::move(missing));
      }
      if (!aside.empty()) items.push_back(ofxSeparatorItem());
      for (const jwofx::SetAsidePlugin& p : aside) {
        // The plug-in with why it is away, and the command that brings it back (or, for one that
        // only stopped answering in this run, keeps it away from later runs too).
        PMMenuItem shown;
        shown.title = p.label.empty() ? p.identifier : p.label;
        shown.text =
            pm::l10n::tr(std::string(p.turnedOff ? jwofx::kTurnedOffText : jwofx::kNotAnsweringText));
        shown.enabled = false;
        shown.checked = p.identifier == current;
        items.push_back(std::move(shown));
        PMMenuItem command;
        command.title = pm::l10n::format(p.turnedOff ? "Turn \xE2\x80\x9C%s\xE2\x80\x9D On Again"
                                                     : "Turn \xE2\x80\x9C%s\xE2\x80\x9D Off",
                                         (p.label.empty() ? p.identifier : p.label).c_str());
        command.id = (p.turnedOff ? "ofx-on:" : "ofx-off:") + p.identifier;
        items.push_back(std::move(command));
      }
      if (listing.empty() && aside.empty()) {
        items.push_back(ofxSeparatorItem());
        PMMenuItem none;
        none.title = pm::l10n::tr(std::string("No OpenFX plug-ins found"));
        none.enabled = false;
        none.text = pm::l10n::tr(std::string("Install OpenFX plug-ins in the standard folders "
                                             "(/usr/OFX/Plugins or $XDG_DATA_HOME/OFX/Plugins)."));
        items.push_back(std::move(none));
      }
      const std::string chosen = c.runMenu_at(items, point);
      if (chosen.compare(0, 7, "ofx-on:") == 0 || chosen.compare(0, 8, "ofx-off:") == 0) {
        const bool on = chosen[4] == 'o' && chosen[5] == 'n';
        const std::string id = chosen.substr(on ? 7 : 8);
        if (on) {
          jwofx::turnOnPlugin(id);
          pm::log::write("app", "EDITOR: OpenFX " + id + " turned on again");
          // The next listing describes it again.
          ofxQueue().post([] { (void)jwofx::scanPlugins(); });
          c.showMessage(pm::l10n::tr(std::string("The plug-in is turned on again.")));
        } else {
          jwofx::turnOffPlugin(id, "");
          pm::log::write("app", "EDITOR: OpenFX " + id + " turned off");
          c.showMessage(pm::l10n::tr(std::string("The plug-in stays off until you turn it on again.")));
        }
        c.requestRender();
        return;
      }
      if (chosen.compare(0, 4, "ofx:") != 0) return;
      const std::string name = chosen.substr(4);
      if (name == current) return;
      if (!c.canEdit()) return;
      c.overlay.dismissPanel();
      c.writeUndoName_change(pm::l10n::tr(std::string("OpenFX Plugin")), [name](ns::Dict& d) {
        if (name.empty())
          d.erase("cr.ofxPlugin");
        else
          d.set("cr.ofxPlugin", ns::Any(name));
        d.erase("cr.ofxParams"); // a newly chosen plug-in starts from its defaults
      });
      pm::log::write("app", "EDITOR: OpenFX " + (name.empty() ? std::string("none") : name) + " — " +
                                pm::path::lastComponent(c.path));
      if (!name.empty()) c.showOFXPanel();
    });
  });
}

void Controller::showOFXPanel() {
  const std::string id = developText(develop, "cr.ofxPlugin");
  if (id.empty() || !stage) return;
  if (jwofx::foundPluginIds().empty()) {
    // Nothing scanned yet: the scan runs off the UI thread, then the panel is asked again.
    std::weak_ptr<Controller*> token = alive_;
    ofxQueue().post([token, photo = path, id] {
      (void)jwofx::hostListPlugins();
      pmg::postMain([token, photo, id] {
        const std::shared_ptr<Controller*> alive = token.lock();
        if (!alive || !*alive) return;
        Controller& c = **alive;
        if (!c.open || c.path != photo || developText(c.develop, "cr.ofxPlugin") != id) return;
        if (!jwofx::foundPluginIds().empty())
          c.showOFXPanel();
        else
          c.showMessage(pm::l10n::tr(std::string(kOfxNoParameters)));
      });
    });
    return;
  }
  bool found = false;
  const std::vector<ns::Dict> listing = ofxListedWithoutScan();
  const std::string label = ofxLabelOf(listing, id, &found);
  // The description scans too when nothing is usable: then there is nothing to describe.
  if (!found && (listing.empty() || jwofx::describeParameters(id).empty())) {
    showMessage(pm::l10n::tr(std::string(kOfxNoParameters)));
    return;
  }
  overlay.dismissPanel();
  OFXPanelRequest request;
  request.path = path;
  request.pluginId = id;
  request.label = found && !label.empty() ? label : id;
  request.params = pm::decode::decodeParameterText(developText(develop, "cr.ofxParams"));
  std::weak_ptr<Controller*> token = alive_;
  request.onChange = [token, id](const ns::Dict& values, bool commit) {
    const std::shared_ptr<Controller*> alive = token.lock();
    if (!alive || !*alive) return;
    Controller& c = **alive;
    if (!c.open || developText(c.develop, "cr.ofxPlugin") != id) return;
    const std::string text = pm::decode::encodeParameterText(values);
    if (!commit) {
      ns::Dict overrides;
      overrides.set("cr.ofxParams", ns::Any(text));
      c.live = std::move(overrides);
      c.requestRender();
      return;
    }
    if (!c.canEdit() || developText(c.develop, "cr.ofxParams") == text) return;
    c.writeUndoName_change(pm::l10n::tr(std::string("OpenFX Parameter")), [text](ns::Dict& d) {
      if (text.empty())
        d.erase("cr.ofxParams");
      else
        d.set("cr.ofxParams", ns::Any(text));
    });
  };
  pm::editor::ofxpalette::show(std::move(request));
}

void Controller::frameShown() {
  const std::string id = developText(develop, "cr.ofxPlugin");
  if (id.empty()) return;
  const auto aside = jwofx::setAsideEntry(id);
  if (!aside || aside->turnedOff) return;
  const std::string told = path + "\n" + id;
  if (ofxNotAnsweringTold == told) return;
  ofxNotAnsweringTold = told;
  const std::string name = aside->label.empty() ? id : aside->label;
  pm::log::write("app", "EDITOR: OpenFX " + id + " is not answering — " + pm::path::lastComponent(path) +
                            " is shown without its step");
  showMessage(pm::l10n::format("The OpenFX plug-in \xE2\x80\x9C%s\xE2\x80\x9D is not answering: the photo is "
                               "shown without its step. The OpenFX menu can turn it off.",
                               name.c_str()));
}

void Controller::fillOpenFX(PMEditorSnapshot& s) {
  const std::string id = developText(develop, "cr.ofxPlugin");
  if (pm::editor::ofxpalette::isPaletteOpen()) {
    if (open && !id.empty() && pm::editor::ofxpalette::isPaletteOpenFor(id))
      pm::editor::ofxpalette::syncFromDevelop(path, developText(develop, "cr.ofxParams"));
    else
      pm::editor::ofxpalette::closePalette();
  }
  s.ofxName = "None";
  s.ofxSet = false;
  if (id.empty()) return;
  if (const auto aside = jwofx::setAsideEntry(id)) {
    s.ofxName =
        (aside->label.empty() ? id : aside->label) + " (" +
        pm::l10n::tr(std::string(aside->turnedOff ? jwofx::kTurnedOffText : jwofx::kNotAnsweringText)) + ")";
    return;
  }
  const std::vector<std::string> ids = jwofx::foundPluginIds();
  if (ids.empty()) {
    s.ofxName = id;
    s.ofxSet = true;
    return;
  }
  std::string label;
  if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
    bool found = false;
    label = ofxLabelOf(ofxListedWithoutScan(), id, &found);
  }
  if (!label.empty()) {
    s.ofxName = label;
    s.ofxSet = true;
  } else {
    s.ofxName = id + pm::l10n::tr(std::string(" (not installed)"));
    s.ofxSet = false;
  }
}

} // namespace detail
} // namespace pm::editor

namespace pm::editor::ofxpalette {

namespace {

struct OfxPaletteTable {
  std::mutex lock;
  PaletteSlots slots;
};

OfxPaletteTable& ofxPaletteTable() {
  static auto* made = new OfxPaletteTable;
  return *made;
}

PaletteSlots ofxPaletteSlotsNow() {
  std::lock_guard<std::mutex> hold(ofxPaletteTable().lock);
  return ofxPaletteTable().slots;
}

} // namespace

void installPaletteSlots(PaletteSlots slots) {
  PaletteSlots previous;
  {
    std::lock_guard<std::mutex> hold(ofxPaletteTable().lock);
    previous = std::exchange(ofxPaletteTable().slots, std::move(slots));
  }
}

PaletteSlots paletteSlotsNow() {
  return ofxPaletteSlotsNow();
}

} // namespace pm::editor::ofxpalette
