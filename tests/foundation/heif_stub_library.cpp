// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for libheif.so.1 that the binding's tests load: every entry point the binding asks
// for, as an empty function, except the ones a build leaves out (HEIF_STUB_OMIT_TWO: two required
// ones; HEIF_STUB_REQUIRED_ONLY: the optional ones), and a version of HEIF_STUB_VERSION.
// Only the calls the binder itself makes are real: the version, init and the decoder queries.
#include <cstdint>

#define STUB(name)                                                                                           \
  extern "C" void name() {}

struct heif_error {
  int code;
  int subcode;
  const char* message;
};

extern "C" {
const char* heif_get_version() {
  return HEIF_STUB_VERSION_TEXT;
}
uint32_t heif_get_version_number() {
  return HEIF_STUB_VERSION;
}
heif_error heif_init(void*) {
  return heif_error{0, 0, "Success"};
}
int heif_have_decoder_for_format(int format) {
  return format == 1; // HEVC
}
int heif_have_encoder_for_format(int) {
  return 0;
}
}

#ifndef HEIF_STUB_OMIT_TWO
STUB(heif_context_alloc)
STUB(heif_decode_image)
#endif
STUB(heif_context_free)
STUB(heif_context_read_from_memory_without_copy)
STUB(heif_context_get_primary_image_handle)
STUB(heif_context_get_number_of_top_level_images)
STUB(heif_context_get_list_of_top_level_image_IDs)
STUB(heif_context_get_image_handle)
STUB(heif_image_handle_release)
STUB(heif_image_handle_get_width)
STUB(heif_image_handle_get_height)
STUB(heif_image_handle_has_alpha_channel)
STUB(heif_image_handle_is_premultiplied_alpha)
STUB(heif_image_handle_get_luma_bits_per_pixel)
STUB(heif_image_handle_get_number_of_thumbnails)
STUB(heif_image_handle_get_list_of_thumbnail_IDs)
STUB(heif_image_handle_get_thumbnail)
STUB(heif_image_handle_get_raw_color_profile_size)
STUB(heif_image_handle_get_raw_color_profile)
STUB(heif_image_handle_get_nclx_color_profile)
STUB(heif_nclx_color_profile_free)
STUB(heif_nclx_color_profile_alloc)
STUB(heif_image_handle_get_number_of_metadata_blocks)
STUB(heif_image_handle_get_list_of_metadata_block_IDs)
STUB(heif_image_handle_get_metadata_size)
STUB(heif_image_handle_get_metadata)
STUB(heif_image_get_plane_readonly)
STUB(heif_image_get_width)
STUB(heif_image_get_height)
STUB(heif_image_get_plane)
STUB(heif_image_get_bits_per_pixel_range)
STUB(heif_image_release)
STUB(heif_context_get_encoder_for_format)
STUB(heif_encoder_set_lossy_quality)
STUB(heif_encoder_release)
STUB(heif_image_create)
STUB(heif_image_add_plane)
STUB(heif_image_set_nclx_color_profile)
STUB(heif_image_set_raw_color_profile)
STUB(heif_context_encode_image)
STUB(heif_context_write)
#ifndef HEIF_STUB_REQUIRED_ONLY
STUB(heif_context_add_exif_metadata)
STUB(heif_context_add_XMP_metadata)
STUB(heif_image_handle_get_number_of_auxiliary_images)
STUB(heif_image_handle_get_list_of_auxiliary_image_IDs)
STUB(heif_image_handle_get_auxiliary_image_handle)
STUB(heif_image_handle_get_auxiliary_type)
STUB(heif_image_handle_free_auxiliary_types)
#endif
