// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the libheif entry-point binding on stand-in libraries the build makes (all entry
// points, two required ones missing, the required ones only, version 1.14), and of the scoped
// owners on a counting fake binding.
#include "foundation/imageio/heif_api.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string stub(const std::string& name) {
  return pm::test::binPath("libheif_stub_" + name + ".so");
}

TEST(HeifEntryPoints, ResolvingOneNameAtATime) {
  // RTLD_LOCAL keeps the stub's symbols out of the global scope, so no other module's lookups can
  // land in it; RTLD_NOW makes an unresolved symbol fail here and not at a later call.
  void* module = dlopen(stub("omit_two").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  void* slot = nullptr;
  std::string missing;
  EXPECT_FALSE(pm::heif::resolveEntryPoint(module, "heif_context_alloc", &slot, missing));
  EXPECT_EQ(missing, "heif_context_alloc") << "no separator before the first name";
  EXPECT_EQ(slot, nullptr);
  EXPECT_TRUE(pm::heif::resolveEntryPoint(module, "heif_init", &slot, missing));
  EXPECT_NE(slot, nullptr);
  EXPECT_EQ(missing, "heif_context_alloc") << "a found name leaves the text alone";
  // Starts non-null on purpose: a failed lookup that wrote null would go unseen in a slot that
  // already held null, as in the first check above.
  void* kept = &missing;
  EXPECT_FALSE(pm::heif::resolveEntryPoint(module, "heif_decode_image", &kept, missing));
  EXPECT_EQ(kept, &missing) << "a missing name leaves the slot alone";
  // The text accumulates over calls that share the string, with ", " put in only once it already
  // holds a name. This is how one diagnosis can list several absent entry points.
  EXPECT_EQ(missing, "heif_context_alloc, heif_decode_image");
  dlclose(module);
}

TEST(HeifEntryPoints, BindingNamedLibraries) {
  struct Case {
    const char* stub;
    bool available;
    std::string diagnosis;
    // Tells whether the optional entry points end up non-null. "required_only" is available with
    // them null, so a caller has to test such a pointer itself and not rely on the available flag.
    bool optionalBound;
  } cases[] = {
      {"full", true, "", true},
      {"required_only", true, "", false},
      {"omit_two", false,
       "libheif.so.1 lacks heif_context_alloc, heif_decode_image (an older or foreign build; libheif 1.15 or "
       "later "
       "is needed)",
       false},
      {"v1_14", false, "libheif.so.1 is libheif 1.14: libheif 1.15 or later is needed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stub);
    // A new record for each case, so that pointers bound from one library cannot satisfy the
    // checks made for the next.
    pm::heif::Api a{};
    pm::heif::bindLibrary(stub(c.stub).c_str(), a);
    EXPECT_EQ(a.available, c.available);
    EXPECT_EQ(a.diagnosis, c.diagnosis);
    EXPECT_EQ(a.context_add_exif_metadata != nullptr, c.optionalBound);
    EXPECT_EQ(a.image_handle_free_auxiliary_types != nullptr, c.optionalBound);
    if (c.available) {
      EXPECT_EQ(a.version, "1.15.0");
      EXPECT_TRUE(a.hasHevcDecoder);
      EXPECT_FALSE(a.hasHevcEncoder);
      EXPECT_NE(a.context_write, nullptr);
    } else {
      // A refused library leaves an empty record: nothing of the unloaded module stays reachable.
      EXPECT_EQ(a.get_version, nullptr);
      EXPECT_EQ(a.context_free, nullptr);
      EXPECT_EQ(a.image_release, nullptr);
      EXPECT_EQ(a.version, "");
      EXPECT_FALSE(a.hasHevcDecoder);
    }
  }
  // Here the load itself fails, which leaves no version or names to report. Only a fragment of the
  // diagnosis is compared, and the full text is printed on a mismatch.
  pm::heif::Api none{};
  pm::heif::bindLibrary(stub("absent").c_str(), none);
  EXPECT_FALSE(none.available);
  EXPECT_NE(none.diagnosis.find("is not installed"), std::string::npos) << none.diagnosis;
}

// A fake binding that records every release.
std::vector<std::string> released;
// The three fakes are free functions without state of their own, so they log to the shared list,
// which a test must clear before it counts.
void freeContext(pm::heif::Context*) {
  released.push_back("context");
}
void releaseHandle(const pm::heif::ImageHandle*) {
  released.push_back("handle");
}
void releaseImage(const pm::heif::Image*) {
  released.push_back("image");
}

TEST(HeifScopedOwners, ReleaseOnceEachInReverseOrder) {
  pm::heif::Api fake{};
  fake.context_free = freeContext;
  fake.image_handle_release = releaseHandle;
  fake.image_release = releaseImage;
  // Made-up addresses that must never be dereferenced. The fakes ignore their argument, so the
  // test proves the number and order of releases, not which pointer was passed.
  auto* context = reinterpret_cast<pm::heif::Context*>(0x10);
  auto* handle = reinterpret_cast<pm::heif::ImageHandle*>(0x20);
  auto* image = reinterpret_cast<pm::heif::Image*>(0x30);
  struct Case {
    const char* what;
    bool decoded;
    std::vector<std::string> releases;
  } cases[] = {{"thrown after the handle", false, {"handle", "context"}},
               {"thrown after decoding", true, {"image", "handle", "context"}}};
  for (const Case& c : cases) {
    released.clear();
    try {
      // The owners are declared in the order in which decoding obtains the objects. Unwinding
      // destroys locals in reverse, so the context goes last, after the handle and image taken
      // from it.
      pm::heif::ContextHolder ctx(fake);
      ctx.ptr = context;
      pm::heif::HandleHolder h(fake);
      h.ptr = handle;
      pm::heif::ImageHolder img(fake);
      // When this is skipped the image owner still holds null and must stay silent, hence two
      // releases in the first case and three in the second.
      if (c.decoded) img.ptr = image;
      throw std::runtime_error("decode step failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(released, c.releases) << c.what;
  }
  // Empty owners call nothing.
  released.clear();
  {
    pm::heif::ContextHolder ctx(fake);
    pm::heif::HandleHolder h(fake);
    pm::heif::ImageHolder img(fake);
  }
  EXPECT_TRUE(released.empty());
}

} // namespace
