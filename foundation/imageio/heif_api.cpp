// SPDX-License-Identifier: GPL-3.0-or-later
// Binding libheif.so.1 at run time: loading, entry points, the version gate and the diagnoses.
#include "foundation/imageio/heif_api.h"

#include "foundation/log.h"

#include <dlfcn.h>

#include <cstdio>

namespace pm::heif {

namespace {

// The library's soname; found through the system's search path.
constexpr const char* kLibraryName = "libheif.so.1";
// The oldest minor version of libheif 1 whose calls the binding uses.
constexpr uint32_t kMinMinorVersion = 15;

// Ties a symbol name to the address of the Api field that receives it, so required and optional
// entry points can be resolved by the same loop. The slot points into the caller's record and is
// used only while that record is being bound.
struct Entry {
  const char* name;
  void** slot;
};

// Gives the address of the field itself, not of the function it holds, so a write through the
// result fills the field. The parameter is a reference for that reason: a by-value pointer would
// yield the address of a temporary copy. The cast relies on POSIX, where dlsym returns function
// addresses as void*.
template <typename F> void** slotOf(F*& fn) {
  return reinterpret_cast<void**>(&fn);
}

} // namespace

// A null result from dlsym counts as missing. Two failures in a row build a text such as
// "heif_init, heif_image_create", because the separator is added only when a name is already
// there. The slot keeps its old value on failure, so callers must start from a cleared record if
// null is to mean absent.
bool resolveEntryPoint(void* module, const char* name, void** slot, std::string& missingNames) {
  void* address = dlsym(module, name);
  if (!address) {
    if (!missingNames.empty()) missingNames += ", ";
    missingNames += name;
    return false;
  }
  *slot = address;
  return true;
}

// Each name must stand beside the field whose signature matches it: slotOf erases the type, so the
// compiler cannot notice a swapped pair. A new entry point needs both a field in Api and a row in
// one of the two tables.
bool bindEntryPoints(void* module, Api& a, std::string& missing) {
  const Entry required[] = {
      {"heif_get_version", slotOf(a.get_version)},
      {"heif_get_version_number", slotOf(a.get_version_number)},
      {"heif_init", slotOf(a.init)},
      {"heif_context_alloc", slotOf(a.context_alloc)},
      {"heif_context_free", slotOf(a.context_free)},
      {"heif_context_read_from_memory_without_copy", slotOf(a.context_read_from_memory_without_copy)},
      {"heif_context_get_primary_image_handle", slotOf(a.context_get_primary_image_handle)},
      {"heif_context_get_number_of_top_level_images", slotOf(a.context_get_number_of_top_level_images)},
      {"heif_context_get_list_of_top_level_image_IDs", slotOf(a.context_get_list_of_top_level_image_IDs)},
      {"heif_context_get_image_handle", slotOf(a.context_get_image_handle)},
      {"heif_image_handle_release", slotOf(a.image_handle_release)},
      {"heif_image_handle_get_width", slotOf(a.image_handle_get_width)},
      {"heif_image_handle_get_height", slotOf(a.image_handle_get_height)},
      {"heif_image_handle_has_alpha_channel", slotOf(a.image_handle_has_alpha_channel)},
      {"heif_image_handle_is_premultiplied_alpha", slotOf(a.image_handle_is_premultiplied_alpha)},
      {"heif_image_handle_get_luma_bits_per_pixel", slotOf(a.image_handle_get_luma_bits_per_pixel)},
      {"heif_image_handle_get_number_of_thumbnails", slotOf(a.image_handle_get_number_of_thumbnails)},
      {"heif_image_handle_get_list_of_thumbnail_IDs", slotOf(a.image_handle_get_list_of_thumbnail_IDs)},
      {"heif_image_handle_get_thumbnail", slotOf(a.image_handle_get_thumbnail)},
      {"heif_image_handle_get_raw_color_profile_size", slotOf(a.image_handle_get_raw_color_profile_size)},
      {"heif_image_handle_get_raw_color_profile", slotOf(a.image_handle_get_raw_color_profile)},
      {"heif_image_handle_get_nclx_color_profile", slotOf(a.image_handle_get_nclx_color_profile)},
      {"heif_nclx_color_profile_free", slotOf(a.nclx_color_profile_free)},
      {"heif_nclx_color_profile_alloc", slotOf(a.nclx_color_profile_alloc)},
      {"heif_image_handle_get_number_of_metadata_blocks",
       slotOf(a.image_handle_get_number_of_metadata_blocks)},
      {"heif_image_handle_get_list_of_metadata_block_IDs",
       slotOf(a.image_handle_get_list_of_metadata_block_IDs)},
      {"heif_image_handle_get_metadata_size", slotOf(a.image_handle_get_metadata_size)},
      {"heif_image_handle_get_metadata", slotOf(a.image_handle_get_metadata)},
      {"heif_decode_image", slotOf(a.decode_image)},
      {"heif_image_get_plane_readonly", slotOf(a.image_get_plane_readonly)},
      {"heif_image_get_width", slotOf(a.image_get_width)},
      {"heif_image_get_height", slotOf(a.image_get_height)},
      {"heif_image_get_plane", slotOf(a.image_get_plane)},
      {"heif_image_get_bits_per_pixel_range", slotOf(a.image_get_bits_per_pixel_range)},
      {"heif_image_release", slotOf(a.image_release)},
      {"heif_have_decoder_for_format", slotOf(a.have_decoder_for_format)},
      {"heif_have_encoder_for_format", slotOf(a.have_encoder_for_format)},
      {"heif_context_get_encoder_for_format", slotOf(a.context_get_encoder_for_format)},
      {"heif_encoder_set_lossy_quality", slotOf(a.encoder_set_lossy_quality)},
      {"heif_encoder_release", slotOf(a.encoder_release)},
      {"heif_image_create", slotOf(a.image_create)},
      {"heif_image_add_plane", slotOf(a.image_add_plane)},
      {"heif_image_set_nclx_color_profile", slotOf(a.image_set_nclx_color_profile)},
      {"heif_image_set_raw_color_profile", slotOf(a.image_set_raw_color_profile)},
      {"heif_context_encode_image", slotOf(a.context_encode_image)},
      {"heif_context_write", slotOf(a.context_write)},
  };
  // Losing one of these does not refuse the library, so code using such a field must test it for
  // null first.
  const Entry optional[] = {
      {"heif_context_add_exif_metadata", slotOf(a.context_add_exif_metadata)},
      {"heif_context_add_XMP_metadata", slotOf(a.context_add_XMP_metadata)},
      {"heif_image_handle_get_number_of_auxiliary_images",
       slotOf(a.image_handle_get_number_of_auxiliary_images)},
      {"heif_image_handle_get_list_of_auxiliary_image_IDs",
       slotOf(a.image_handle_get_list_of_auxiliary_image_IDs)},
      {"heif_image_handle_get_auxiliary_image_handle", slotOf(a.image_handle_get_auxiliary_image_handle)},
      {"heif_image_handle_get_auxiliary_type", slotOf(a.image_handle_get_auxiliary_type)},
      {"heif_image_handle_free_auxiliary_types", slotOf(a.image_handle_free_auxiliary_types)},
  };
  // Every entry point is tried, also after one failed, so that the text names all that are
  // missing; the optional ones report into a text that is dropped.
  bool ok = true;
  // The call stands to the left of && on purpose. With ok first, the first failure would
  // short-circuit the remaining calls and their names would not reach the text.
  for (const Entry& e : required) ok = resolveEntryPoint(module, e.name, e.slot, missing) && ok;
  std::string optionalMissing;
  for (const Entry& e : optional) resolveEntryPoint(module, e.name, e.slot, optionalMissing);
  return ok;
}

// Leaves the record in one of two states: available with its pointers bound, or empty apart from
// the diagnosis. The checks run from the cheapest condition to the last: the module loads, the
// required names resolve, the version passes, and only then is the library initialised. Each call
// ends with one log entry for the outcome.
void bindLibrary(const char* libraryName, Api& a) {
  a = Api{};
  // The module stays loaded for the life of the process once bound.
  void* module = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    a.diagnosis = "libheif (libheif.so.1) is not installed; the Debian package libheif1 provides it";
  } else {
    std::string missing;
    if (!bindEntryPoints(module, a, missing)) {
      // The record is cleared before the module is unloaded, so no pointer into unmapped code
      // stays behind. The diagnosis is set after the clearing, which would otherwise erase it.
      a = Api{};
      dlclose(module);
      a.diagnosis =
          "libheif.so.1 lacks " + missing + " (an older or foreign build; libheif 1.15 or later is needed)";
    } else {
      // The version can be asked only now, since both version calls are themselves required entry
      // points.
      const uint32_t packed = a.get_version_number();
      const char* text = a.get_version();
      // Copied into a string of our own because the text belongs to the library; a null becomes an
      // empty version.
      const std::string version = text ? text : "";
      // A library may export all the names and still be refused here. The same clear, unload,
      // diagnose order applies as for missing names.
      if (!versionAccepted(packed)) {
        a = Api{};
        dlclose(module);
        a.diagnosis = versionRefusal(packed);
      } else {
        a.version = version;
        // Runs before the codec queries below, because libheif may register codec plugins during
        // initialisation.
        a.init(nullptr);
        a.available = true;
        // Asked once and kept, so hasHevcDecoder and hasHevcEncoder answer from the table without
        // calling the library again.
        a.hasHevcDecoder = a.have_decoder_for_format(kCompressionHevc) != 0;
        a.hasHevcEncoder = a.have_encoder_for_format(kCompressionHevc) != 0;
      }
    }
  }
  if (a.available)
    pm::log::write("heif", "libheif.so.1 loaded (libheif " + a.version + ", HEVC decoder " +
                               (a.hasHevcDecoder ? "yes" : "no") + ", HEVC encoder " +
                               (a.hasHevcEncoder ? "yes" : "no") + ")");
  else
    pm::log::write("heif", a.diagnosis);
}

