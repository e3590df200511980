// SPDX-License-Identifier: GPL-3.0-or-later
// The property suite: typed single and N-valued sets and gets, reset and dimension.
//
// Hot path: plug-ins read properties in tight loops, so a found value costs a map lookup and one
// test of the trace switch; there is no lock.
#include "develop/ofx/suites.h"
#include "develop/ofx/trace.h"

#include <cstring>

namespace jwofx {

namespace {

// A missing string is answered with a pointer to this character, so the reader gets a valid empty
// text that outlives every property set.
char emptyText[1] = {'\0'};

// One of four descriptions of a value type that the templates below are built on. Each must offer
// the same names: the type written to the caller, the word for the trace, the table, the reading
// of a stored element, the answer for a missing one, and the store.
struct PointerValues {
  using Value = void*;
  static constexpr const char* word = "pointer";
  static auto& table(PropertySet& set) { return set.pointers; }
  static Value read(void* stored) { return stored; }
  static Value missing() { return nullptr; }
  static OfxStatus store(PropertySet& set, std::string_view name, int index, void* value) {
    return set.storePointer(name, index, value);
  }
};

// Gets hand out char* while sets take const char*, which is why the setting templates deduce their
// input type separately from Value. A read copies nothing: the pointer leads into the stored
// string and holds until that string is overwritten, its name is reset or the set is destroyed.
struct StringValues {
  using Value = char*;
  static constexpr const char* word = "string";
  static auto& table(PropertySet& set) { return set.strings; }
  static Value read(const std::string& stored) { return const_cast<char*>(stored.c_str()); }
  static Value missing() { return emptyText; }
  static OfxStatus store(PropertySet& set, std::string_view name, int index, const char* value) {
    return set.storeString(name, index, value);
  }
};

struct DoubleValues {
  using Value = double;
  static constexpr const char* word = "double";
  static auto& table(PropertySet& set) { return set.doubles; }
  static Value read(double stored) { return stored; }
  static Value missing() { return 0.0; }
  static OfxStatus store(PropertySet& set, std::string_view name, int index, double value) {
    return set.storeDouble(name, index, value);
  }
};

struct IntValues {
  using Value = int;
  static constexpr const char* word = "int";
  static auto& table(PropertySet& set) { return set.ints; }
  static Value read(int32_t stored) { return stored; }
  static Value missing() { return 0; }
  static OfxStatus store(PropertySet& set, std::string_view name, int index, int value) {
    return set.storeInt(name, index, value);
  }
};

// Compares the text, not the pointers: equal literals in different source files need not share an
// address.
bool watchedForSets(const PropertySet& set) {
  return std::strcmp(set.kind, "host") == 0 || std::strcmp(set.kind, "inArgs") == 0;
}

template <class T, class In> OfxStatus setValue(PropertySet& set, const char* name, int index, In value) {
  // Relaxed order is enough, as the switch only decides whether to trace and the stored value does
  // not depend on it.
  if (traceOn.load(std::memory_order_relaxed)) {
    if (index < 0 || index > kMaxPropertyIndex) {
      trace("prop REFUSED %-8s %s[%d] as %s — index out of range (kOfxStatErrBadIndex), nothing stored",
            set.kind, name, index, T::word);
    } else if (watchedForSets(set)) {
      // Must run before the store, which would create the name and make every set look known. The
      // traceOnce test comes last because asking it already uses up the key.
      auto& table = T::table(set);
      if (table.find(std::string_view(name)) == table.end() && traceOnce(set.kind, name))
        trace("prop SET    %-8s %s (%s) — a name this host does not read back", set.kind, name, T::word);
    }
  }
  // The store checks the index itself, so the answer is the same with tracing on or off.
  return T::store(set, name, index, value);
}

template <class T> void getValue(PropertySet& set, const char* name, int index, typename T::Value* result) {
  auto& table = T::table(set);
  const auto it = table.find(std::string_view(name));
  if (it != table.end() && index >= 0 && size_t(index) < it->second.size()) {
    *result = T::read(it->second[size_t(index)]);
    return;
  }
  *result = T::missing();
  // The key holds neither index nor type, so only the first miss of a name is traced per plug-in
  // and kind of set. It is also the key setValue uses: a name already traced there is not traced
  // again here.
  if (traceOn.load(std::memory_order_relaxed) && traceOnce(set.kind, name))
    trace("prop MISS   %-8s %s[%d] read as %s — the host never set it, 0/\"\" returned", set.kind, name,
          index, T::word);
}

// Handles that are no property set's (a parameter handle, say) count as null handles.
template <class T, class In>
OfxStatus setOne(OfxPropertySetHandle handle, const char* name, int index, In value) {
  PropertySet* set = PropertySet::from(handle);
  // The name is tested here because the lookups turn it into a string_view, which must not be made
  // from null.
  if (!set || !name) return kOfxStatErrBadHandle;
  return detail::guardSuite([&] { return setValue<T>(*set, name, index, value); });
}

template <class T, class In>
OfxStatus setMany(OfxPropertySetHandle handle, const char* name, int count, const In* values) {
  PropertySet* set = PropertySet::from(handle);
  // Unlike the single set, a bad handle or null argument is answered kOfxStatOK with nothing
  // stored. A count of 0 also ends here and does not empty an existing list.
  if (!set || !name || !values || count <= 0) return kOfxStatOK;
  // Refused whole, as a single set beyond the last index is: nothing stored.
  if (count > kMaxPropertyIndex + 1) return kOfxStatErrBadIndex;
  return detail::guardSuite([&] {
    // The statuses can be dropped: count is at most 65536, so i stays within 65535. Writing two
    // values over a list of five replaces the first two and leaves the dimension at 5.
    for (int i = 0; i < count; ++i) setValue<T>(*set, name, i, values[i]);
    return kOfxStatOK;
  });
}

template <class T>
OfxStatus getOne(OfxPropertySetHandle handle, const char* name, int index, typename T::Value* result) {
  PropertySet* set = PropertySet::from(handle);
  // Only a bad handle or a null argument fails. A name or index that was never set still answers
  // kOfxStatOK, with the type's empty value in the result.
  if (!set || !name || !result) return kOfxStatErrBadHandle;
  return detail::guardSuite([&] {
    getValue<T>(*set, name, index, result);
    return kOfxStatOK;
  });
}

template <class T>
OfxStatus getMany(OfxPropertySetHandle handle, const char* name, int count, typename T::Value* values) {
  PropertySet* set = PropertySet::from(handle);
  if (!set || !name || !values) return kOfxStatOK;
  return detail::guardSuite([&] {
    // Slots beyond the stored list get the empty value: a count of 4 over two stored doubles gives
    // both, then 0.0 twice. A count of 0 or less writes nothing.
    for (int i = 0; i < count; ++i) getValue<T>(*set, name, i, &values[i]);
    return kOfxStatOK;
  });
}

OfxStatus propSetPointer(OfxPropertySetHandle h, const char* name, int index, void* value) {
  return setOne<PointerValues>(h, name, index, value);
}
OfxStatus propSetString(OfxPropertySetHandle h, const char* name, int index, const char* value) {
  return setOne<StringValues>(h, name, index, value);
}
OfxStatus propSetDouble(OfxPropertySetHandle h, const char* name, int index, double value) {
  return setOne<DoubleValues>(h, name, index, value);
}
OfxStatus propSetInt(OfxPropertySetHandle h, const char* name, int index, int value) {
  return setOne<IntValues>(h, name, index, value);
}
OfxStatus propSetPointerN(OfxPropertySetHandle h, const char* name, int count, void* const* values) {
  return setMany<PointerValues>(h, name, count, values);
}
OfxStatus propSetStringN(OfxPropertySetHandle h, const char* name, int count, const char* const* values) {
  return setMany<StringValues>(h, name, count, values);
}
OfxStatus propSetDoubleN(OfxPropertySetHandle h, const char* name, int count, const double* values) {
  return setMany<DoubleValues>(h, name, count, values);
}
OfxStatus propSetIntN(OfxPropertySetHandle h, const char* name, int count, const int* values) {
  return setMany<IntValues>(h, name, count, values);
}
OfxStatus propGetPointer(OfxPropertySetHandle h, const char* name, int index, void** value) {
  return getOne<PointerValues>(h, name, index, value);
}
OfxStatus propGetString(OfxPropertySetHandle h, const char* name, int index, char** value) {
  return getOne<StringValues>(h, name, index, value);
}
OfxStatus propGetDouble(OfxPropertySetHandle h, const char* name, int index, double* value) {
  return getOne<DoubleValues>(h, name, index, value);
}
OfxStatus propGetInt(OfxPropertySetHandle h, const char* name, int index, int* value) {
  return getOne<IntValues>(h, name, index, value);
}
OfxStatus propGetPointerN(OfxPropertySetHandle h, const char* name, int count, void** values) {
  return getMany<PointerValues>(h, name, count, values);
}
OfxStatus propGetStringN(OfxPropertySetHandle h, const char* name, int count, char** values) {
  return getMany<StringValues>(h, name, count, values);
}
OfxStatus propGetDoubleN(OfxPropertySetHandle h, const char* name, int count, double* values) {
  return getMany<DoubleValues>(h, name, count, values);
}
OfxStatus propGetIntN(OfxPropertySetHandle h, const char* name, int count, int* values) {
  return getMany<IntValues>(h, name, count, values);
}

OfxStatus propReset(OfxPropertySetHandle h, const char* name) {
  PropertySet* set = PropertySet::from(h);
  if (!set || !name) return kOfxStatErrBadHandle;
  // A name that no table holds is no error. Afterwards its dimension is 0 and gets answer the
  // empty values.
  set->reset(name);
  return kOfxStatOK;
}

// An unknown name gives 0 with kOfxStatOK; on a bad handle or null argument nothing is written to
// count.
OfxStatus propGetDimension(OfxPropertySetHandle h, const char* name, int* count) {
  const PropertySet* set = PropertySet::from(h);
  if (!set || !name || !count) return kOfxStatErrBadHandle;
  *count = set->dimension(name);
  return kOfxStatOK;
}

} // namespace

// The entries are matched by position, so they must stay in the order of the struct's members.
// constinit has the table ready before any dynamic initializer runs.
constinit const OfxPropertySuiteV1 propertySuite = {
    propSetPointer,  propSetString,  propSetDouble,  propSetInt,    propSetPointerN, propSetStringN,
    propSetDoubleN,  propSetIntN,    propGetPointer, propGetString, propGetDouble,   propGetInt,
    propGetPointerN, propGetStringN, propGetDoubleN, propGetIntN,   propReset,       propGetDimension,
};

} // namespace jwofx
