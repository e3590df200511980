/* SPDX-License-Identifier: GPL-3.0-or-later */
/* A stand-in bridge library exporting eleven of the twelve names (no fennic_linear_write_dng):
 * the binding must refuse it whole. Every function would fail the test loudly if called. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#define PARTIAL_API __attribute__((visibility("default")))

PARTIAL_API int32_t fennic_is_supported(const char* p) { (void)p; abort(); }
PARTIAL_API void* fennic_decode_path(const char* p, uint32_t h) { (void)p; (void)h; abort(); }
PARTIAL_API void* fennic_decode_path_ex(const char* p, const void* o, void* s) { (void)p; (void)o; (void)s; abort(); }
PARTIAL_API void fennic_free_image(void* i) { (void)i; abort(); }
PARTIAL_API uint8_t* fennic_thumbnail_jpeg(const char* p, size_t* n) { (void)p; (void)n; abort(); }
PARTIAL_API void fennic_free_bytes(uint8_t* b) { (void)b; abort(); }
PARTIAL_API int32_t fennic_camera_color(const char* p, void* o) { (void)p; (void)o; abort(); }
PARTIAL_API void* fennic_mosaic_open(const char* p, void* i, int32_t* e) { (void)p; (void)i; (void)e; abort(); }
PARTIAL_API const float* fennic_mosaic_pixels(const void* m) { (void)m; abort(); }
PARTIAL_API void fennic_mosaic_free(void* m) { (void)m; abort(); }
PARTIAL_API int32_t fennic_mosaic_write_dng(void* m, const float* s, const char* o, const char* w, const char* e) {
  (void)m; (void)s; (void)o; (void)w; (void)e; abort();
}
