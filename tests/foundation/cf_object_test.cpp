// SPDX-License-Identifier: GPL-3.0-or-later
// Counted objects: interning, string equality, data ownership, dictionaries and providers.
#include "foundation/compat/cf_object.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A kind of the test's own that records its destruction, to watch the count at work.
struct Counted : __CFObject {
  // Points at a counter in the test's own frame. The destructor writes through it, so the counter
  // has to outlive the last release.
  int* destroyed;
  // The base receives the operations table instantiated for Counted. The tests rely on CFRelease
  // reaching this type's destructor, so the table and the type being built must stay the same.
  explicit Counted(int* counter) : __CFObject(&CFKindOperations<Counted>::table), destroyed(counter) {}
  ~Counted() { ++*destroyed; }
};

// Passes a tag as the second template argument, which Counted leaves out. That is enough for
// CFGetTypeTag to be tested without building an image with pixels.
struct TaggedAsImage : __CFObject {
  TaggedAsImage() : __CFObject(&CFKindOperations<TaggedAsImage, kCGImageTypeTag>::table) {}
};

// A string object that is not interned, as another module could make one.
CFRef<const __CFString> looseString(const char* text) {
  // A plain new skips the lookup of CFStringMakeConstant, so the object has an address of its own
  // even when its text equals a constant's. Comparing pointers is then not enough to find it
  // equal.
  auto* s = new __CFString;
  s->text = text;
  // CFRef adopts the reference the object was born with and adds none, so the string dies with the
  // last CFRef to it.
  return CFRef<const __CFString>(s);
}

TEST(CFObject, LastReleaseDestroysExactlyOnce) {
  int destroyed = 0;
  auto* object = new Counted(&destroyed);
  // Creation counts as one reference. Two retains make three, so the first two releases must leave
  // the object alive and the third destroys it.
  EXPECT_EQ(1, object->referenceCount.load());
  CFRetain(object);
  CFRetain(object);
  CFRelease(object);
  CFRelease(object);
  EXPECT_EQ(0, destroyed);
  CFRelease(object);
  EXPECT_EQ(1, destroyed);
}

TEST(CFObject, ConstantObjectsAreNeverCountedOrFreed) {
  int destroyed = 0;
  auto* object = new Counted(&destroyed);
  object->isConstant = true;
  // Were these counted, the first release would already destroy the object, whose count is 1. The
  // retain that follows must leave the count untouched as well.
  for (int i = 0; i < 3; ++i) CFRelease(object);
  CFRetain(object);
  EXPECT_EQ(0, destroyed);
  EXPECT_EQ(1, object->referenceCount.load());
  // The count is still 1, so once the flag is cleared a single release frees the object. Without
  // this step the test would leak it.
  object->isConstant = false;
  CFRelease(object);
  EXPECT_EQ(1, destroyed);
}

TEST(CFObject, NullIsIgnoredEverywhere) {
  CFRetain(nullptr);
  CFRelease(nullptr);
  // For null the tag and the length are zero and the pointers are null, so callers may pass on the
  // result of a failed creation without testing it first.
  EXPECT_EQ(0u, CFGetTypeTag(nullptr));
  EXPECT_EQ(0, CFDataGetLength(nullptr));
  EXPECT_EQ(nullptr, CFDataGetBytePtr(nullptr));
  EXPECT_EQ(nullptr, CGDataProviderCreateWithCFData(nullptr));
  EXPECT_EQ(nullptr, CGDataProviderCopyData(nullptr));
}

TEST(CFObject, OnlyImagesAnswerTheImageTag) {
  TaggedAsImage* image = new TaggedAsImage;
  // The value is written out here and not taken from kCGImageTypeTag, so a change of that constant
  // fails this test.
  EXPECT_EQ(0x43474931u, CFGetTypeTag(image));
  CFRelease(image);
  // Strings, data and dictionaries all answer 0, the same as null. A zero tag therefore means "not
  // an image" and does not tell the other kinds apart.
  EXPECT_EQ(0u, CFGetTypeTag(CFStringMakeConstant("x")));
  CFRef<const __CFData> data(CFDataCreate(nullptr, "ab", 2));
  EXPECT_EQ(0u, CFGetTypeTag(data.get()));
  CFRef<const __CFDictionary> dict(CFDictionaryCreate({}));
  EXPECT_EQ(0u, CFGetTypeTag(dict.get()));
}

