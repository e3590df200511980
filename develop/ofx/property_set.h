// SPDX-License-Identifier: GPL-3.0-or-later
// The host objects behind every handle a plug-in receives: property sets, effects, parameter
// sets, parameters and clips, the host property set, and the scope of a call into a plug-in.
//
// Handles are the objects' addresses (no table). An effect's and a clip's handle is the address of
// its own property set, its first member: to a plug-in the two handles are the same. The set
// points back to its owner, so the handle leads to the object. Each object begins with a tag
// word naming its kind, and every suite entry checks it: a plug-in that passes one kind of handle
// where another is due (a parameter's property set as the parameter, a clip as an effect) is
// answered kOfxStatErrBadHandle instead of having one object read as another. The tag cannot
// tell a freed object from a live one.
// Threading: the objects have no lock; the host's calls into plug-ins run under jwofx::hostLock,
// and only a plug-in's own worker threads touch them besides.
#pragma once

#include "develop/ofx/ofx_abi.h"
#include "foundation/compat/ns_any.h"

#include <cstdarg>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jwofx {

struct PluginEntry;

// The highest index a property value may have. Stores size their list by the index a plug-in
// passes, so without a bound one call could ask for gigabytes.
inline constexpr int kMaxPropertyIndex = 65535;

// The first word of every object a handle stands for.
enum class HandleTag : uint32_t {
  propertySet = 0x6a775053, // "jwPS"
  paramSet = 0x6a77504d,    // "jwPM"
  param = 0x6a775041,       // "jwPA"
};

// Whose own set a property set is (its handle is then also that object's handle).
enum class SetOwner : uint8_t { none, effect, clip };

class PropertySet {
public:
  template <class List> using Table = std::map<std::string, List, std::less<>>;

  PropertySet() = default;
  explicit PropertySet(const char* kindLabel) : kind(kindLabel) {}
  // Copies take the tables and the kind label, never the owner.
  PropertySet(const PropertySet& other);
  PropertySet(PropertySet&& other);
  PropertySet& operator=(const PropertySet& other);
  PropertySet& operator=(PropertySet&& other) noexcept;

  HandleTag tag = HandleTag::propertySet; // first: checked through any handle
  // Strings live in a deque: a pointer handed to a plug-in stays valid while its list grows.
  Table<std::vector<void*>> pointers;
  Table<std::deque<std::string>> strings;
  Table<std::vector<double>> doubles;
  Table<std::vector<int32_t>> ints;
  const char* kind = "props"; // a literal naming what the set belongs to
  void* owner = nullptr;      // the effect or clip whose own set this is, else null
  SetOwner ownerKind = SetOwner::none;

  // Writes value at index of the name's list, creating the list and growing it with empty values
  // (null, "", 0.0, 0) as needed. kOfxStatErrBadIndex (and nothing stored) for an index below 0 or
  // above kMaxPropertyIndex; kOfxStatOK otherwise. A null string is stored as "".
  OfxStatus storePointer(std::string_view name, int index, void* value);
  OfxStatus storeString(std::string_view name, int index, const char* value);
  OfxStatus storeDouble(std::string_view name, int index, double value);
  OfxStatus storeInt(std::string_view name, int index, int32_t value);

  // Removes the name from all four tables.
  void reset(std::string_view name);
  // The longest of the name's lists, 0 when no table holds it.
  int dimension(std::string_view name) const;

  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
  // The set a handle stands for; null for a null handle or one that is no property set's.
  static PropertySet* from(const void* handle) {
    auto* set = static_cast<PropertySet*>(const_cast<void*>(handle));
    return set && set->tag == HandleTag::propertySet ? set : nullptr;
  }
  // The effect or clip whose own set the handle stands for, else null.
  static void* ownerOf(const void* handle, SetOwner kind) {
    const PropertySet* set = from(handle);
    return set && set->ownerKind == kind ? set->owner : nullptr;
  }
};

struct Clip;
struct Param;

struct ParamSet {
  HandleTag tag = HandleTag::paramSet;        // first: checked through the handle
  std::vector<std::unique_ptr<Param>> params; // in order of definition
  PropertySet props{"paramSet"};

  // The first parameter of that name, or null.
  Param* find(std::string_view name) const;

  OfxParamSetHandle handle() { return reinterpret_cast<OfxParamSetHandle>(this); }
  // Null for a null handle or one that is no parameter set's.
  static ParamSet* from(OfxParamSetHandle handle) {
    auto* set = reinterpret_cast<ParamSet*>(handle);
    return set && set->tag == HandleTag::paramSet ? set : nullptr;
  }
};

// A plug-in's descriptor or one of its instances.
struct Effect {
  PropertySet props{"effect"}; // first: the effect's address is its set's handle
  ParamSet paramSet;
  std::map<std::string, std::unique_ptr<Clip>, std::less<>> clips;
  // 0 not created (or creation failed), 1 creating, 2 created, 3 being or already destroyed.
  int32_t state = 0;
  OfxPlugin* plugin = nullptr; // the plug-in the instance belongs to; null on descriptors
  int32_t changeDepth = 0;     // plug-in-edited change notifications in progress

