// SPDX-License-Identifier: GPL-3.0-or-later
// The turned-off file and the run's set-aside plug-ins.
#include "develop/ofx/set_aside.h"

#include "foundation/atomic_write.h"
#include "foundation/folders.h"
#include "foundation/json.h"
#include "foundation/log.h"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace jwofx {

namespace {

// A turned-off file larger than this is not a list of plug-ins.
constexpr off_t kMaxFileBytes = 1 << 20;

// The shared state behind the functions below, with one mutex for all of it. turnedOff mirrors the
// file and is only replaced by refresh, so a change goes to the file first and comes back by
// reading it; forRun and labels live in memory alone and end with the process.
struct Store {
  std::mutex lock;
  // The file as last read, and the time and size it had then.
  std::map<std::string, SetAsidePlugin> turnedOff;
  struct timespec readTime {};
  // -1 stands for nothing read: no real file has that size, so the next refresh that finds a file
  // reads it.
  off_t readSize = -1;
  std::string readPath;
  // This run's.
  std::map<std::string, SetAsidePlugin> forRun;
  std::map<std::string, std::string> labels;
};

// Never destroyed, so a call made while the process exits still finds a live mutex and maps.
Store& store() {
  static auto* s = new Store;
  return *s;
}

// Under the lock: the file read again when it changed since the last read.
void refresh(Store& s) {
  const std::string path = turnedOffFile();
  struct stat st {};
  // Without a file nothing is turned off, so deleting it turns those plug-ins on again at the next
  // call.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    s.turnedOff.clear();
    s.readSize = -1;
    s.readPath = path;
    return;
  }
  if (path == s.readPath && st.st_size == s.readSize && st.st_mtim.tv_sec == s.readTime.tv_sec &&
      st.st_mtim.tv_nsec == s.readTime.tv_nsec)
    return;
  // Recorded before the content is looked at, so an oversized or malformed file counts as an empty
  // list and is not parsed again on each call until it changes. The stamp also predates the read:
  // a file replaced in between differs from it and is read again next time.
  s.readPath = path;
  s.readSize = st.st_size;
  s.readTime = st.st_mtim;
  s.turnedOff.clear();
  if (st.st_size > kMaxFileBytes) return;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  vxjson::JsonValue root;
  if (!vxjson::parse(text.str(), &root) || root.kind != vxjson::JsonValue::Kind::Object) return;
  for (const vxjson::JsonMember& m : root.members) {
    if (m.key.empty()) continue;
    SetAsidePlugin p;
    p.identifier = m.key;
    // The identifier is the fallback label. The "reason" that write stores is for readers of the
    // file and is not read back.
    p.label = m.value.getString("label", m.key);
    p.action = m.value.getString("action");
    p.turnedOff = true;
    s.turnedOff[m.key] = std::move(p);
  }
}

// Under the lock: the file written from the map.
bool write(Store& s, const std::map<std::string, SetAsidePlugin>& plugins) {
  const std::string path = turnedOffFile();
  if (path.empty()) return false;
  vxjson::JsonValue root = vxjson::JsonValue::object();
  for (const auto& [id, p] : plugins) {
    vxjson::JsonValue entry = vxjson::JsonValue::object();
    entry.set("label", vxjson::JsonValue::fromString(p.label.empty() ? id : p.label));
    entry.set("reason", vxjson::JsonValue::fromString("stopped Plovermark"));
    entry.set("action", vxjson::JsonValue::fromString(p.action));
    root.set(id, std::move(entry));
  }
  pm::AtomicWriteOptions options;
  // A file created here is readable and writable by its owner only.
  options.newFileMode = 0600;
  const pm::AtomicWriteResult r = pm::atomicWriteFile(path, vxjson::serialize(root, true) + "\n", options);
  if (!r) {
    pm::log::writef("ofx", "[OFX] the turned-off plug-ins could not be written to %s: %s", path.c_str(),
                    r.error.c_str());
    return false;
  }
  // A rewrite can leave the same size within one time-stamp step, which refresh would take for
  // unchanged; -1 rules that out. The refresh then fills turnedOff from what is on disk.
  s.readSize = -1; // read again next time, with the new time stamp
  refresh(s);
  return true;
}

} // namespace

