// SPDX-License-Identifier: GPL-3.0-or-later
// Plug-ins the host keeps away from: one that stopped the program (found by the next start in
// the crash-in-flight marker) is turned off until the user turns it on again, and one that did
// not answer in time is set aside for the rest of the run. A plug-in set aside is neither
// described nor called: a scan lists it as set aside, a render of it fails at once.
//
// The turned-off plug-ins are kept in "OpenFX/turned-off.json" in the program's local data folder
// (read again whenever it changed, so that `pmtool ofx enable` reaches a running program's next
// scan): an object from identifier to {"label", "reason", "action"}.
//
// Threading: any thread; no function here calls a plug-in or takes hostLock.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace jwofx {

// The menu's and listing's text of a plug-in turned off after it stopped the program.
inline constexpr const char* kTurnedOffText = "Turned off after it stopped Plovermark";
// The text of a plug-in set aside for this run because it did not answer.
inline constexpr const char* kNotAnsweringText = "Not answering";

struct SetAsidePlugin {
  std::string identifier;
  std::string label;      // the label it was last listed with, else the identifier
  std::string action;     // the action it crashed or hung in, when known
  bool turnedOff = false; // kept off across runs (else set aside for this run only)
};

// The file of the turned-off plug-ins; empty when the data folder is unavailable.
std::string turnedOffFile();

// Turns the plug-in off until turnOnPlugin (written to the file at once). False when the file
// cannot be written.
bool turnOffPlugin(const std::string& identifier, const std::string& action, const std::string& label = {});

// Turns the plug-in on again, and ends its set-aside of this run. False when it was neither.
bool turnOnPlugin(const std::string& identifier);

// Sets the plug-in aside for the rest of this run.
void setAsideForRun(const std::string& identifier, const std::string& action);

// Remembers the label a scan listed the plug-in with (what a later listing of it shows).
void rememberLabel(const std::string& identifier, const std::string& label);

// The plug-in's set-aside, or nothing when the host may call it.
std::optional<SetAsidePlugin> setAsideEntry(const std::string& identifier);

// Every plug-in set aside now: the turned-off ones (by identifier), then this run's.
std::vector<SetAsidePlugin> setAsidePlugins();

// One line about it: "Turned off after it stopped Plovermark (it crashed in …)" or
// "Not answering (in …): set aside until Plovermark starts again".
std::string setAsideLine(const SetAsidePlugin& plugin);

} // namespace jwofx
