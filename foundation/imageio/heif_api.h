// SPDX-License-Identifier: GPL-3.0-or-later
// The libheif binding: libheif.so.1 loaded once per process at run time, its version checked,
// its entry points bound, and the reason when it cannot be used.
//
// The table is built on the first call of api() from any thread and is read-only afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pm::heif {

// libheif's error record, returned by value from its calls (code 0 is success).
struct Error {
  int code;
  int subcode;
  const char* message;
};

// Opaque libheif objects.
struct Context;
struct ImageHandle;
struct Image;
struct Encoder;

// The leading fields of libheif's nclx colour description (version 1 layout).
struct NclxProfile {
  uint8_t version;
  int32_t colorPrimaries;
  int32_t transferCharacteristics;
  int32_t matrixCoefficients;
  uint8_t fullRangeFlag;
};

// libheif's writer callback table, API version 1.
struct Writer {
  int writerApiVersion;
  Error (*write)(Context* ctx, const void* data, size_t size, void* userData);
};

// Numbers of libheif's enumerations used here.
constexpr int kCompressionHevc = 1;
constexpr int kCompressionAv1 = 4;
constexpr int kColorspaceRgb = 1;
constexpr int kChromaInterleavedRgb = 10;
constexpr int kChromaInterleavedRgba = 11;
constexpr int kChromaInterleavedRrggbbaaLe = 15;
constexpr int kChannelInterleaved = 10;

struct Api {
  // Required entry points.
  const char* (*get_version)();
  uint32_t (*get_version_number)();
  Error (*init)(void*);
  Context* (*context_alloc)();
  void (*context_free)(Context*);
  Error (*context_read_from_memory_without_copy)(Context*, const void*, size_t, const void*);
  Error (*context_get_primary_image_handle)(Context*, ImageHandle**);
  int (*context_get_number_of_top_level_images)(Context*);
  int (*context_get_list_of_top_level_image_IDs)(Context*, uint32_t*, int);
  Error (*context_get_image_handle)(Context*, uint32_t, ImageHandle**);
  void (*image_handle_release)(const ImageHandle*);
  int (*image_handle_get_width)(const ImageHandle*);
  int (*image_handle_get_height)(const ImageHandle*);
  int (*image_handle_has_alpha_channel)(const ImageHandle*);
  int (*image_handle_is_premultiplied_alpha)(const ImageHandle*);
  int (*image_handle_get_luma_bits_per_pixel)(const ImageHandle*);
  int (*image_handle_get_number_of_thumbnails)(const ImageHandle*);
  int (*image_handle_get_list_of_thumbnail_IDs)(const ImageHandle*, uint32_t*, int);
  Error (*image_handle_get_thumbnail)(const ImageHandle*, uint32_t, ImageHandle**);
  size_t (*image_handle_get_raw_color_profile_size)(const ImageHandle*);
  Error (*image_handle_get_raw_color_profile)(const ImageHandle*, void*);
  Error (*image_handle_get_nclx_color_profile)(const ImageHandle*, NclxProfile**);
  void (*nclx_color_profile_free)(NclxProfile*);
  NclxProfile* (*nclx_color_profile_alloc)();
  int (*image_handle_get_number_of_metadata_blocks)(const ImageHandle*, const char*);
  int (*image_handle_get_list_of_metadata_block_IDs)(const ImageHandle*, const char*, uint32_t*, int);
  size_t (*image_handle_get_metadata_size)(const ImageHandle*, uint32_t);
  Error (*image_handle_get_metadata)(const ImageHandle*, uint32_t, void*);
  Error (*decode_image)(const ImageHandle*, Image**, int colorspace, int chroma, const void* options);
  const uint8_t* (*image_get_plane_readonly)(const Image*, int channel, int* stride);
  // The decoded plane's own size, which a damaged file's declared size need not match.
  int (*image_get_width)(const Image*, int channel);
  int (*image_get_height)(const Image*, int channel);
  uint8_t* (*image_get_plane)(Image*, int channel, int* stride);
  int (*image_get_bits_per_pixel_range)(const Image*, int channel);
  void (*image_release)(const Image*);
  int (*have_decoder_for_format)(int);
  int (*have_encoder_for_format)(int);
  Error (*context_get_encoder_for_format)(Context*, int, Encoder**);
  Error (*encoder_set_lossy_quality)(Encoder*, int);
  void (*encoder_release)(Encoder*);
  Error (*image_create)(int, int, int colorspace, int chroma, Image**);
  Error (*image_add_plane)(Image*, int channel, int width, int height, int bitDepth);
  Error (*image_set_nclx_color_profile)(Image*, const NclxProfile*);
  Error (*image_set_raw_color_profile)(Image*, const char*, const void*, size_t);
  Error (*context_encode_image)(Context*, const Image*, Encoder*, const void* options, ImageHandle**);
  Error (*context_write)(Context*, Writer*, void*);
  // Optional entry points: null when the library lacks them.
  Error (*context_add_exif_metadata)(Context*, const ImageHandle*, const void*, int);
  Error (*context_add_XMP_metadata)(Context*, const ImageHandle*, const void*, int);
  int (*image_handle_get_number_of_auxiliary_images)(const ImageHandle*, int);
  int (*image_handle_get_list_of_auxiliary_image_IDs)(const ImageHandle*, int, uint32_t*, int);
  Error (*image_handle_get_auxiliary_image_handle)(const ImageHandle*, uint32_t, ImageHandle**);
  Error (*image_handle_get_auxiliary_type)(const ImageHandle*, const char**);
  void (*image_handle_free_auxiliary_types)(const ImageHandle*, const char**);

