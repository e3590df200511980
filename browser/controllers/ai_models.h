// SPDX-License-Identifier: GPL-3.0-or-later
// The on-device model downloads as the grid's commands use them. The base object is the
// stand-in: no model can be fetched, so it logs "stand-in: pm::ai::models::ensureReady" with the
// first model's name (once) and calls the continuation with false. The AI layer installs its own object once,
// at start-up. UI thread.
#pragma once

#include <functional>
#include <string>

namespace pm::ai::models {

class ModelsBase {
public:
  virtual ~ModelsBase() = default;
  // Offers the model's download (a box titled title) when it is missing, then calls done with
  // whether it is ready.
  virtual void ensureReady(const std::string& model, const std::string& title,
                           std::function<void(bool)> done);
};

// Installing replaces the stand-in (or an earlier object); null restores the stand-in.
void installModels(ModelsBase* models);
void ensureReady(const std::string& model, const std::string& title, std::function<void(bool)> done);

} // namespace pm::ai::models
