// SPDX-License-Identifier: GPL-3.0-or-later
// What the grid's commands share before they act: the alert (a modal message box, or a notice
// while an agent drives the program), the refusal of sidecar writes in folders shared read-only
// (GridCoordinator::refuseSharedReadOnly) and the folder guard of batch commands (GridBatch),
// which refuses a command whose files no longer belong to what the grid shows.
//
// UI thread only. The box itself is a hook: the program installs a modal GtkMessageDialog on the
// main window, tests install an answering function.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pm::browser {

// One message box: true only when the user chose OK.
using AlertBox =
    std::function<bool(const std::string& title, const std::string& message, bool warning, bool offerCancel)>;

struct GuardHooks {
  // Shows the box and waits for the answer. Empty: "stand-in: showAlert" is logged, the answer is false.
  AlertBox alertBox;
  // The agent is working / an agent's tool runs a grid command now. Empty: no agent.
  std::function<bool()> isAgentActive;
  std::function<bool()> isDrivingCommand;
};

GuardHooks& guardHooks();
// Replaces every non-empty slot; empty slots keep what is there.
void installGuardHooks(GuardHooks hooks);
// Empties every slot (tests).
void resetGuardHooks();

// The grid commands' message box (title and message already translated). While an agent works
// no box is shown: the text goes to the coordinator's notice (or the log) and the answer is false.
bool showAlert(const std::string& title, const std::string& message, bool warning, bool offerCancel);

// The folder guard of a command that works on several files.
class GridBatch {
public:
  GridBatch(std::string name, std::vector<std::string> paths);

  // Whether the command may run now; when not, the reason has been logged through logIgnored.
  bool stillApplies() const;
  // "command ignored: <reason> — <name> on <n> file(s) not run".
  void logIgnored(const std::string& reason) const;

  const std::string& name() const { return name_; }
  const std::vector<std::string>& paths() const { return paths_; }
  const std::optional<std::string>& openFolder() const { return openFolder_; }
  bool unbound() const { return unbound_; }

private:
  std::string name_;
  std::vector<std::string> paths_;
  std::optional<std::string> openFolder_;
  bool unbound_ = false;
};

} // namespace pm::browser
