// SPDX-License-Identifier: GPL-3.0-or-later
// The AI masks wired into the program: the shell's AiMasks service (installed by the program's
// start before it asks for the provider), which installs the mask service, gives the masks queue
// its four hooks into the browser and hands the develop side its frame hooks; the readiness
// questions of the editor's AI mask commands; and the offer of a model that photos here need.
//
// UI thread, except the queue's two predicate hooks, which the queue's worker calls.
#pragma once

#include "ai/model_table.h"
#include "win/shell/services.h"

#include <functional>
#include <string>

namespace pm::ai {

// What the layers above tell the AI masks: whether an AI agent drives the program now. Empty
// hooks answer false.
struct AgentHooks {
  bool (*isAgentActive)() = nullptr;
  bool (*isDrivingCommand)() = nullptr;
};
void setAgentHooks(const AgentHooks& hooks);

// The shell's AiMasks service over the real provider.
class MaskProvider : public pm::services::AiMasks {
public:
  // Once per process, when ONNX Runtime lies beside the program; harmless when called again.
  void installProvider() override;
  // Empty when AI masks can run, else the message to show.
  std::string runtimeAvailable() override;
  // Runtime, provider, the kind's model made ready (asking to download it); then done.
  void prepareKind(const std::string& kind,
                   std::function<void(bool ready, const std::string& message)> done) override;
};

// The process's provider object (for pm::services::install).
MaskProvider& maskProvider();

// Builds the queue's four hooks and hands them to the queue.
void installQueueHooks();
// Offers the model's download unless an agent drives the program or a download runs; when the
// model arrives the photos that waited for it get their thumbnails rebuilt.
void offerMissingModel(models::Model model);
// Drops the photo's cached thumbnails (reason "AI mask bitmap landed") when the browser runs.
void invalidateThumbnails(const std::string& photoPath);

// Tests: whether the provider is installed; and a replacement for the browser's cache
// invalidation (path, reason), empty restores it.
bool providerInstalledForTesting();
void setThumbnailInvalidationForTesting(
    std::function<void(const std::string& path, const std::string& reason)> f);

} // namespace pm::ai
