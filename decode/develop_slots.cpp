// SPDX-License-Identifier: GPL-3.0-or-later
// The develop slot table and the crop check.
#include "decode/develop_slots.h"

namespace pm::editor {

namespace {
// Gives each develop slider a numbered slot that ties a develop-settings property name to its rest
// value and to the group label it is listed under, and checks crop rectangles. The labels come
// first because the table's rows refer to them, and the table is constant data that readers share.
// The map's "cr.adj." keys carry the slot, so the number in a row links a value in the map to a
// property in a sidecar. The crop check uses neither the table nor any other state.
constexpr std::string_view kLight = "Light";
constexpr std::string_view kWhiteBalance = "White Balance";
constexpr std::string_view kColor = "Color";
// The string literals behind these views last as long as the program, so a view copied out of a
// row stays valid.
constexpr std::string_view kPresence = "Presence";
constexpr std::string_view kDetail = "Detail";
constexpr std::string_view kOptics = "Optics";
// A group need not be one run of rows: this label is on slots 19 to 23 and again on 94, so code
// that collects a group has to look through the whole table instead of stopping at the first
// different label.
constexpr std::string_view kVignette = "Vignette";
// Covers slots 31 to 54, three runs of eight colours in one order from red to magenta. The same
// colour therefore lies eight slots further on in the next run: orange is 32 for hue, 40 for
// saturation and 48 for luminance.
constexpr std::string_view kHsl = "HSL";
constexpr std::string_view kFilm = "Film";
constexpr std::string_view kNoise = "Noise Reduction";
constexpr std::string_view kGrading = "Color Grading";
constexpr std::string_view kGrain = "Grain";
// The eight slots 79 to 86 follow the same colour order as the HSL runs.
constexpr std::string_view kGrayMix = "B&W Mix";
constexpr std::string_view kDefringe = "Defringe";
constexpr std::string_view kCalibration = "Calibration";
} // namespace

// Each row's first number equals its position, 0 to 100, so keep both in step: moving a row or
// inserting one in the middle would give stored "cr.adj." values another meaning. The second name
// is an alternative property for the same slider, and {} means there is none. For example, a
// sidecar with only "Exposure" concerns slot 0, which restLegacySliders puts back to the default
// 0. The number after the names is that default, and it is not zero everywhere: the lens scales
// rest at 100, so filling missing slots with 0 would change them.
const std::array<DevelopSlot, kDevelopSlotCount> developSlots = {{
    {0, "Exposure2012", "Exposure", 0, 2, kLight},
    {1, "Temperature", {}, 0, 0, kWhiteBalance},
    {2, "Tint", {}, 0, 0, kWhiteBalance},
    {3, "Contrast2012", "Contrast", 0, 0, kLight},
    {4, "Shadows2012", "Shadows", 0, 0, kLight},
    {5, "Saturation", {}, 0, 0, kColor},
    {6, "JWSaturationSmart", {}, 0, 0, kColor},
    {7, "JWSaturationLab", {}, 0, 0, kColor},
    {8, "Vibrance", {}, 0, 0, kColor},
    {9, "JWDensity", {}, 0, 0, kColor},
    {10, "JWDensitySmart", {}, 0, 0, kColor},
    {11, "GrainAmount", {}, 0, 0, kGrain},
    {12, "Sharpness", {}, 0, 0, kDetail},
    {13, "SharpenRadius", {}, 1, 1, kDetail},
    {14, "SharpenDetail", {}, 25, 0, kDetail},
    {15, "SharpenEdgeMasking", {}, 0, 0, kDetail},
    {16, "LensProfileDistortionScale", {}, 100, 0, kOptics},
    {17, "LensProfileVignettingScale", {}, 100, 0, kOptics},
    {18, "LensProfileChromaticAberrationScale", {}, 100, 0, kOptics},
    {19, "PostCropVignetteAmount", {}, 0, 0, kVignette},
    {20, "PostCropVignetteMidpoint", {}, 50, 0, kVignette},
    {21, "PostCropVignetteRoundness", {}, 0, 0, kVignette},
    {22, "PostCropVignetteFeather", {}, 50, 0, kVignette},
    {23, "PostCropVignetteHighlightContrast", {}, 0, 0, kVignette},
    {24, "JWDesatGray", {}, 0, 0, kColor},
    {25, "Highlights2012", "Highlights", 0, 0, kLight},
    {26, "Whites2012", "Whites", 0, 0, kLight},
    {27, "Blacks2012", "Blacks", 0, 0, kLight},
    {28, "Texture", {}, 0, 0, kPresence},
    {29, "Clarity2012", "Clarity", 0, 0, kPresence},
    {30, "Dehaze", {}, 0, 0, kPresence},
    {31, "HueAdjustmentRed", {}, 0, 0, kHsl},
    {32, "HueAdjustmentOrange", {}, 0, 0, kHsl},
    {33, "HueAdjustmentYellow", {}, 0, 0, kHsl},
    {34, "HueAdjustmentGreen", {}, 0, 0, kHsl},
    {35, "HueAdjustmentAqua", {}, 0, 0, kHsl},
    {36, "HueAdjustmentBlue", {}, 0, 0, kHsl},
    {37, "HueAdjustmentPurple", {}, 0, 0, kHsl},
    {38, "HueAdjustmentMagenta", {}, 0, 0, kHsl},
    {39, "SaturationAdjustmentRed", {}, 0, 0, kHsl},
    {40, "SaturationAdjustmentOrange", {}, 0, 0, kHsl},
    {41, "SaturationAdjustmentYellow", {}, 0, 0, kHsl},
    {42, "SaturationAdjustmentGreen", {}, 0, 0, kHsl},
    {43, "SaturationAdjustmentAqua", {}, 0, 0, kHsl},
    {44, "SaturationAdjustmentBlue", {}, 0, 0, kHsl},
    {45, "SaturationAdjustmentPurple", {}, 0, 0, kHsl},
    {46, "SaturationAdjustmentMagenta", {}, 0, 0, kHsl},
    {47, "LuminanceAdjustmentRed", {}, 0, 0, kHsl},
    {48, "LuminanceAdjustmentOrange", {}, 0, 0, kHsl},
    {49, "LuminanceAdjustmentYellow", {}, 0, 0, kHsl},
    {50, "LuminanceAdjustmentGreen", {}, 0, 0, kHsl},
    {51, "LuminanceAdjustmentAqua", {}, 0, 0, kHsl},
    {52, "LuminanceAdjustmentBlue", {}, 0, 0, kHsl},
    {53, "LuminanceAdjustmentPurple", {}, 0, 0, kHsl},
    {54, "LuminanceAdjustmentMagenta", {}, 0, 0, kHsl},
    {55, "JWFilmSimulationAmount", {}, 100, 0, kFilm},
    {56, "JWPrintSimulationAmount", {}, 100, 0, kFilm},
    {57, "LuminanceSmoothing", {}, 0, 0, kNoise},
    {58, "LuminanceNoiseReductionDetail", {}, 50, 0, kNoise},
    {59, "LuminanceNoiseReductionContrast", {}, 0, 0, kNoise},
    {60, "ColorNoiseReduction", {}, 0, 0, kNoise},
    {61, "ColorNoiseReductionDetail", {}, 50, 0, kNoise},
    {62, "ColorNoiseReductionSmoothness", {}, 50, 0, kNoise},
    {63, "SplitToningShadowHue", "ColorGradeShadowHue", 0, 0, kGrading},
    {64, "SplitToningShadowSaturation", "ColorGradeShadowSat", 0, 0, kGrading},
    {65, "ColorGradeShadowLum", {}, 0, 0, kGrading},
    {66, "ColorGradeMidtoneHue", {}, 0, 0, kGrading},
    {67, "ColorGradeMidtoneSat", {}, 0, 0, kGrading},
    {68, "ColorGradeMidtoneLum", {}, 0, 0, kGrading},
    {69, "SplitToningHighlightHue", "ColorGradeHighlightHue", 0, 0, kGrading},
    {70, "SplitToningHighlightSaturation", "ColorGradeHighlightSat", 0, 0, kGrading},
    {71, "ColorGradeHighlightLum", {}, 0, 0, kGrading},
    {72, "ColorGradeGlobalHue", {}, 0, 0, kGrading},
    {73, "ColorGradeGlobalSat", {}, 0, 0, kGrading},
    {74, "ColorGradeGlobalLum", {}, 0, 0, kGrading},
    {75, "ColorGradeBlending", {}, 50, 0, kGrading},
    {76, "SplitToningBalance", "ColorGradeBalance", 0, 0, kGrading},
    {77, "GrainSize", {}, 25, 0, kGrain},
    {78, "GrainFrequency", "GrainRoughness", 50, 0, kGrain},
    {79, "GrayMixerRed", {}, 0, 0, kGrayMix},
    {80, "GrayMixerOrange", {}, 0, 0, kGrayMix},
    {81, "GrayMixerYellow", {}, 0, 0, kGrayMix},
    {82, "GrayMixerGreen", {}, 0, 0, kGrayMix},
    {83, "GrayMixerAqua", {}, 0, 0, kGrayMix},
    {84, "GrayMixerBlue", {}, 0, 0, kGrayMix},
    {85, "GrayMixerPurple", {}, 0, 0, kGrayMix},
    {86, "GrayMixerMagenta", {}, 0, 0, kGrayMix},
    {87, "DefringePurpleAmount", {}, 0, 0, kDefringe},
    {88, "DefringePurpleHueLo", {}, 30, 0, kDefringe},
    {89, "DefringePurpleHueHi", {}, 70, 0, kDefringe},
    {90, "DefringeGreenAmount", {}, 0, 0, kDefringe},
    {91, "DefringeGreenHueLo", {}, 40, 0, kDefringe},
    {92, "DefringeGreenHueHi", {}, 60, 0, kDefringe},
    {93, "ShadowTint", {}, 0, 0, kCalibration},
    {94, "PostCropVignetteStyle", {}, 1, 0, kVignette},
    {95, "RedHue", {}, 0, 0, kCalibration},
    {96, "RedSaturation", {}, 0, 0, kCalibration},
    {97, "GreenHue", {}, 0, 0, kCalibration},
    {98, "GreenSaturation", {}, 0, 0, kCalibration},
    {99, "BlueHue", {}, 0, 0, kCalibration},
    {100, "BlueSaturation", {}, 0, 0, kCalibration},
}};

// Edges are fractions of the frame, so the whole frame is 0, 0, 1, 1 and passes. The size tests
// are strict and also reject swapped edges: left 0.8 with right 0.2 gives -0.6, and left 0.5 with
// right 0.50005 is too narrow. No upper limit on left or top is needed, since each must lie below
// an opposite edge that is at most 1.
bool isValidCrop(double left, double top, double right, double bottom) {
  // Written so that a NaN edge fails every comparison and so the crop.
  return left >= 0 && top >= 0 && right <= 1 && bottom <= 1 && right - left > 0.0001 && bottom - top > 0.0001;
}

} // namespace pm::editor
