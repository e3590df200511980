// SPDX-License-Identifier: GPL-3.0-or-later
// Data, dictionary and data-provider objects.
#include "foundation/compat/cf_object.h"

#include <cstdlib>

namespace {
// Only its address matters: it marks bytes that came from malloc.
const char mallocDeallocatorMarker = 0;
} // namespace

const void* const kMallocDeallocator = &mallocDeallocatorMarker;

__CFData::__CFData() : __CFObject(&CFKindOperations<__CFData>::table) {}

__CFData::~__CFData() {
  if (deallocator == kMallocDeallocator && bytes != nullptr) std::free(const_cast<uint8_t*>(bytes));
}

CFDataRef CFDataCreate(const void* /*allocator*/, const void* bytes, int64_t length) {
  auto* data = new __CFData;
  if (bytes != nullptr && length > 0) {
    const auto* first = static_cast<const uint8_t*>(bytes);
    data->storage.assign(first, first + length);
  }
  data->bytes = data->storage.data();
  data->length = static_cast<int64_t>(data->storage.size());
  return data;
}

CFDataRef CFDataCreateWithBytesNoCopy(const void* /*allocator*/, const void* bytes, int64_t length,
                                      const void* deallocator) {
  auto* data = new __CFData;
  data->bytes = static_cast<const uint8_t*>(bytes);
  // No bytes means nothing to read, whatever length was claimed.
  data->length = (bytes == nullptr || length < 0) ? 0 : length;
  data->deallocator = deallocator;
  return data;
}

CFDataRef CFDataCreateWithVector(std::vector<uint8_t>&& bytes) {
  auto* data = new __CFData;
  data->storage = std::move(bytes);
  data->bytes = data->storage.data();
  data->length = static_cast<int64_t>(data->storage.size());
  return data;
}

int64_t CFDataGetLength(CFDataRef data) {
  return data != nullptr ? data->length : 0;
}

const uint8_t* CFDataGetBytePtr(CFDataRef data) {
  return data != nullptr ? data->bytes : nullptr;
}

CFDictionaryRef CFDictionaryCreate(const ns::Dict& dict) {
  auto* made = new __CFDictionary;
  made->dictionary = dict;
  return made;
}

__CGDataProvider::__CGDataProvider() : __CFObject(&CFKindOperations<__CGDataProvider>::table) {}

__CGDataProvider::~__CGDataProvider() {
  CFRelease(data);
}

CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data) {
  if (data == nullptr) return nullptr;
  auto* provider = new __CGDataProvider;
  CFRetain(data);
  provider->data = data;
  return provider;
}

CFDataRef CGDataProviderCopyData(CGDataProviderRef provider) {
  if (provider == nullptr) return nullptr;
  CFRetain(provider->data);
  return provider->data;
}
