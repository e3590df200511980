// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's snapshot: what the file host fills, then the browser's photos, the one edit
// gate's answer, the bottom bar's titles, the layer rows, the output space, the camera profile,
// the photo's facts (computed on the facts queue) and the presets list.
#include "editor/editor_controller.h"

#include "editor/controller_services.h"
#include "editor/photo_facts.h"
#include "editor/settings_clipboard.h"
#include "foundation/compat/ns_defaults.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "nui/pmg_runtime.h"
#include "win/shell/l10n.h"

#include <exception>
#include <functional>

namespace pm::editor::detail {

namespace {

// "NanoEditorStandardOutput": "p3" 1, "rec2020" 2, any other text 0 (sRGB).
int64_t standardOutputPreference() {
  const std::string id = ns::defaults::stringForKey("NanoEditorStandardOutput");
  if (id == "p3") return 1;
  if (id == "rec2020") return 2;
  return 0;
}

using FactsFunction = std::function<std::vector<PMEditorMetadataFact>(const std::string& photo)>;

// The facts job's work; a failing fact source gives no rows.
std::vector<PMEditorMetadataFact> factsOf(const FactsFunction& facts, const std::string& photo) {
  try {
    return facts ? facts(photo) : std::vector<PMEditorMetadataFact>();
  } catch (const std::exception& e) {
    pm::log::write("app", "EDITOR: " + pm::path::lastComponent(photo) + " — its facts failed: " + e.what());
  } catch (...) {
    // nothing to tell beyond the empty list
  }
  return {};
}

} // namespace

std::shared_ptr<const PMEditorSnapshot> Controller::snapshot() {
  auto s = std::make_shared<PMEditorSnapshot>(*PMEditorFileHost::snapshot());
  if (!path.empty()) {
    s->photoPaths.clear();
    s->photoIndex = -1;
    const std::string key = pm::path::key(path);
    for (std::string& listed : pm::editor::browserPhotoPaths()) {
      if (s->photoIndex < 0 && pm::path::key(listed) == key) s->photoIndex = int64_t(s->photoPaths.size());
      s->photoPaths.push_back(std::move(listed));
    }
    if (s->photoIndex < 0) {
      s->photoPaths = {path};
      s->photoIndex = 0;
    }
  }
  // One text for the panels' gate and the controller's: gone, else read-only.
  if (photoMissing) {
    const std::string gone = pm::l10n::tr(std::string("The photo is no longer on disk"));
    s->photoOk = false;
    s->errorText = gone;
    s->editable = false;
    s->editMessage = gone;
  } else if (!readOnlyMessage.empty()) {
    s->editable = false;
    s->editMessage = readOnlyMessage;
  }
  s->cancelTitle = pm::l10n::tr(std::string("Cancel"));
  s->saveTitle = pm::l10n::tr(std::string("Save"));
  s->autoWhiteBalance = autoWhiteBalance;
  fillMaskRows(*s);
  fillOpenFX(*s);
  s->standardOutput = standardOutputPreference();
  s->standardOutputOffered = true;
  fillProfileSnapshot(*s);
  fillMetadata(*s);
  fillPresetRows(*s);
  return s;
}

void Controller::fillMetadata(PMEditorSnapshot& s) {
  if (factsPath != path) {
    factsPath = path;
    factsRows.clear();
    if (!path.empty()) {
      const std::string photo = path;
      std::weak_ptr<Controller*> token = alive_;
      // The services' table is the UI thread's: the job takes its own copy of the slot.
      FactsFunction facts = controllerServices().photoFactRows;
      factsQueue().post([token, photo, facts] {
        std::vector<PMEditorMetadataFact> rows = factsOf(facts, photo);
        pmg::postMain([token, photo, rows = std::move(rows)] {
          const auto alive = token.lock();
          if (!alive || !*alive) return;
          Controller& c = **alive;
          // A photo switched away from keeps its facts to itself.
          if (c.factsPath != photo || c.path != photo) return;
          c.factsRows = rows;
          if (c.stage) c.stage->setSnapshot(c.snapshot());
        });
      });
    }
  }
  s.metadataFacts = factsRows;
}

} // namespace pm::editor::detail
