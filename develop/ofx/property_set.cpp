// SPDX-License-Identifier: GPL-3.0-or-later
// Property sets, the host objects' shared parts, the host property set and the plug-in scope.
#include "develop/ofx/property_set.h"

#include "develop/ofx/host_registry.h"
#include "develop/ofx/trace.h"

#include <algorithm>
#include <set>

namespace jwofx {

namespace {

// Checks the index before touching the table, so a refused store leaves no empty list behind under
// the name. A first store at index 2 makes a list of three, with slots 0 and 1 holding the type's
// empty value.
template <class List, class Value>
OfxStatus storeIn(PropertySet::Table<List>& table, std::string_view name, int index, Value&& value) {
  if (index < 0 || index > kMaxPropertyIndex) return kOfxStatErrBadIndex;
  auto it = table.find(name);
  if (it == table.end()) it = table.emplace(std::string(name), List()).first;
  List& list = it->second;
  // Lists only grow here: a store at a lower index replaces one value and keeps the length. Only
  // reset shortens a name, by dropping it.
  if (size_t(index) >= list.size()) list.resize(size_t(index) + 1);
  list[size_t(index)] = std::forward<Value>(value);
  return kOfxStatOK;
}

template <class Table> size_t lengthIn(const Table& table, std::string_view name) {
  const auto it = table.find(name);
  return it == table.end() ? 0 : it->second.size();
}

} // namespace

// Owner, owner kind and tag keep their defaults, so a copy of an effect's own set is a plain set:
// ownerOf answers null for it instead of leading to the original effect.
PropertySet::PropertySet(const PropertySet& other)
    : pointers(other.pointers), strings(other.strings), doubles(other.doubles), ints(other.ints),
      kind(other.kind) {}

PropertySet::PropertySet(PropertySet&& other)
    : pointers(std::move(other.pointers)), strings(std::move(other.strings)),
      doubles(std::move(other.doubles)), ints(std::move(other.ints)), kind(other.kind) {}

PropertySet& PropertySet::operator=(const PropertySet& other) {
  if (this != &other) {
    // The target's owner is left alone: assigning to an effect's own set replaces its values while
    // its handle still leads to that effect.
    pointers = other.pointers;
    strings = other.strings;
    doubles = other.doubles;
    ints = other.ints;
    kind = other.kind;
  }
  return *this;
}

PropertySet& PropertySet::operator=(PropertySet&& other) noexcept {
  pointers = std::move(other.pointers);
  strings = std::move(other.strings);
  doubles = std::move(other.doubles);
  ints = std::move(other.ints);
  kind = other.kind;
  return *this;
}

OfxStatus PropertySet::storePointer(std::string_view name, int index, void* value) {
  return storeIn(pointers, name, index, value);
}

OfxStatus PropertySet::storeString(std::string_view name, int index, const char* value) {
  // A std::string cannot be assigned from a null pointer, hence the replacement.
  return storeIn(strings, name, index, value ? value : "");
}

OfxStatus PropertySet::storeDouble(std::string_view name, int index, double value) {
  return storeIn(doubles, name, index, value);
}

OfxStatus PropertySet::storeInt(std::string_view name, int index, int32_t value) {
  return storeIn(ints, name, index, value);
}

// The typed stores do not clear each other's tables, so one name may sit in several and each must
// be searched. Erasing a string list also ends the life of the character pointers read from it.
void PropertySet::reset(std::string_view name) {
  if (auto it = pointers.find(name); it != pointers.end()) pointers.erase(it);
  if (auto it = strings.find(name); it != strings.end()) strings.erase(it);
  if (auto it = doubles.find(name); it != doubles.end()) doubles.erase(it);
  if (auto it = ints.find(name); it != ints.end()) ints.erase(it);
}

int PropertySet::dimension(std::string_view name) const {
  // With three doubles and one int under the same name this is 3, though a read of index 2 as int
  // finds nothing.
  const size_t n = std::max(
      {lengthIn(pointers, name), lengthIn(strings, name), lengthIn(doubles, name), lengthIn(ints, name)});
  return static_cast<int>(n); // at most kMaxPropertyIndex + 1
}

Param* ParamSet::find(std::string_view name) const {
  for (const auto& param : params)
    if (param->name == name) return param.get();
  return nullptr;
}

Effect::Effect() {
  props.owner = this;
  props.ownerKind = SetOwner::effect;
}
// The clips map owns Clip objects, and Clip is only declared at the point where the header defines
// Effect; the destructor is generated here, where Clip is complete.
Effect::~Effect() = default;

PropertySet& hostProperties() {
  static auto* set = new PropertySet;
  return *set;
}

void setHostString(std::string_view name, int index, const char* text) {
  hostProperties().storeString(name, index, text);
}

void setEffectString(Effect& effect, std::string_view name, int index, const char* text) {
  effect.props.storeString(name, index, text);
}

int32_t intProperty(const Param& param, std::string_view name, int32_t fallback) {
  const auto it = param.props.ints.find(name);
  if (it == param.props.ints.end() || it->second.empty()) return fallback;
  return it->second.front();
}

// The name outranks the table: ints under the first name win over doubles under the second.
ns::Any numberListProperty(const Param& param, std::string_view first, std::string_view second) {
  for (const std::string_view name : {first, second}) {
    if (const auto it = param.props.doubles.find(name);
        it != param.props.doubles.end() && !it->second.empty()) {
      std::vector<ns::Any> values(it->second.begin(), it->second.end());
      return ns::Any(std::move(values));
    }
    if (const auto it = param.props.ints.find(name); it != param.props.ints.end() && !it->second.empty()) {
      std::vector<ns::Any> values;
      values.reserve(it->second.size());
      for (int32_t v : it->second) values.emplace_back(int64_t{v});
      return ns::Any(std::move(values));
    }
  }
  return ns::Any();
}

namespace detail {
std::string& threadCurrentPlugin() {
  thread_local std::string identifier;
  return identifier;
}
} // namespace detail

const std::string& currentPlugin() {
  return detail::threadCurrentPlugin();
}

PluginScope::PluginScope(std::string identifier) {
  std::string& current = detail::threadCurrentPlugin();
  // Copied, not moved, because the trace branch below still needs the identifier.
  savedHost_ = std::exchange(current, identifier);
  if (traceOn.load(std::memory_order_relaxed)) {
    std::lock_guard<std::recursive_mutex> lock(traceLock());
    savedTrace_ = std::exchange(traceCurrentPlugin(), std::move(identifier));
    // Remembers that a name was saved. Tracing may be switched while the scope is open, and the
    // destructor must undo only what this constructor did.
    setTrace_ = true;
  }
}

PluginScope::PluginScope(const PluginEntry& entry) : PluginScope(entry.identifier) {}

PluginScope::~PluginScope() {
  // Swapping allocates nothing, so it cannot throw in a destructor. Nested scopes end in reverse
  // order, each giving back the name it found.
  detail::threadCurrentPlugin().swap(savedHost_);
  if (setTrace_) {
    std::lock_guard<std::recursive_mutex> lock(traceLock());
    traceCurrentPlugin().swap(savedTrace_);
  }
}

bool traceOnce(const char* kind, const char* name) {
  static auto* seen = new std::set<std::string, std::less<>>;
  // Held over both the read of the trace's current plug-in and the insertion, as both are shared
  // by all threads.
  std::lock_guard<std::recursive_mutex> lock(traceLock());
  std::string key = traceCurrentPlugin();
  key += '|';
  key += kind ? kind : "?";
  key += '|';
  key += name ? name : "?";
  return seen->insert(std::move(key)).second;
}

} // namespace jwofx