// The major version sits in the top byte and the minor in the next one. 0x010F0000 is 1.15 and
// passes, 0x010E0200 is 1.14 and fails, and 0x02000000 fails on its major number whatever its
// minor is.
bool versionAccepted(uint32_t packed) {
  return (packed >> 24) == 1 && ((packed >> 16) & 0xFF) >= kMinMinorVersion;
}

// The patch level is left out, as the gate ignores it: 0x010E0200 is reported as "libheif 1.14".
// snprintf bounds the text to the buffer and terminates it.
std::string versionRefusal(uint32_t packed) {
  char text[128];
  std::snprintf(text, sizeof text, "libheif.so.1 is libheif %u.%u: libheif 1.15 or later is needed",
                packed >> 24, (packed >> 16) & 0xFF);
  return text;
}

// The language runs a local static's initialiser once, and threads arriving meanwhile wait for it,
// so no lock is needed. A failed binding is kept as well: a library installed later is noticed
// only after the process restarts.
const Api& api() {
  static const Api table = [] {
    Api a{};
    bindLibrary(kLibraryName, a);
    return a;
  }();
  return table;
}

// The reason is overwritten on success too, so a text left from an earlier call does not linger.
bool isAvailable(std::string* why) {
  const Api& a = api();
  if (why) *why = a.available ? "" : a.diagnosis;
  return a.available;
}

