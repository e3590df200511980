// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's model downloads (browser/controllers/ai_models.h) over the model store: a model
// named by the browser is made ready through ensureReady. UI thread.
#pragma once

#include "ai/model_table.h"
#include "browser/controllers/ai_models.h"

#include <optional>
#include <string>

namespace pm::ai::models {

// The table's model for a name the browser uses: "similarity" and "faces", or a table id.
std::optional<Model> modelNamed(const std::string& name);

class StoreModels : public ModelsBase {
public:
  // An unknown name logs "[ai] no model is named %s" and calls done with false; a failure's
  // message is logged.
  void ensureReady(const std::string& model, const std::string& title,
                   std::function<void(bool)> done) override;
};

// The one object the program installs with installModels.
StoreModels& storeModels();

} // namespace pm::ai::models
