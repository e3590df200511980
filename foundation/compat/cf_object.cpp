// SPDX-License-Identifier: GPL-3.0-or-later
// Reference counting of the image layer's objects and the interned constant strings.
#include "foundation/compat/cf_object.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

void CFRetain(CFTypeRef object) {
  if (object == nullptr || object->isConstant) return;
  object->referenceCount.fetch_add(1, std::memory_order_relaxed);
}

void CFRelease(CFTypeRef object) {
  if (object == nullptr || object->isConstant) return;
  // acq_rel: the thread that destroys the object sees every write made before other releases.
  if (object->referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    auto* mutableObject = const_cast<__CFObject*>(object);
    mutableObject->operations->destroy(mutableObject);
  }
}

uint32_t CFGetTypeTag(CFTypeRef object) {
  if (object == nullptr) return 0;
  return object->operations->typeTag(object);
}

namespace {

// Interned strings: made on first use and never freed, so every pointer handed out stays valid
// for the whole process.
struct ConstantTable {
  std::mutex mutex;
  std::map<std::string, __CFString*, std::less<>> strings;
};

ConstantTable& constantTable() {
  static ConstantTable* table = new ConstantTable;
  return *table;
}

} // namespace

CFStringRef CFStringMakeConstant(const char* text) {
  const std::string_view key = text != nullptr ? std::string_view(text) : std::string_view();
  ConstantTable& table = constantTable();
  std::lock_guard lock(table.mutex);
  if (auto found = table.strings.find(key); found != table.strings.end()) return found->second;
  auto* made = new __CFString;
  made->text = std::string(key);
  made->isConstant = true;
  table.strings.emplace(made->text, made);
  return made;
}

bool CFEqual(CFStringRef a, CFStringRef b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return a->text == b->text;
}
