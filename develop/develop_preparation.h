// SPDX-License-Identifier: GPL-3.0-or-later
// What runs around the develop kernel: the section bypass, the desaturate-white anchor, binding
// the source through the spots and noise-reduction steps, a DNG's baseline exposure, the decode
// size for a requested side, and the masked blend of the source back into a result.
//
// The steps this file calls but does not own are slots: installed at start-up or by tests. Unset,
// the spots, noise-reduction and mask-entry slots run the develop core's own steps
// (JWDevelopStepSpots, JWDevelopStepNR, JWNodeKeyEntryFor) and the CPU develop's slot the CPU
// twin, the decode slots the RAW decode and the settings preparation the proxy measurements.
#pragma once

#include "develop/adjust_values.h"
#include "develop/develop_effect_inputs.h"
#include "develop/node_key_entry.h"
#include "develop/raster.h"
#include "fennic_ffi/fennic_ffi.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pm::develop {

// Section bits of JWAdjustValues::sectionsBypassed.
enum DevelopSection : int32_t {
  kBypassBasic = 0x1,
  kBypassToneCurve = 0x2,
  kBypassDetail = 0x4,
  kBypassEffects = 0x8,
  kBypassLUT = 0x10,
  kBypassLook = 0x20,
  kBypassVignette = 0x40,
  kBypassColorGrading = 0x80,
  kBypassMasks = 0x100,
  kBypassHSL = 0x200,
  kBypassDefringe = 0x400,
  kBypassCalibration = 0x800,
};
inline constexpr int32_t kBypassSectionBits = 0xFFF;

struct DevelopPreparationServices {
  // The healed image when the develop has spots, else null. Unset: JWDevelopStepSpots.
  std::function<RasterRef(const RasterRef& image, const JWAdjustValues& settings)> spotsStep;
  // The denoised image, or null. Unset: JWDevelopStepNR on the CPU.
  std::function<RasterRef(const RasterRef& image, const JWAdjustValues& settings)> noiseReductionStep;
  // The CPU develop into an RGBA half raster (display-encoded unless the settings' hdr), or null.
  // Unset: the CPU twin (JWDevelopToF16Raster), no stand-in.
  std::function<RasterRef(const RasterRef& image, const JWAdjustValues& settings, bool highlightBase)>
      developToF16;
  // Whether a mask-list text holds an enabled mask with at least one component. Unset:
  // JWMasksHaveActiveLayer (the list read through the mask model's reader).
  std::function<bool(const std::string& masksJson)> masksHaveContent;
  // The mask entry of a mask list at a geometry; an empty entry when there is none. Unset:
  // JWNodeKeyEntryFor.
  std::function<JWNodeKeyEntry(const std::string& masksJson, const JWMaskGeometry& geometry,
                               const RasterRef& source)>
      nodeKeyEntryFor;
  // Bridge decode with hot-pixel repair (half or full size); Classic edge decode at a long side.
  // Unset: JWRawDecode and JWRawDecodeClassicEdge, no stand-in.
  std::function<FennicImage*(const std::string& path, bool half)> decodeWithHotPixels;
  std::function<FennicImage*(const std::string& path, int32_t side)> decodeClassicEdge;
  // The settings with the measurements they need made on a proxy of the image.
  std::function<JWAdjustValues(const JWAdjustValues& settings, const RasterRef& image, bool highlightBase)>
      prepareSettings;
  // Frees a record from either decode. Unset: JWRawImageRelease.
  std::function<void(FennicImage* record)> releaseDecoded;
  // The picture's long side as its file's header gives it, 0 when unknown. Unset:
  // JWSourceLongSideFromFile.
  std::function<float(const std::string& path)> pictureLongSide;
};

// Replaces the services; an empty member restores its stand-in. Any thread.
void JWInstallDevelopPreparationServices(DevelopPreparationServices services);

// The process-wide switch of the separate noise-reduction step (on by default).
void JWSetSeparateNoiseReductionStep(bool on);
bool JWSeparateNoiseReductionStep();

// A copy of the settings with the measurements they need made (the installed preparation, else
// JWMeasureAdjustValues).
JWAdjustValues JWPrepareDevelopSettings(const JWAdjustValues& settings, const RasterRef& image,
                                        bool highlightBase);

// Reads and clears the record's bypass mask and returns each set section to its defaults; the
// tone-curve section sets *curveBypassed (when given) to true.
void JWApplySectionBypass(JWAdjustValues& settings, bool* curveBypassed);

// The image developed on the CPU for a measurement (the develop slot, else the CPU twin's inner
// step, which does not prepare the settings again); null when it fails.
RasterRef JWDevelopProxyRaster(const RasterRef& image, const JWAdjustValues& settings, bool highlightBase);

// The 99.5th percentile of the Rec.709 luminance of the image developed on a 64-pixel proxy with
// desaturate white, the tone curve and sharpening off, clamped to 0.02..1. *white is 1 on failure.
bool JWDesatWhiteMax(const RasterRef& image, const JWAdjustValues& settings, bool highlightBase,
                     float* white);

// Binds `src` to the spotted image (and, with noise reduction, `srcRaw` to it and `src` to the
// denoised one). `toImage` is the child's shader-to-pixel matrix (DevelopChild::toImage).
void JWBindDevelopSource(DevelopEffectBuilder& builder, const RasterRef& image, JWAdjustValues& settings,
                         ChildTiling tiling, ChildSampling sampling, const float toImage[6]);
// Re-bind an already bound in-memory `src` (identity matrix, decal) through one step.
void JWRebindSourceWithNoiseReduction(DevelopEffectBuilder& builder, JWAdjustValues& settings);
void JWRebindSourceWithSpots(DevelopEffectBuilder& builder, JWAdjustValues& settings);

// The first IFD's BaselineExposure (SRATIONAL, count 1) of a DNG; 0 for any other file, any read
// failure, a zero denominator or a magnitude above 10.
float JWDNGBaselineExposure(const std::string& path);
// Multiplies the record's samples by 2^BaselineExposure of the file (3-channel records only).
void JWApplyDNGBaselineExposure(FennicImage* image, const std::string& path);

// The half-size decode when it serves `side`, else the Classic edge decode, else the full-size
// decode (falling back to the half-size one). The caller frees the record it gets.
FennicImage* JWRawDecodeForSide(const std::string& path, int32_t side, bool* usedHalfSize,
                                bool* usedEdgeDecode);

// Blends the (spotted) source back into an RGBA half output where the masks leave it unselected:
// linear values here, display-encoded (sRGB) ones in JWBlendMaskedSource. True when blended or
// nothing to do; false without an output, for a source of another size or a failed read.
bool JWBlendMaskedSourceLinear(const RasterRef& source, const JWAdjustValues& settings, uint16_t* output,
                               int32_t width, int32_t height);
bool JWBlendMaskedSource(const RasterRef& source, const JWAdjustValues& settings, uint16_t* output,
                         int32_t width, int32_t height);
bool JWBlendMaskedSourceIfAny(const RasterRef& source, const JWAdjustValues& settings, uint16_t* output,
                              int32_t width, int32_t height);

} // namespace pm::develop
