// SPDX-License-Identifier: GPL-3.0-or-later
// The develop settings a sidecar holds (the "crs" namespace, with the program's JW fields), the
// tables of their property names, and the value readers shared by every sidecar reader.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pm::xmp {

struct CurvePoint {
  double x = 0;
  double y = 0;
  bool operator==(const CurvePoint&) const = default;
};

// What a sidecar says about developing its photo. Optional fields are empty when the sidecar
// did not set them (or set them to a value that did not read); a few start engaged at their
// neutral value. Field names follow the property names with a lower-case first letter ("jw" for
// the program's JW prefix). Read-only once parsed.
struct CameraRawSettings {
  using Text = std::optional<std::string>;
  using Real = std::optional<double>;
  using Whole = std::optional<int32_t>;
  using Flag = std::optional<bool>;
  using Curve = std::optional<std::vector<CurvePoint>>;

  Text version;
  Text processVersion;
  bool hasSettings = false;
  bool hasCrop = false;
  Real exposure;
  Real exposure2012 = 0.0;
  Real contrast = 0.0;
  Real contrast2012 = 0.0;
  Real highlights = 0.0;
  Real highlights2012 = 0.0;
  Real shadows = 0.0;
  Real shadows2012 = 0.0;
  Real whites = 0.0;
  Real whites2012 = 0.0;
  Real blacks = 0.0;
  Real blacks2012 = 0.0;
  Real brightness = 50.0;
  Real clarity = 0.0;
  Real clarity2012 = 0.0;
  Real dehaze = 0.0;
  Real texture = 0.0;
  Whole temperature;
  // Read as written: an offset, or the tint beside a kelvin Temperature (other programs run it
  // +-150, and the program writes it with a decimal), so it is bounded where it is used.
  Real tint;
  Whole saturation;
  Whole vibrance;
  Whole jwSaturationSmart;
  Whole jwSaturationLab;
  Whole jwDensity;
  Whole jwDensitySmart;
  Whole jwContrast2;
  Whole jwContrast3;
  Whole jwContrast4;
  Text whiteBalance;
  Real cropTop;
  Real cropLeft;
  Real cropBottom;
  Real cropRight;
  Real cropAngle;
  Real cropWidth;
  Real cropHeight;
  Whole cropUnits;
  Text toneCurveName;
  Curve toneCurve;
  Curve toneCurveRed;
  Curve toneCurveGreen;
  Curve toneCurveBlue;
  Curve toneCurvePV2012;
  Curve toneCurvePV2012Red;
  Curve toneCurvePV2012Green;
  Curve toneCurvePV2012Blue;
  Whole hueAdjustmentRed;
  Whole hueAdjustmentOrange;
  Whole hueAdjustmentYellow;
  Whole hueAdjustmentGreen;
  Whole hueAdjustmentAqua;
  Whole hueAdjustmentBlue;
  Whole hueAdjustmentPurple;
  Whole hueAdjustmentMagenta;
  Whole saturationAdjustmentRed;
  Whole saturationAdjustmentOrange;
  Whole saturationAdjustmentYellow;
  Whole saturationAdjustmentGreen;
  Whole saturationAdjustmentAqua;
  Whole saturationAdjustmentBlue;
  Whole saturationAdjustmentPurple;
  Whole saturationAdjustmentMagenta;
  Whole luminanceAdjustmentRed;
  Whole luminanceAdjustmentOrange;
  Whole luminanceAdjustmentYellow;
  Whole luminanceAdjustmentGreen;
  Whole luminanceAdjustmentAqua;
  Whole luminanceAdjustmentBlue;
  Whole luminanceAdjustmentPurple;
  Whole luminanceAdjustmentMagenta;
  Whole splitToningShadowHue;
  Whole splitToningShadowSaturation;
  Whole splitToningHighlightHue;
  Whole splitToningHighlightSaturation;
  Whole splitToningBalance;
  Whole colorGradeMidtoneHue;
  Whole colorGradeMidtoneSat;
  Whole colorGradeShadowLum;
  Whole colorGradeHighlightLum;
  Whole colorGradeBlending;
  Whole colorGradeGlobalHue;
  Whole colorGradeGlobalSat;
  Whole colorGradeGlobalLum;
  Whole sharpness;
  Real sharpenRadius;
  Whole sharpenDetail;
  Whole sharpenEdgeMasking;
  Whole luminanceSmoothing;
  Whole luminanceNoiseReductionDetail;
  Whole luminanceNoiseReductionContrast;
  Whole colorNoiseReduction;
  Whole colorNoiseReductionDetail;
  Whole colorNoiseReductionSmoothness;
  Flag lensProfileEnable;
  Text lensProfileFilename;
  Text lensProfileName;
  Text lensProfileSetup;
  Whole lensProfileDistortionScale;
  Whole lensProfileVignettingScale;
  Whole lensProfileChromaticAberrationScale;
  Whole lensManualDistortionAmount;
  Whole vignetteAmount;
  Whole vignetteMidpoint;
  Whole chromaticAberrationR;
  Whole chromaticAberrationB;
  Whole defringePurpleAmount;
  Whole defringeGreenAmount;
  Whole grainAmount;
  Whole grainSize;
  Whole grainFrequency;
  Whole postCropVignetteAmount;
  Whole postCropVignetteMidpoint;
  Whole postCropVignetteFeather;
  Whole postCropVignetteRoundness;
  Whole postCropVignetteStyle;
  Whole postCropVignetteHighlightContrast;
  Whole shadowTint;
  Whole redHue;
  Whole redSaturation;
  Whole greenHue;
  Whole greenSaturation;
  Whole blueHue;
  Whole blueSaturation;
  Text cameraProfile;
  Text lookName;
  Whole lookAmount;
  Flag convertToGrayscale;
  Text rawFileName;
  Flag jwPreserveHighlights;
  Flag jwPreserveColors;
  Flag jwPrintSimulation;
  Text jwLook;
  Text jwLUTPath;
  Text jwLUTName;
  Whole jwLUTDomain;
  Flag jwLUTEnabled;
  Flag jwColorWheelsEnabled;
  Flag jwHSLEnabled;
  Whole jwSectionsBypassed;
  Text jwOFXPlugin;
  Text jwOFXParams;
  Flag jwOFXEnabled;
  Text jwCurve;
  Text jwCurveRed;
  Text jwCurveGreen;
  Text jwCurveBlue;
  Text jwNegative;
  Real jwStraighten;
  Text jwColorWheels;
  Text jwHSLCurves;
  Flag jwCMYKSimulation;
  Flag jwDenoise;
  // The settings are already applied to the pixels (a picture another program exported).
  Flag alreadyApplied;
  // The white-balance offsets in the program's own fields, and as other programs write them for
  // an image that is not RAW.
  Whole jwTemperature;
  Whole jwTint;
  Whole incrementalTemperature;
  Whole incrementalTint;
  Whole jwDesatGray;
  Whole jwFilmSimulationAmount;
  Whole jwPrintSimulationAmount;
  Whole colorGradeMidtoneLum;
  Whole colorGradeShadowHue;
  Whole colorGradeShadowSat;
  Whole colorGradeHighlightHue;
  Whole colorGradeHighlightSat;
  Whole colorGradeBalance;
  Whole grainRoughness;
  Whole grayMixerRed;
  Whole grayMixerOrange;
  Whole grayMixerYellow;
  Whole grayMixerGreen;
  Whole grayMixerAqua;
  Whole grayMixerBlue;
  Whole grayMixerPurple;
  Whole grayMixerMagenta;
  Whole defringePurpleHueLo;
  Whole defringePurpleHueHi;
  Whole defringeGreenHueLo;
  Whole defringeGreenHueHi;
  Text jwMasks;
  Flag jwMaskLimitsNode;
  Text jwSpots;
  Text jwNodeColorSpace;
  Text jwNodeGamma;
  Text jwLUTInputSpace;
  Text jwLUTInputGamma;
  Text jwSource;
  Text jwColorSpace;
  Text jwCameraProfile;
  Text jwCameraProfileLook;
  Text chain; // the companion application's layer chain (property Chain)
  Curve jwToneCurveLabL;
  Curve jwToneCurveLabA;
  Curve jwToneCurveLabB;
  Flag jwToneCurveLabLink;

