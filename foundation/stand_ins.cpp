// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-ins' names, their once-per-name log line and the census of empty slots.
#include "foundation/stand_ins.h"

#include "foundation/log.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace pm::standin {

namespace stand_ins_detail {

struct Registry {
  std::mutex mutex;
  // Nodes never move or go: stand-ins keep pointers to the names.
  std::map<std::string, std::unique_ptr<Name>, std::less<>> names;
  std::vector<std::pair<std::string, std::function<void(Names&)>>> tables;
};

Registry& registry() {
  static auto* instance = new Registry; // never destroyed: stand-ins are called until the process ends
  return *instance;
}

} // namespace stand_ins_detail

using stand_ins_detail::registry;

void Name::announceFirst(std::string_view category, std::string_view detail) const {
  if (said_.exchange(true)) return;
  std::string line = "stand-in: ";
  line += text_;
  if (!detail.empty()) {
    line += ' ';
    line += detail;
  }
  pm::log::write(category, line);
}

const Name& name(std::string_view text) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.names.find(text);
  if (it == r.names.end())
    it = r.names.emplace(std::string(text), std::make_unique<Name>(std::string(text))).first;
  return *it->second;
}

void announce(std::string_view category, std::string_view text, std::string_view detail) {
  name(text).announce(category, detail);
}

std::vector<std::string> announced() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> out;
  for (const auto& [text, n] : r.names)
    if (n->said()) out.push_back(text);
  return out;
}

bool registerTable(std::string_view title, std::function<void(Names&)> list) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.tables.emplace_back(std::string(title), std::move(list));
  return true;
}

void addWhenEmpty(Names& out, bool empty, std::initializer_list<std::string_view> names) {
  if (!empty) return;
  for (std::string_view n : names) out.emplace_back(n);
}

void addEmpty(Names& out, std::initializer_list<Member> members) {
  for (const Member& m : members)
    if (!m.filled) out.emplace_back(m.name);
}

namespace stand_ins_detail {

// A copy of the listers, so that none runs under the lock (a lister may name stand-ins).
std::vector<std::pair<std::string, std::function<void(Names&)>>> tablesNow() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.tables;
}

} // namespace stand_ins_detail

Names census() {
  Names all;
  for (const auto& [title, list] : stand_ins_detail::tablesNow()) list(all);
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

Names census(std::string_view title) {
  Names out;
  for (const auto& [t, list] : stand_ins_detail::tablesNow())
    if (t == title) list(out);
  return out;
}

Names tables() {
  Names out;
  for (const auto& table : stand_ins_detail::tablesNow()) out.push_back(table.first);
  std::sort(out.begin(), out.end());
  return out;
}

void forgetAnnouncedForTesting() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto& entry : r.names) entry.second->said_.store(false);
}

} // namespace pm::standin