  Effect();
  ~Effect();
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  // Sets the project size and extent (doubles) to (width, height).
  void setProjectSize(int32_t width, int32_t height);

  OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(&props); }
  // The effect of a handle made by handle() (an action's instance handle included); null for a
  // null handle or one that is no effect's.
  static Effect* from(const void* handle) {
    return static_cast<Effect*>(PropertySet::ownerOf(handle, SetOwner::effect));
  }
};

// A parametric parameter's curve: (key, value) points in ascending key order, no key twice.
using Curve = std::vector<std::pair<double, double>>;

struct Param {
  HandleTag tag = HandleTag::param; // first: checked through the handle
  std::string name;
  std::string type; // the parameter type text given at definition
  PropertySet props{"param"};
  Effect* instance = nullptr; // the owning instance; null for a descriptor's parameter
  bool inChange = false;      // set while a plug-in-edited notification about it runs
  // The current value, kept in all three lists as the type's value layout says.
  std::vector<double> doubles;
  std::vector<int32_t> ints;
  std::vector<std::string> strings;
  std::vector<Curve> curves;

  // Writes the current value to paramGetValue's variadic outputs (one pointer per component;
  // null outputs skipped; strings as pointers to the stored characters). kOfxStatOK.
  OfxStatus readValue(va_list outputs) const;
  // Replaces the current value by the default ("OfxParamPropDefault").
  void loadDefault();
  // Sets the value from the editor's form (an array of components); true when it changed.
  // Anything but a non-empty array, and types without a value, change nothing.
  bool setFromAny(const ns::Any& value);
  // loadDefault, answering whether that changed the value.
  bool resetToDefault();

  OfxParamHandle handle() { return reinterpret_cast<OfxParamHandle>(this); }
  // Null for a null handle or one that is no parameter's.
  static Param* from(OfxParamHandle handle) {
    auto* param = reinterpret_cast<Param*>(handle);
    return param && param->tag == HandleTag::param ? param : nullptr;
  }
};

struct Clip {
  PropertySet props{"clip"};  // first: the clip's address is its set's handle; holds "OfxPropName"
  PropertySet image{"image"}; // its address is the image handle clipGetImage hands out
  std::vector<float> pixels;  // RGBA float, filled by rendering
  int32_t width = 0;
  int32_t height = 0;
  bool hasImage = false;

  Clip() {
    props.owner = this;
    props.ownerKind = SetOwner::clip;
  }
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;

  // Gives the clip an image of width x height RGBA floats: the pixels copied when given, else
  // zeros, and the image property set describing it (bounds 0, 0, width, height; row 0 is the
  // buffer's first row). False, with the clip unchanged, when the buffer cannot be allocated.
  bool setImage(const float* source, int32_t width, int32_t height);

  OfxImageClipHandle handle() { return reinterpret_cast<OfxImageClipHandle>(&props); }
  // Null for a null handle or one that is no clip's.
  static Clip* from(OfxImageClipHandle handle) {
    return static_cast<Clip*>(PropertySet::ownerOf(handle, SetOwner::clip));
  }
};

// The process-wide host property set (kind "props" until host installation labels it "host").
// Never destroyed: plug-in threads may read it during exit.
PropertySet& hostProperties();

// Stores a string in the host property set / in the own set of an effect.
void setHostString(std::string_view name, int index, const char* text);
void setEffectString(Effect& effect, std::string_view name, int index, const char* text);

// The first value of the name in the parameter's int table, or the default.
int32_t intProperty(const Param& param, std::string_view name, int32_t fallback);
// The values of the first of the two names that has any, from the double table, else the int
// table, as an array of doubles or of signed integers; Null when neither has values.
ns::Any numberListProperty(const Param& param, std::string_view first, std::string_view second);

// The plug-in whose call runs on the calling thread (multi-thread workers count as their
// caller's); empty on any other thread. Dialog requests are attributed by it.
const std::string& currentPlugin();

// Marks the plug-in whose call is in progress for the length of the scope: the calling thread's
// current plug-in and, while tracing is on, the trace's (process-wide) current plug-in. Both are
// restored at the end.
class PluginScope {
public:
  explicit PluginScope(std::string identifier);
  explicit PluginScope(const PluginEntry& entry);
  ~PluginScope();
  PluginScope(const PluginScope&) = delete;
  PluginScope& operator=(const PluginScope&) = delete;

private:
  std::string savedHost_;
  std::string savedTrace_;
  bool setTrace_ = false;
};

// True the first time the (trace's current plug-in, kind, name) key is met in the process.
// kind and name may be null ("?").
bool traceOnce(const char* kind, const char* name);

namespace detail {
// The calling thread's current plug-in, as PluginScope and the multi-thread workers set it.
std::string& threadCurrentPlugin();
} // namespace detail

} // namespace jwofx