  // Fields that no sidecar property sets; only code that builds a record fills them, and the
  // sidecar writer writes them when set.
  Flag autoTone;
  Flag autoExposure;
  Flag autoContrast;
  Flag autoShadows;
  Flag autoBrightness;
  Flag cropConstrainToWarp;
  Text autoToneDigest;
  Text cameraProfileDigest;
  Text lookUUID;
  Text perspectiveUpright;
  Real perspectiveRotate;
  Whole perspectiveVertical;
  Whole perspectiveHorizontal;
  Whole perspectiveScale;
  Whole perspectiveAspect;
  Whole perspectiveX;
  Whole perspectiveY;

  bool operator==(const CameraRawSettings&) const = default;
};

// A tone curve keeps at most this many points when read: editors draw a few dozen, and a
// sidecar naming more must not cost memory and time without bound.
inline constexpr size_t kMaxCurvePoints = 1024;

// Applies one develop property (local name without prefix) to settings. True when the name is
// one of the record's properties, whether or not the value could be read.
//
// Values are bounded as they are read: a number that is not finite is not read, a develop slot's
// value is kept within the slot's range (Temperature, which other programs write in kelvin, only
// when it is within +-100), and a curve keeps kMaxCurvePoints points. Each bound taken appends a
// text to bounded, when given ("Tint: not a finite number, not read").
bool applyCameraRawProperty(std::string_view localName, const std::string& value, CameraRawSettings& settings,
                            std::vector<std::string>* bounded = nullptr);
