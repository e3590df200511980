// SPDX-License-Identifier: GPL-3.0-or-later
// Public C interface of the RAW bridge library: twelve entry points and their fixed-layout records.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define FENNIC_API __attribute__((visibility("default")))
#else
#define FENNIC_API
#endif

/* Every record below is a fixed byte layout (natural alignment, little-endian, LP64): the
 * program reads them by offset, so sizes, offsets and pad bytes never change. Text fields of
 * 64 bytes hold at most 63 bytes of UTF-8 (cut at a character boundary), a NUL, then zeros. */

/* A decoded picture: upright linear RGB floats, 1.0 = the camera's white level, values kept up
 * to 64.0. Made by the decode entry points, released only by fennic_free_image. 184 bytes. */
typedef struct FennicImage {
  int32_t width;    /* pixels per row of the upright picture, > 0 */
  int32_t height;   /* rows, > 0 */
  int32_t channels; /* always 3 */
  uint8_t pad0[4];
  float* pixels;       /* width * height * 3 floats, RGB interleaved, rows top to bottom */
  int32_t orientation; /* EXIF orientation code of the file; 1 when it has none */
  float iso;           /* ISOSpeedRatings, else ISOSpeed, else RecommendedExposureIndex, else 0 */
  float exposure_time; /* seconds; 0 when unknown */
  float f_number;      /* FNumber, else 2^(ApertureValue / 2), else 0 */
  float focal_length;  /* millimetres; 0 when unknown */
  float wb[3];         /* as-shot white-balance multipliers R, G, B; 1, 1, 1 when unusable */
  char make[64];
  char model[64];
} FennicImage;

/* Options of fennic_decode_path_ex; a null pointer means {0, 0, 7.0}. 12 bytes. */
typedef struct FennicDecodeOptions {
  uint32_t half;       /* non-zero: decode at half size */
  uint32_t hot_pixels; /* bit 0: repair hot pixels; other bits ignored */
  float k;             /* hot-pixel threshold factor; not finite or <= 0 means 7.0 */
} FennicDecodeOptions;

/* What the hot-pixel stage did; all zero unless ran is 1. 32 bytes. */
typedef struct FennicHotPixelStats {
  uint64_t replaced;   /* photosites replaced */
  uint64_t examined;   /* photosites of the examined region */
  double milliseconds; /* time spent in the stage */
  int32_t ran;         /* 1 when the stage ran */
  uint8_t pad0[4];
} FennicHotPixelStats;

/* Opaque handle on an undeveloped sensor mosaic. */
typedef struct FennicMosaic FennicMosaic;

/* Description of an opened mosaic; all zero on failure. 224 bytes. */
typedef struct FennicMosaicInfo {
  int32_t width;    /* photosites per row */
  int32_t height;   /* rows */
  int32_t cfa[4];   /* colours of the 2x2 pattern (r0c0, r0c1, r1c0, r1c1): 0 R, 1 G, 2 B */
  float black[4];   /* black level per pattern position */
  float white[4];   /* white level per pattern position */
  int32_t active_x; /* active area; (0, 0, width, height) when the file gives none */
  int32_t active_y;
  int32_t active_width;
  int32_t active_height;
  float iso;           /* as FennicImage.iso; 0 when the metadata cannot be read */
  float wb[4];         /* the four white-balance coefficients; 1.0 each when unknown */
  int32_t orientation; /* EXIF code 1..8, 0 when the file gives none */
  char make[64];
  char model[64];
} FennicMosaicInfo;

/* Camera colour description of one file. 312 bytes. On failure: zeros, wb 1, 1, 1. */
typedef struct FennicCameraColor {
  int32_t count;          /* valid matrices: 0, 1 or 2 */
  uint16_t illuminant[2]; /* EXIF LightSource code of each matrix; 0 for an empty slot */
  double matrix[2][9];    /* XYZ to camera, row by row */
  double wb[3];           /* as-shot white-balance multipliers R, G, B */
  int32_t is_dng;         /* 1 when the file carries its own DNG profile tags */
  char make[64];
  char model[64];
  uint8_t pad0[4];
} FennicCameraColor;