  bool available = false;
  bool hasHevcDecoder = false;
  bool hasHevcEncoder = false;
  std::string diagnosis; // why libheif cannot be used; empty when available
  std::string version;   // heif_get_version's text
};

// The process-wide table; binds libheif.so.1 on the first call.
const Api& api();

// Resolves one entry point of a loaded module: true with the address in *slot (the text
// untouched), or false with the slot untouched and the name appended to missingNames (", "
// between names).
bool resolveEntryPoint(void* module, const char* name, void** slot, std::string& missingNames);
// Resolves every entry point of the record in its order, each tried also after one failed; false
// when a required one is missing, missingNames then naming all of those. Missing optional ones
// leave their slots null.
bool bindEntryPoints(void* module, Api& a, std::string& missingNames);
// Loads the named library into a (made fresh first) as api() loads libheif.so.1: the missing-names
// refusal and the version gate, each leaving an empty record with its diagnosis and the module
// unloaded, else the version, init and the HEVC flags. For tests with stub libraries.
void bindLibrary(const char* libraryName, Api& a);

bool isAvailable(std::string* why = nullptr);
bool hasHevcDecoder(std::string* why = nullptr);
bool hasHevcEncoder(std::string* why = nullptr);

// "libheif <step> failed", then ": " and libheif's message when it gave one.
std::string failureText(const std::string& step, const Error& error);

// Whether a packed version (0xMMmmpp00) is one the binding works with: major 1, minor 15 or later.
bool versionAccepted(uint32_t packedVersion);
// The refusal text for a packed version.
std::string versionRefusal(uint32_t packedVersion);

// Scoped owners of libheif objects: released on scope exit when not null; neither copied nor moved.
class ContextHolder {
public:
  explicit ContextHolder(const Api& a) : api_(a) {}
  ~ContextHolder() {
    if (ptr) api_.context_free(ptr);
  }
  ContextHolder(const ContextHolder&) = delete;
  ContextHolder& operator=(const ContextHolder&) = delete;
  Context* ptr = nullptr;

private:
  const Api& api_;
};

class HandleHolder {
public:
  explicit HandleHolder(const Api& a) : api_(a) {}
  ~HandleHolder() {
    if (ptr) api_.image_handle_release(ptr);
  }
  HandleHolder(const HandleHolder&) = delete;
  HandleHolder& operator=(const HandleHolder&) = delete;
  ImageHandle* ptr = nullptr;

private:
  const Api& api_;
};

class ImageHolder {
public:
  explicit ImageHolder(const Api& a) : api_(a) {}
  ~ImageHolder() {
    if (ptr) api_.image_release(ptr);
  }
  ImageHolder(const ImageHolder&) = delete;
  ImageHolder& operator=(const ImageHolder&) = delete;
  Image* ptr = nullptr;

private:
  const Api& api_;
};

} // namespace pm::heif