// The same, taking a text field's value over instead of copying it (value is then left empty).
bool applyCameraRawProperty(std::string_view localName, std::string&& value, CameraRawSettings& settings,
                            std::vector<std::string>* bounded = nullptr);

// The one log line ("develop" category) of a sidecar reading that bounded values, naming the
// source (a path or file name; "XMP text" when empty); nothing for no texts. A sidecar is read
// again for every render and metadata look-up of its photo, so a line is written once per process.
void logBoundedDevelop(std::string_view source, const std::vector<std::string>& bounded);

// True exactly when applyCameraRawProperty would take the name. The list-only curves and Chain
// are not among them.
bool isDevelopPropertyName(std::string_view localName);
// XMP names are case-sensitive, but the reader takes most fields under a second spelling too
// ("exposure2012" beside "Exposure2012", "jWMasks" beside "JWMasks"), the first of them met in
// the packet. These are the other local names it reads for the field that localName sets (the
// list curves, the assigned profile and the program's switches included); empty for a name it
// does not read. A writer that sets or removes the field removes them, so that what it wrote
// is what is read.
std::vector<std::string> otherDevelopSpellings(std::string_view localName);

// ---- The one table of develop fields --------------------------------------------------------
// Every field of the record that a sidecar property sets or the whole-sidecar writer writes, once:
// its property name (a develop slot's field is spelled by the slot table, xmp/develop_slots.h, and
// names its slot), the rule it is read by and the form it is written in. The reader, the writer,
// the sidecar edits' list of develop names and the tools' listing all take it from here.
enum class FieldRule : uint8_t {
  none,            // not read from a sidecar (only code that builds a record fills it)
  text,            // the value as written
  textEmptyClears, // the value; an empty one clears the field
  profileName,     // a camera profile's name, older names normalised
  real,            // parseReal, bounded by the slot
  whole,           // parseInt32, bounded by the slot; a slot's field also takes a real, rounded
  wholeOrNearest,  // parseInt32, else a real rounded halves away from zero
  textField,       // a JW text that an empty value clears, answering to "jW..." too
  flag,            // "true"/"1" or "false"/"0" in any letter case into an optional; anything else empties it
  wholeFloor,      // parseFiniteNumber, the largest whole number not above it (within int32_t)
  boolean,         // parseBool into a plain bool
  curve,           // parseCurvePoints
};
// How the whole-sidecar writer writes a field; none when it writes the field by hand or not at all.
enum class FieldWrite : uint8_t {
  none,
  byHand, // written by its own rule (a default, a switch, a pair of spellings)
  integer,
  nonZeroInteger,
  rounded,
  fixed2,
  fixed6,
  number, // the shortest text that reads back as the value
  trueFalse,
  oneZero,
  text,
  nonEmptyText,
};
using FieldMember =
    std::variant<CameraRawSettings::Text CameraRawSettings::*, CameraRawSettings::Real CameraRawSettings::*,
                 CameraRawSettings::Whole CameraRawSettings::*, CameraRawSettings::Flag CameraRawSettings::*,
                 bool CameraRawSettings::*, CameraRawSettings::Curve CameraRawSettings::*>;
struct DevelopField {
  std::string_view name; // upper-case-first property name ("Exposure2012")
  int32_t slot = -1;     // the develop slot whose field this is; -1 for none
  FieldRule rule = FieldRule::none;
  FieldWrite write = FieldWrite::none;
  FieldMember field;
};
// The rows: those read by a plain rule, the whole numbers, the JW texts, then the fields only code
// fills. The list-only curves, JWToneCurveLabLink, JWMaskLimitsNode and Chain are read elsewhere.
std::span<const DevelopField> developFields();

// The curve field a list-only curve property (written as an rdf:Seq of "x, y" items) fills, by
// its name or its lower-case-first spelling: the RGB and Lab curves, and the master curves that
// other programs write in that form too; null for any other name.
CameraRawSettings::Curve CameraRawSettings::*curveListField(std::string_view localName);
// A field's property name, as the one table spells it ("JWCurve", "ToneCurvePV2012Red",
// "JWToneCurveLabLink"); empty for a member no property sets.
std::string_view developFieldName(FieldMember member);