// Needs both flags, and the reason depends on which one failed. An unusable library gives its own
// diagnosis; a usable one without the codec has an empty diagnosis, so a codec text is supplied
// instead.
bool hasHevcDecoder(std::string* why) {
  const Api& a = api();
  if (a.available && a.hasHevcDecoder) {
    if (why) why->clear();
    return true;
  }
  if (why) *why = a.available ? "libheif.so.1 was built without the libde265 HEVC decoder" : a.diagnosis;
  return false;
}

// Follows the same two-way choice of reason as hasHevcDecoder. The two flags are independent: a
// build may decode HEVC and not encode it.
bool hasHevcEncoder(std::string* why) {
  const Api& a = api();
  if (a.available && a.hasHevcEncoder) {
    if (why) why->clear();
    return true;
  }
  if (why) *why = a.available ? "libheif.so.1 was built without an HEVC encoder" : a.diagnosis;
  return false;
}

// Step "decode" with message "bad data" gives "libheif decode failed: bad data". A null or empty
// message drops the colon as well. The text is copied, so it may outlive the libheif object that
// supplied the message.
std::string failureText(const std::string& step, const Error& error) {
  std::string text = "libheif " + step + " failed";
  if (error.message && *error.message) text += std::string(": ") + error.message;
  return text;
}

} // namespace pm::heif
