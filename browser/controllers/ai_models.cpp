// SPDX-License-Identifier: GPL-3.0-or-later
// The model downloads' stand-in and the forwarding to the installed object.
#include "browser/controllers/ai_models.h"

#include "foundation/stand_ins.h"

#include <atomic>

namespace pm::ai::models {

namespace ai_models_detail {

// A local static is ready at first use, so static initialisers in other files can call this in any
// order. The atomic pointer allows installing and calling from different threads.
std::atomic<ModelsBase*>& installedModels() {
  static std::atomic<ModelsBase*> installed{nullptr};
  return installed;
}

// Registered during static initialisation; the lambda looks at the pointer when it runs, not now.
[[maybe_unused]] const bool aiModelsCensus =
    pm::standin::registerTable("AI models", [](pm::standin::Names& out) {
      pm::standin::addWhenEmpty(out, !installedModels().load(), {"pm::ai::models::ensureReady"});
    });

} // namespace ai_models_detail

// Reports failure to the caller at once, before returning; an empty callback is allowed.
void ModelsBase::ensureReady(const std::string& model, const std::string&, std::function<void(bool)> done) {
  pm::standin::announce("app", "pm::ai::models::ensureReady", model);
  if (done) done(false);
}

void installModels(ModelsBase* models) {
  ai_models_detail::installedModels().store(models);
}

void ensureReady(const std::string& model, const std::string& title, std::function<void(bool)> done) {
  static ModelsBase* standIn = new ModelsBase; // lives for the process
  // Loaded once, so the test and the call use the same pointer even if another is installed
  // meanwhile.
  ModelsBase* installed = ai_models_detail::installedModels().load();
  (installed ? installed : standIn)->ensureReady(model, title, std::move(done));
}

} // namespace pm::ai::models
