// SPDX-License-Identifier: GPL-3.0-or-later
// Reference-counted objects of the image layer: the shared base, strings, data, dictionaries and
// data providers. Counting is atomic, so objects may be handed between threads; none of the
// kinds here changes after it is made.
#pragma once

#include "foundation/compat/ns_dict.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct __CFObject;

// The two virtual operations every kind supplies, in slot order.
struct CFObjectOperations {
  void (*destroy)(__CFObject* object);           // the kind's destructor, then frees the object
  uint32_t (*typeTag)(const __CFObject* object); // 0 for every kind but images
};

// Tag that images answer ('C', 'G', 'I', '1', most significant first), so an untyped object can be
// recognised as an image.
inline constexpr uint32_t kCGImageTypeTag = 0x43474931;

// The base every object starts with. Objects are made with one reference for their maker.
struct __CFObject {
  const CFObjectOperations* operations;
  mutable std::atomic<int32_t> referenceCount{1};
  bool isConstant = false; // constant objects are never counted or freed

  explicit __CFObject(const CFObjectOperations* ops) : operations(ops) {}
  __CFObject(const __CFObject&) = delete;
  __CFObject& operator=(const __CFObject&) = delete;

protected:
  ~__CFObject() = default; // only `destroy` deletes, through the kind's own type
};

// The operation table of kind T (which derives from __CFObject): destroy deletes a T.
template <class T, uint32_t Tag = 0> struct CFKindOperations {
  static void destroy(__CFObject* object) { delete static_cast<T*>(object); }
  static uint32_t typeTag(const __CFObject*) { return Tag; }
  static constexpr CFObjectOperations table{&destroy, &typeTag};
};

using CFTypeRef = const __CFObject*;

// Adds a reference; nothing for null or a constant object.
void CFRetain(CFTypeRef object);
// Drops a reference and destroys the object with its last one; nothing for null or a constant.
void CFRelease(CFTypeRef object);
// The object's kind tag (kCGImageTypeTag for images, else 0); 0 for null.
uint32_t CFGetTypeTag(CFTypeRef object);

// A constant text. All string objects are interned constants made by CFStringMakeConstant.
struct __CFString : __CFObject {
  std::string text; // UTF-8
  __CFString() : __CFObject(&CFKindOperations<__CFString>::table) {}
};
using CFStringRef = const __CFString*;

// The one interned string object for text (null means the empty text). Lives to the end of the
// process; releasing it is harmless. Any thread.
CFStringRef CFStringMakeConstant(const char* text);
// Same object, or both not null with equal bytes.
bool CFEqual(CFStringRef a, CFStringRef b);

// A byte buffer: either a copy in `storage` or the caller's bytes (see CFDataCreateWithBytesNoCopy).
struct __CFData : __CFObject {
  const uint8_t* bytes = nullptr;
  int64_t length = 0;
  std::vector<uint8_t> storage; // owned copy; empty over caller bytes
  const void* deallocator = nullptr;
  __CFData();
  ~__CFData();
};
using CFDataRef = const __CFData*;

// Passed as the deallocator, makes a data object free its bytes with the C run time's free().
extern const void* const kMallocDeallocator;

// A data object with a copy of length bytes (empty for null bytes or a length not above 0). The
// allocator is ignored (pass null).
CFDataRef CFDataCreate(const void* allocator, const void* bytes, int64_t length);
// A data object over the caller's bytes. With kMallocDeallocator it takes them over (they must come
// from malloc); otherwise the caller keeps them alive while the object lives. A negative length, or
// null bytes, gives length 0.
CFDataRef CFDataCreateWithBytesNoCopy(const void* allocator, const void* bytes, int64_t length,
                                      const void* deallocator);
// A data object that takes a byte vector over without copying it.
CFDataRef CFDataCreateWithVector(std::vector<uint8_t>&& bytes);
int64_t CFDataGetLength(CFDataRef data);         // 0 for null
const uint8_t* CFDataGetBytePtr(CFDataRef data); // null for null

// A property dictionary.
struct __CFDictionary : __CFObject {
  ns::Dict dictionary;
  __CFDictionary() : __CFObject(&CFKindOperations<__CFDictionary>::table) {}
};
using CFDictionaryRef = const __CFDictionary*;

// A dictionary object holding a copy of dict.
CFDictionaryRef CFDictionaryCreate(const ns::Dict& dict);

// The source of an image's pixel bytes.
struct __CGDataProvider : __CFObject {
  CFDataRef data = nullptr; // one reference held
  __CGDataProvider();
  ~__CGDataProvider();
};
using CGDataProviderRef = const __CGDataProvider*;

// A provider holding one reference to data; null for null data.
CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data);
// The provider's data with one more reference for the caller; null for null.
CFDataRef CGDataProviderCopyData(CGDataProviderRef provider);

// Holds one reference to an object and releases it when it goes; for callers and tests that want
// scoped ownership. Adopting takes over the reference a maker returned.
template <class T> class CFRef {
public:
  CFRef() = default;
  explicit CFRef(T* adopted) : object_(adopted) {}
  CFRef(const CFRef& other) : object_(other.object_) { CFRetain(object_); }
  CFRef(CFRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  CFRef& operator=(CFRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~CFRef() { CFRelease(object_); }

  static CFRef retained(T* object) {
    CFRetain(object);
    return CFRef(object);
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  T* release() { return std::exchange(object_, nullptr); } // hands the reference to the caller

private:
  T* object_ = nullptr;
};