// ---- The develop settings of one scanned text ------------------------------------------------
// What the photo's own develop-settings properties (pm::xmp::ns::kDevelopSettings, bound by
// whatever prefix the text declares) say, read by this record's rules in one pass over the scan:
// the first of a field's properties counts, as a property lookup finds it. The record holds only
// what the text says: here no field starts engaged at its neutral value.
struct DevelopTextReading {
  CameraRawSettings settings;
  int32_t found = 0;                // develop properties found, each once, whether or not they read
  std::vector<std::string> bounded; // what the reading bounded (texts for logBoundedDevelop)
  std::string iccName;              // JWICCProfile, trimmed
  // The names of the fields the text gave a property for, read or not ("Exposure2012",
  // "ToneCurvePV2012Red", "LookName"): a record taking the reading empties those that did not read.
  std::set<std::string, std::less<>> named;
  bool operator==(const DevelopTextReading&) const = default;
};
struct XmpScan;
DevelopTextReading readDevelopSettings(const XmpScan& scan);
// Tests: called with the text of every reading readDevelopSettings makes (any thread); empty
// removes it.
void setDevelopReadingObserver(std::function<void(std::string_view text)> observer);

// A text's develop as its one reading made it, with the chain of develop layers the text keeps
// beside it (the companion namespace's Chain; none without one): what every develop of the photo
// is built from, so that no road reads the text again.
struct DevelopRecord {
  DevelopTextReading reading;
  std::optional<std::string> chain;
  bool operator==(const DevelopRecord&) const = default;
};
// The record of a scanned text: one reading of it.
DevelopRecord developRecordOf(const XmpScan& scan);
// Sets into settings every field the reading's text named, as the reading holds it (so a value
// that did not read empties the field, its neutral value too), leaving the others as they are.
void takeReading(const DevelopTextReading& reading, CameraRawSettings& settings);

// One engaged develop value, by kind. A text is a view of the settings' own (valid while they
// are), so a long one is never copied to be looked at.
using DevelopValue = std::variant<bool, int32_t, double, std::string_view, std::vector<CurvePoint>>;
// Calls visit for every engaged field that a sidecar property sets (plus hasSettings and
// hasCrop), by upper-case-first property name, in declaration order of the tables.
void forEachDevelopValue(const CameraRawSettings& settings,
                         const std::function<void(std::string_view name, const DevelopValue& value)>& visit);

// Value readers. None trims; none depends on the locale.
// "true" or "1" in any letter case is true, everything else false.
bool parseBool(std::string_view text);
// Optional sign and decimal digits within int32_t; nothing else.
std::optional<int32_t> parseInt32(std::string_view text);
// One decimal number with optional sign, fraction and exponent, or inf/infinity/nan in any case.
// Overflow gives infinity, underflow 0.
std::optional<double> parseReal(std::string_view text);
// The number rule of the develop readers: the text trimmed of C-locale white space (space, TAB,
// LF, VT, FF, CR), then parseReal, and finite. "1e999", "nan", "12px", "0x10" and "" do not read.
std::optional<double> parseFiniteNumber(std::string_view text);
// A tone curve written as list items "x, y" on the 0..255 scale (an rdf:Seq of the develop
// settings), by the rules every reader of such a curve keeps: the develop map's, the whole-packet
// parse's and the curve writer's comparison with what the sidecar holds. Each item is two numbers
// (parseFiniteNumber) around one comma; one item that does not read fails the curve; at least two
// points. The points are as written (not clamped); at most kMaxCurvePoints are read, and dropped,
// when given, receives how many more the list held (`more`: items already left unread, as
// XmpListItems counts them; 0 when the curve fails).
std::optional<std::vector<CurvePoint>> parseCurveItems(std::span<const std::string> items, size_t more = 0,
                                                       size_t* dropped = nullptr);
// The same from the raw content of the curve's element, its items under the RDF prefix given.
std::optional<std::vector<CurvePoint>> parseCurveContent(std::string_view content, size_t* dropped = nullptr,
                                                         std::string_view rdfPrefix = "rdf");
// A real field as a whole number, rounded halves away from zero; none when empty or not finite
// (values beyond a million are kept at it).
std::optional<int32_t> roundedWhole(const std::optional<double>& value);
// A number as the readers' notes of bounded values write it ("%g").
std::string noteNumber(double value);
// Comma-separated x, y pairs ("0, 0, 255, 255" or "0,0,255,255"); pairs that do not read are
// skipped (as are points that are not finite), an odd last item is ignored. Empty when no point was read. At
// most kMaxCurvePoints points are kept; dropped, when given, receives how many points were left (0 when
// none).
std::optional<std::vector<CurvePoint>> parseCurvePoints(std::string_view text, size_t* dropped = nullptr);

} // namespace pm::xmp