std::string turnedOffFile() {
  const std::string folder = pm::folders::localData("OpenFX");
  return folder.empty() ? std::string() : folder + "/turned-off.json";
}

bool turnOffPlugin(const std::string& identifier, const std::string& action, const std::string& label) {
  if (identifier.empty()) return false;
  Store& s = store();
  std::lock_guard<std::mutex> hold(s.lock);
  // Picks up edits another process made to the file, which writing from an older map would undo.
  refresh(s);
  // The change is made on a copy: when the write fails, turnedOff still matches the file.
  std::map<std::string, SetAsidePlugin> next = s.turnedOff;
  SetAsidePlugin& p = next[identifier];
  p.identifier = identifier;
  p.action = action;
  p.turnedOff = true;
  // The label comes from the caller, else from the last scan, else from the entry already in the
  // file, else it is the identifier. An entry labelled "Glow" thus keeps that name when neither
  // caller nor scan supplies one.
  if (!label.empty())
    p.label = label;
  else if (const auto it = s.labels.find(identifier); it != s.labels.end())
    p.label = it->second;
  if (p.label.empty()) p.label = identifier;
  return write(s, next);
}

bool turnOnPlugin(const std::string& identifier) {
  Store& s = store();
  std::lock_guard<std::mutex> hold(s.lock);
  refresh(s);
  // Ending the run's set-aside needs no file; its result is the answer only when the plug-in is
  // not in the file as well, otherwise the write decides.
  const bool forRun = s.forRun.erase(identifier) > 0;
  if (!s.turnedOff.count(identifier)) return forRun;
  std::map<std::string, SetAsidePlugin> next = s.turnedOff;
  next.erase(identifier);
  return write(s, next);
}

void setAsideForRun(const std::string& identifier, const std::string& action) {
  Store& s = store();
  std::lock_guard<std::mutex> hold(s.lock);
  SetAsidePlugin p;
  p.identifier = identifier;
  p.action = action;
  // turnedOff keeps its default of false, which is how setAsideLine tells this entry from one in
  // the file. A second call for the same plug-in replaces the action.
  const auto it = s.labels.find(identifier);
  p.label = it != s.labels.end() ? it->second : identifier;
  s.forRun[identifier] = std::move(p);
}

void rememberLabel(const std::string& identifier, const std::string& label) {
  Store& s = store();
  std::lock_guard<std::mutex> hold(s.lock);
  s.labels[identifier] = label;
}

std::optional<SetAsidePlugin> setAsideEntry(const std::string& identifier) {
  Store& s = store();
  std::lock_guard<std::mutex> hold(s.lock);
  refresh(s);
  // The file's entry wins when a plug-in is in both maps. The result is a copy, so it stays valid
  // after the lock is released and the maps change.
  if (const auto it = s.turnedOff.find(identifier); it != s.turnedOff.end()) return it->second;
  if (const auto it = s.forRun.find(identifier); it != s.forRun.end()) return it->second;
  return std::nullopt;
}

std::vector<SetAsidePlugin> setAsidePlugins() {
  Store& s = store();
  std::lock_guard<std::mutex> hold(s.lock);
  refresh(s);
  std::vector<SetAsidePlugin> out;
  for (const auto& [id, p] : s.turnedOff) out.push_back(p);
  // A plug-in in both maps is listed once, as turned off: with A and C in the file and B and C set
  // aside for the run, the result is A, C, B.
  for (const auto& [id, p] : s.forRun)
    if (!s.turnedOff.count(id)) out.push_back(p);
  return out;
}

std::string setAsideLine(const SetAsidePlugin& plugin) {
  // An unknown action leaves out the parenthesis and its spacing.
  if (plugin.turnedOff)
    return std::string(kTurnedOffText) +
           (plugin.action.empty() ? "" : " (it crashed in " + plugin.action + ")");
  return std::string(kNotAnsweringText) + (plugin.action.empty() ? "" : " (in " + plugin.action + ")") +
         ": set aside until Plovermark starts again";
}

} // namespace jwofx
