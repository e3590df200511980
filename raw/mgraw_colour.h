// SPDX-License-Identifier: GPL-3.0-or-later
// The Classic engine's colour maths: 3x3 matrices, colour-space records, white points from
// temperatures and camera neutrals, the DNG colour record, hue/saturation maps, tone curves and
// the codec hooks. Everything here is plain computation and safe on any thread (the hooks are
// installed at start-up).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mgraw {

// Row-major 3x3 matrix.
using Matrix3 = std::array<double, 9>;
using Vec3 = std::array<double, 3>;

struct XY {
  double x = 0;
  double y = 0;
};

inline constexpr Matrix3 kIdentity3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct ColourSpace {
  const char* name;
  XY red, green, blue, white;
};
extern const ColourSpace kSrgbSpace;
extern const ColourSpace kRec2020Space;
extern const ColourSpace kProPhotoSpace;

inline constexpr XY kD50 = {0.3457, 0.3585};
inline constexpr XY kD65 = {0.3127, 0.3290};

struct InvertedMatrix {
  Matrix3 matrix = kIdentity3;
  bool valid = false;
};

Matrix3 rgbToXyzMatrix(const ColourSpace& space);
Matrix3 xyzToRgbMatrix(const ColourSpace& space); // identity when singular
InvertedMatrix invertMatrix(const Matrix3& m);    // invalid when |det| < 1e-300
Matrix3 multiplyMatrices(const Matrix3& a, const Matrix3& b);
Vec3 multiply(const Matrix3& m, const Vec3& v);
Matrix3 bradfordMatrix(XY sourceWhite, XY targetWhite);
Matrix3 rgbToRgbMatrix(const ColourSpace& source, const ColourSpace& target);

// The DNG colour record of an image or a profile; absent tags are empty optionals.
struct CameraProfile;
struct DngColorRecord {
  uint16_t illuminant1 = 0; // EXIF LightSource codes
  uint16_t illuminant2 = 0;
  std::optional<Matrix3> colorMatrix1, colorMatrix2;     // XYZ to camera
  std::optional<Matrix3> forwardMatrix1, forwardMatrix2; // camera to XYZ (D50)
  std::optional<Matrix3> cameraCalibration1, cameraCalibration2;
  std::optional<Vec3> analogBalance;
  std::optional<Vec3> asShotNeutral;
  std::optional<XY> asShotWhiteXY;
  double baselineExposure = 0;                  // BaselineExposure + BaselineExposureOffset, stops
  std::shared_ptr<const CameraProfile> profile; // an attached camera profile, if any
};

bool hasColorMatrix(const DngColorRecord& record);

// The correlated colour temperature (kelvin) and tint of a white.
struct TemperatureTint {
  double kelvin = 0;
  double tint = 0;
};
XY xyFromTemperature(double kelvin, double tint);
TemperatureTint temperatureFromXY(XY white);
// A LightSource code's temperature, or 0 when unknown.
double illuminantTemperature(uint16_t code);

// Weight of calibration illuminant 1 (0..1) for a white.
double illuminantWeight(const DngColorRecord& record, XY white);
// The XYZ-to-camera matrix for a weight of illuminant 1 (calibration and analog balance applied);
// none without a colour matrix.
std::optional<Matrix3> colorMatrixFor(const DngColorRecord& record, double weight);
// The white whose camera response is the neutral, found by iteration from D50.
XY xyFromNeutral(const DngColorRecord& record, const Vec3& neutral);

// A hue/saturation/value table of three floats per entry: hue shift (degrees), saturation scale,
// value scale.
struct HueSatMap {
  struct Dimensions {
    uint32_t hue = 0, saturation = 0, value = 0;
  };
  Dimensions dims;
  std::vector<float> entries; // 3 per entry
  bool srgbEncoded = false;

  static std::optional<HueSatMap> make(Dimensions dims, const std::vector<double>& values, uint32_t encoding);
};
inline constexpr uint32_t kHueSatMaxDivisions = 4096;  // per axis
inline constexpr uint64_t kHueSatMaxEntries = 1048576; // hue x saturation x value

std::optional<HueSatMap> interpolateHueSatMaps(const std::optional<HueSatMap>& map1,
                                               const std::optional<HueSatMap>& map2, double weight1);

struct ToneCurve {
  std::vector<float> xs, ys;
  static std::optional<ToneCurve> make(const std::vector<double>& points);
  float evaluate(float x) const;
};
inline constexpr size_t kToneCurveMinValues = 4;
inline constexpr size_t kToneCurveMaxValues = 131072;

// The installable decoders the engine calls for compressed data.
struct CodecHooks {
  // Inflates a zlib stream into out (capacity outCapacity); produced receives the bytes written.
  // True when the stream ended or the output filled.
  using Inflater = bool (*)(const uint8_t* in, size_t inSize, uint8_t* out, size_t outCapacity,
                            size_t* produced);
  // Decodes an embedded encoded image (JPEG and the like) into 16-bit samples.
  using EncodedImageDecoder = bool (*)(const uint8_t* in, size_t inSize, std::vector<uint16_t>* samples,
                                       uint32_t* width, uint32_t* height, uint32_t* channels);

  // "no codec" without an inflater; "inflate failed" when it fails. out is shrunk to the bytes made.
  static bool inflate(const uint8_t* data, size_t count, size_t expected, std::vector<uint8_t>& out,
                      std::string& error);
  static EncodedImageDecoder encodedImageDecoder();
};
void setCompressionHooks(CodecHooks::Inflater inflater, CodecHooks::EncodedImageDecoder decoder);
// zlib's inflate as an inflater, for the program to install.
bool zlibInflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t outCapacity, size_t* produced);

} // namespace mgraw
