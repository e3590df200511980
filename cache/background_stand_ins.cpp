// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in of the file monitor, the steady clock, and the orientation-turn slots.
#include "cache/background_stand_ins.h"

#include "foundation/log.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

namespace pm::cache {

namespace background_stand_ins_detail {

// Logs "stand-in: <name>" the first time a name is used.
void announceCacheStandIn(std::string_view name) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>>* announced = new std::set<std::string, std::less<>>;
  {
    std::lock_guard lock(mutex);
    if (!announced->emplace(name).second) return;
  }
  std::string line = "stand-in: ";
  line += name;
  pm::log::write("cache", line);
}

struct TurnSlots {
  std::mutex mutex;
  std::shared_ptr<const OrientationTurnSlots> slots = std::make_shared<const OrientationTurnSlots>();
};

TurnSlots& turnSlots() {
  static TurnSlots* instance = new TurnSlots; // workers may still ask while the process ends
  return *instance;
}

std::shared_ptr<const OrientationTurnSlots> currentTurnSlots() {
  std::lock_guard lock(turnSlots().mutex);
  return turnSlots().slots;
}

} // namespace background_stand_ins_detail

double monotonicSeconds() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<double>(ns.count()) / 1e9;
}

FileMonitor& FileMonitor::shared() {
  static FileMonitor* monitor = new FileMonitor; // notification callbacks may outlive main
  return *monitor;
}

void FileMonitor::addClient(const std::string& name, Callback callback) {
  background_stand_ins_detail::announceCacheStandIn("FileMonitor::addClient");
  std::lock_guard lock(mutex_);
  for (auto& client : clients_)
    if (client.first == name) {
      client.second = std::move(callback);
      return;
    }
  clients_.emplace_back(name, std::move(callback));
}

void FileMonitor::removeClient(const std::string& name) {
  background_stand_ins_detail::announceCacheStandIn("FileMonitor::removeClient");
  std::lock_guard lock(mutex_);
  clients_.erase(
      std::remove_if(clients_.begin(), clients_.end(), [&](const auto& c) { return c.first == name; }),
      clients_.end());
}

bool FileMonitor::watchFile(const std::string& path) {
  background_stand_ins_detail::announceCacheStandIn("FileMonitor::watchFile");
  return false; // watches nothing
}

void FileMonitor::unwatchFolder(const std::string& folder) {
  background_stand_ins_detail::announceCacheStandIn("FileMonitor::unwatchFolder");
}

void FileMonitor::stopAll() {
  background_stand_ins_detail::announceCacheStandIn("FileMonitor::stopAll");
}

std::vector<std::string> FileMonitor::clientNames() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& client : clients_) names.push_back(client.first);
  return names;
}

OrientationTurn sidecarTurnFrom(const std::string& path, const OrientationTurn& from) {
  auto slots = background_stand_ins_detail::currentTurnSlots();
  if (slots->sidecarTurnFrom) return slots->sidecarTurnFrom(path, from);
  background_stand_ins_detail::announceCacheStandIn("sidecarTurnFrom");
  return {};
}

OrientationTurn sidecarTurnFromFile(const std::string& path) {
  auto slots = background_stand_ins_detail::currentTurnSlots();
  if (slots->sidecarTurnFromFile) return slots->sidecarTurnFromFile(path);
  background_stand_ins_detail::announceCacheStandIn("sidecarTurnFromFile");
  return {};
}

void installOrientationTurns(OrientationTurnSlots slots) {
  auto installed = std::make_shared<const OrientationTurnSlots>(std::move(slots));
  std::lock_guard lock(background_stand_ins_detail::turnSlots().mutex);
  background_stand_ins_detail::turnSlots().slots = std::move(installed);
}

} // namespace pm::cache