TEST(CFString, EqualTextsGiveOneLivingObject) {
  CFStringRef a = CFStringMakeConstant("abc");
  // The temporary std::string has its characters at another address and dies at the end of this
  // statement. Getting the same object back shows that the lookup goes by text and does not depend
  // on the caller's buffer.
  CFStringRef b = CFStringMakeConstant(std::string("abc").c_str());
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a->isConstant);
  for (int i = 0; i < 5; ++i) CFRelease(a);
  EXPECT_EQ("abc", a->text); // still alive (ASan would report a use after free)
  // "abd" differs only in its last character and "ab" is a prefix of "abc". Neither may be
  // answered with the object for "abc".
  EXPECT_NE(a, CFStringMakeConstant("abd"));
  EXPECT_NE(a, CFStringMakeConstant("ab"));
  // Null text is treated as the empty text and gives the same interned object, not a null result.
  EXPECT_EQ(CFStringMakeConstant(nullptr), CFStringMakeConstant(""));
  EXPECT_EQ("", CFStringMakeConstant(nullptr)->text);
}

TEST(CFString, EqualityTable) {
  CFStringRef constant = CFStringMakeConstant("kCGColorSpaceDisplayP3");
  auto sameText = looseString("kCGColorSpaceDisplayP3");
  auto longer = looseString("kCGColorSpaceDisplayP3 ");
  auto empty = looseString("");
  // Texts with an embedded zero byte compare by their full length.
  auto withZero = looseString("a");
  // The zero byte is appended afterwards because text assigned from a const char* would stop at
  // it. The text is then two characters long, against one in "a". The cast is allowed since
  // looseString created the object as non-const.
  const_cast<__CFString*>(withZero.get())->text.push_back('\0');
  struct Case {
    const char* what;
    CFStringRef a;
    CFStringRef b;
    bool equal;
  };
  // The table holds bare pointers, so the loose strings above must stay in their CFRef variables
  // until the loop has ended.
  const Case cases[] = {
      {"same object", constant, constant, true},
      {"constant and loose object with the same text", constant, sameText.get(), true},
      {"loose and constant", sameText.get(), constant, true},
      {"string and null", constant, nullptr, false},
      {"null and string", nullptr, constant, false},
      {"null and null", nullptr, nullptr, true},
      {"longer text", constant, longer.get(), false},
      {"empty loose and empty constant", empty.get(), CFStringMakeConstant(""), true},
      {"embedded zero", withZero.get(), CFStringMakeConstant("a"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.equal, CFEqual(c.a, c.b));
  }
}

TEST(CFData, LengthsTable) {
  const char five[] = "hello";
  struct Case {
    const char* what;
    const void* bytes;
    // Lengths are signed, so a negative one can reach the creation functions. It must end up as 0
    // and not as a huge unsigned size.
    int64_t length;
    int64_t expected;
  };
  const Case cases[] = {
      {"copy", five, 5, 5},
      {"null bytes", nullptr, 5, 0},
      {"zero length", five, 0, 0},
      {"negative length", five, -5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFRef<const __CFData> data(CFDataCreate(nullptr, c.bytes, c.length));
    // Null bytes or a useless length still give an object, only an empty one. Callers do not have
    // to tell empty data from a failure here.
    ASSERT_TRUE(data);
    EXPECT_EQ(c.expected, CFDataGetLength(data.get()));
    EXPECT_EQ(nullptr, data->deallocator);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("no copy: ") + c.what);
    CFRef<const __CFData> data(CFDataCreateWithBytesNoCopy(nullptr, c.bytes, c.length, nullptr));
    EXPECT_EQ(c.expected, CFDataGetLength(data.get()));
    // The caller's pointer is kept even when the length comes out as 0: the "zero length" case
    // reports length 0 but still the address of five. With null bytes the pointer is null too.
    EXPECT_EQ(c.bytes, static_cast<const void*>(CFDataGetBytePtr(data.get())));
    EXPECT_TRUE(data->storage.empty());
  }
}

TEST(CFData, CreateCopiesTheBytes) {
  std::vector<uint8_t> source = {1, 2, 3};
  CFRef<const __CFData> data(CFDataCreate(nullptr, source.data(), 3));
  // Changing the source after creation tells a copy from a borrowed pointer: byte 0 must still
  // read 1, not 9.
  source[0] = 9;
  EXPECT_NE(source.data(), CFDataGetBytePtr(data.get()));
  EXPECT_EQ(1, CFDataGetBytePtr(data.get())[0]);
  EXPECT_EQ(3, CFDataGetBytePtr(data.get())[2]);
}

TEST(CFData, MallocDeallocatorTakesTheBytesOver) {
  // Leak checking in the sanitizer build proves the bytes are freed on the last release.
  auto* bytes = static_cast<uint8_t*>(std::malloc(64));
  std::memset(bytes, 7, 64);
  // With kMallocDeallocator the data object becomes the owner of the block, so the test never
  // calls free itself.
  const __CFData* data = CFDataCreateWithBytesNoCopy(nullptr, bytes, 64, kMallocDeallocator);
  EXPECT_EQ(64, CFDataGetLength(data));
  EXPECT_EQ(bytes, CFDataGetBytePtr(data));
  CFRetain(data);
  CFRelease(data);
  EXPECT_EQ(7, CFDataGetBytePtr(data)[63]); // still held after one of two releases
  CFRelease(data);
}

TEST(CFData, OtherDeallocatorsLeaveTheCallersBytesAlone) {
  std::vector<uint8_t> bytes(16, 5);
  // Its address stands for a deallocator that is neither null nor kMallocDeallocator. Such a value
  // must not cause the bytes to be freed.
  int notAnAllocator = 0;
  for (const void* deallocator :
       {static_cast<const void*>(nullptr), static_cast<const void*>(&notAnAllocator)}) {
    // The object is created and destroyed in one expression. The vector still owns its memory, so
    // freeing it here would free it a second time when the vector goes away.
    CFRelease(CFDataCreateWithBytesNoCopy(nullptr, bytes.data(), 16, deallocator));
    EXPECT_EQ(std::vector<uint8_t>(16, 5), bytes);
  }
}

TEST(CFData, VectorIsTakenWithoutACopy) {
  std::vector<uint8_t> pixels(1000, 3);
  // The address has to be read before the move. Finding it again in the data object shows that the
  // buffer itself changed hands.
  const uint8_t* where = pixels.data();
  CFRef<const __CFData> data(CFDataCreateWithVector(std::move(pixels)));
  EXPECT_EQ(where, CFDataGetBytePtr(data.get()));
  EXPECT_EQ(1000, CFDataGetLength(data.get()));
}

TEST(CFDictionary, HoldsACopy) {
  ns::Dict source{{"PixelWidth", 3}, {"{TIFF}", ns::Dict{{"Make", "M"}}}};
  CFRef<const __CFDictionary> dict(CFDictionaryCreate(source));
  source.set("PixelWidth", 4);
  EXPECT_EQ(3, dict->dictionary.get("PixelWidth").integerValue());
  // The nested dictionary must be readable through the copy as well, not only the top-level
  // values.
  EXPECT_EQ("M", dict->dictionary.get("{TIFF}").objectForKey("Make").stringValue());
}

TEST(CGDataProvider, KeepsItsDataAliveAndLendsItWithAReference) {
  const __CFData* data = CFDataCreate(nullptr, "pixels", 6);
  const __CGDataProvider* provider = CGDataProviderCreateWithCFData(data);
  ASSERT_NE(nullptr, provider);
  // One reference belongs to the creator and one to the provider, so the creator can let go below
  // while the bytes stay alive.
  EXPECT_EQ(2, data->referenceCount.load());
  CFRelease(data); // the maker's reference
  CFDataRef copy = CGDataProviderCopyData(provider);
  EXPECT_EQ(data, copy);
  // The "copy" is the same object with one more reference: one for the provider and one for the
  // caller. The caller has to release it, and it stays valid after the provider is gone.
  EXPECT_EQ(2, copy->referenceCount.load());
  CFRelease(provider);
  EXPECT_EQ(1, copy->referenceCount.load());
  EXPECT_EQ(0, std::memcmp(CFDataGetBytePtr(copy), "pixels", 6));
  CFRelease(copy);
}

TEST(CFRefHolder, CopiesRetainAndMovesTransfer) {
  int destroyed = 0;
  {
    CFRef<Counted> a(new Counted(&destroyed));
    CFRef<Counted> b = a;
    // The first holder adopted the creation reference and the copy added one, which makes 2. The
    // move below empties b and leaves the count at 2.
    EXPECT_EQ(2, a->referenceCount.load());
    CFRef<Counted> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(2, c->referenceCount.load());
    // Assigning an empty holder drops the reference of a, so c is the only owner left. The object
    // must live until c leaves the block.
    a = CFRef<Counted>();
    EXPECT_EQ(0, destroyed);
  }
  EXPECT_EQ(1, destroyed);
}

} // namespace
