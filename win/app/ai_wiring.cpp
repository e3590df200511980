// SPDX-License-Identifier: GPL-3.0-or-later
// The model store, the download progress window and the AI mask provider installed at start-up.
#include "win/app/ai_wiring.h"

#include "ai/ai_progress.h"
#include "ai/browser_models.h"
#include "ai/mask_provider.h"
#include "mcp/protocol.h"
#include "win/native/ai_progress_window.h"
#include "win/shell/shell.h"

#include <memory>

namespace pm::app {

void installModelStore() {
  pm::ai::models::installModels(&pm::ai::models::storeModels());
  pm::ai::progress::Slots progress;
  progress.show = [](const std::string& title, const std::string& message, std::function<void()> onCancel) {
    pm::app::Shell* s = pm::app::shell();
    return pm::ai::progress::Window(
        pm::ai::ProgressWindow::show(s ? s->nativeWindow() : nullptr, title, message, std::move(onCancel)));
  };
  progress.update = [](const pm::ai::progress::Window& window, double fraction, const std::string& detail) {
    static_cast<pm::ai::ProgressWindow*>(window.get())->update(fraction, detail);
  };
  progress.close = [](const pm::ai::progress::Window& window) {
    static_cast<pm::ai::ProgressWindow*>(window.get())->close();
  };
  pm::ai::progress::install(std::move(progress));
  // The shell's AI masks service; start-up asks it for the provider next. A model offer waits
  // while an agent drives the program.
  pm::ai::AgentHooks agent;
  agent.isAgentActive = pm::mcp::protocol::isAgentActive;
  agent.isDrivingCommand = pm::mcp::protocol::isDrivingCommand;
  pm::ai::setAgentHooks(agent);
  pm::services::install(&pm::ai::maskProvider());
}

} // namespace pm::app
