// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's model names and their downloads.
#include "ai/browser_models.h"

#include "ai/model_download.h"
#include "ai/model_runtime.h"

namespace pm::ai::models {

// Translates a browser's model name into a table model and passes the request on, ending with done
// told true or false. The two fixed names are tried before the table's ids, so they win over an
// equal id.
std::optional<Model> modelNamed(const std::string& name) {
  if (name == "similarity") return Model::searchEmbedding;
  if (name == "faces") return Model::yunet;
  for (int i = 0; i < kModelCount; ++i)
    if (name == info(static_cast<Model>(i)).id) return static_cast<Model>(i);
  return std::nullopt;
}

void StoreModels::ensureReady(const std::string& model, const std::string& title,
                              std::function<void(bool)> done) {
  const std::optional<Model> which = modelNamed(model);
  if (!which) {
    logTagged("ai", "no model is named %s", model.c_str());
    if (done) done(false);
    return;
  }
  // The callback owns done, so it stays valid however late the answer comes.
  pm::ai::models::ensureReady(*which, title, [done = std::move(done)](bool ok, const std::string& message) {
    if (!message.empty()) logTagged("ai", "%s", message.c_str());
    if (done) done(ok);
  });
}

StoreModels& storeModels() {
  static StoreModels* models = new StoreModels; // lives for the process
  return *models;
}

} // namespace pm::ai::models