/* Everything fennic_linear_write_dng needs; read during the call only. 320 bytes. */
typedef struct FennicLinearDngParams {
  const char* out_path;         /* UTF-8 path of the DNG to write (required) */
  const char* source_path;      /* RAW file the picture came from; may be null */
  const uint16_t* pixels;       /* width * height * 3 samples, RGB, rows top to bottom */
  uint32_t width;               /* 1 .. 65535 */
  uint32_t height;              /* 1 .. 65535 */
  uint16_t orientation;         /* EXIF code; outside 1..8 written as 1 */
  uint16_t black_level;         /* black level of all three channels */
  uint32_t copy_profile;        /* non-zero: take the source's colour profile when it has one */
  int32_t matrix_count;         /* colour matrices to write, clamped to 0..2 */
  uint16_t illuminant[2];       /* EXIF LightSource code of matrix 0 and 1 */
  double matrix[2][9];          /* XYZ to camera, row by row */
  double baseline_exposure;     /* EV; 0 or not finite means none */
  uint32_t has_as_shot_neutral; /* non-zero: as_shot_neutral is valid */
  uint8_t pad0[4];
  double as_shot_neutral[3];       /* R, G, B */
  const char* make;                /* may be null */
  const char* model;               /* may be null */
  const char* unique_camera_model; /* may be null */
  uint32_t full_size_width;        /* size of the full picture this is a reduced copy of */
  uint32_t full_size_height;
  double iso;             /* used without source metadata; <= 0 means none */
  double exposure_time;   /* seconds; as iso */
  double f_number;        /* as iso */
  double focal_length;    /* millimetres; as iso */
  const char* lens_model; /* used without source metadata; may be null */
  const char* software;   /* Software tag text; may be null */
  const char* xmp;        /* XMP packet stored unchanged; may be null */
} FennicLinearDngParams;

/* 1 when the RAW decoder recognises the file, else 0. Nothing is decoded. */
FENNIC_API int32_t fennic_is_supported(const char* path);

/* Decodes a RAW file; half non-zero asks for half size. Null on failure. */
FENNIC_API FennicImage* fennic_decode_path(const char* path, uint32_t half);

/* Decodes with options (may be null); stats (may be null) receives the hot-pixel statistics. */
FENNIC_API FennicImage* fennic_decode_path_ex(const char* path, const FennicDecodeOptions* options,
                                              FennicHotPixelStats* stats);

/* Releases a picture made by the decode entry points; null does nothing. */
FENNIC_API void fennic_free_image(FennicImage* image);

/* The embedded JPEG preview, byte for byte; its length goes to *out_len (may be null).
 * Null when there is none; *out_len is then untouched. Free with fennic_free_bytes. */
FENNIC_API uint8_t* fennic_thumbnail_jpeg(const char* path, size_t* out_len);

/* Releases a byte buffer returned by the library; null does nothing. */
FENNIC_API void fennic_free_bytes(uint8_t* bytes);

/* The camera's colour description: 0 success, 1 failure (out still filled unless null). */
FENNIC_API int32_t fennic_camera_color(const char* path, FennicCameraColor* out);

/* Opens the normalised 2x2 Bayer mosaic of a RAW file. info and error may be null.
 * Error codes: 0 opened, 1 not readable as a raw, 2 not a 2x2 Bayer mosaic, 3 unusable samples. */
FENNIC_API FennicMosaic* fennic_mosaic_open(const char* path, FennicMosaicInfo* info, int32_t* error);

/* The handle's width * height normalised samples, valid until fennic_mosaic_free; null for null. */
FENNIC_API const float* fennic_mosaic_pixels(const FennicMosaic* mosaic);

/* Releases a mosaic handle; null does nothing. */
FENNIC_API void fennic_mosaic_free(FennicMosaic* mosaic);

/* Writes samples (normalised like the handle's) as a DNG beside the source's metadata.
 * software and enhanced_from may be null. 0 written, 1 failed. */
FENNIC_API int32_t fennic_mosaic_write_dng(FennicMosaic* mosaic, const float* samples, const char* out_path,
                                           const char* software, const char* enhanced_from);

/* Writes a 16-bit linear RGB picture as a DNG. 0 written, 1 failed. */
FENNIC_API int32_t fennic_linear_write_dng(const FennicLinearDngParams* params);

#ifdef __cplusplus
} /* extern "C" */
#endif
