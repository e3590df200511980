// SPDX-License-Identifier: GPL-3.0-or-later
// mkrawfixture: writes small synthetic DNG files through libtiff for the bridge library's tests.
//
// The raw image lives in IFD0 (NewSubFileType 0); JPEG previews go into SubIFDs as single
// JPEG-compressed strips. Sample values are given in raw units (black level included).
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns command-line options into one uncompressed 16-bit DNG. parse fills and checks an Options,
// makeSamples computes the raw values from it, and main writes the tags and the samples as the
// first directory, then each preview as a further one. The order matters: the extra tags are
// registered before the file is opened, the SubIFD slots are reserved before the first directory
// is written, and an orientation above 8 is patched in only after the file is closed.
constexpr uint32_t kMaxSide = 20000; // fixtures stay far below this; guards typos in arguments

const char* kUsage =
    "usage: mkrawfixture --out FILE [options]\n"
    "  --size WxH              sensor size in photosites (default 64x48)\n"
    "  --cfa LETTERS           pattern row by row, e.g. RGGB (default), or 36 letters for 6x6\n"
    "  --linear                three samples per pixel (LinearRaw) instead of a mosaic\n"
    "  --black V | A,B,C,D     black level, or one per 2x2 pattern position\n"
    "  --white V               white level (default 16383)\n"
    "  --fill V | R,G,B        sample value everywhere, or per colour (default 1000)\n"
    "  --fill4 A,B,C,D         mosaic value per 2x2 pattern position (overrides --fill)\n"
    "  --picture FILE.ppm      photosites from a binary PPM of the sensor's size (sRGB; overrides\n"
    "                          --fill): each takes its colour's linear value, scaled to the white\n"
    "                          level and by AsShotNeutral's share of that colour\n"
    "  --record                the picture is a scene that the camera records through ColorMatrix1\n"
    "                          (sRGB, D65): each photosite takes its colour's response to the\n"
    "                          pixel's XYZ; a white pixel's brightest response reaches the white\n"
    "                          level, and AsShotNeutral defaults to the response to D65\n"
    "  --peak F                with --picture, scale so the brightest photosite reaches F of the\n"
    "                          range from black to white\n"
    "  --patch X,Y,W,H,V       set a rectangle of photosites (repeatable)\n"
    "  --pixel X,Y,V           set one photosite (repeatable)\n"
    "  --noise SIGMA           add seeded Gaussian noise to every photosite\n"
    "  --neutral R,G,B         AsShotNeutral\n"
    "  --matrix 9 values       ColorMatrix1 (XYZ to camera), --illuminant CODE (default 21)\n"
    "  --matrix2 9 values      ColorMatrix2, --illuminant2 CODE (default 17)\n"
    "  --orientation N         Orientation tag\n"
    "  --active X,Y,W,H        ActiveArea\n"
    "  --crop X,Y,W,H          DefaultCropOrigin/Size, relative to the active area\n"
    "  --make TEXT --model TEXT\n"
    "  --iso N --exposure S --fnumber F --focal MM   shot facts in IFD0\n"
    "  --preview FILE.jpg      add a JPEG preview in a SubIFD (repeatable)\n";

// Defaults double as "not given": an empty vector or string, or a zero in orientation, peak, noise
// and the shot facts, leaves the matching tag or step out.
struct Options {
  std::string out;
  uint32_t width = 64, height = 48;
  std::string cfa = "RGGB";
  bool linear = false;
  std::vector<float> black{0};
  uint32_t white = 16383;
  std::vector<double> fill{1000};
  std::vector<double> fill4;
  std::string picture;
  bool record = false;
  double peak = 0;
  std::vector<std::vector<double>> patches; // x, y, w, h, v
  std::vector<std::vector<double>> pixels;  // x, y, v
  double noise = 0;
  std::vector<float> neutral;
  std::vector<float> matrix1, matrix2;
  int illuminant1 = 21, illuminant2 = 17;
  int orientation = 0;
  std::vector<uint32_t> active, crop;
  std::string make = "Plovermark", model = "Synthetic";
  double iso = 0, exposure = 0, fnumber = 0, focal = 0;
  std::vector<std::string> previews;
};

// Splits at commas. An empty text gives an empty list, a trailing comma adds no item, and an item
// that is not a number becomes 0, so callers check the count rather than the content.
std::vector<double> numbers(const std::string& text) {
  std::vector<double> v;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) v.push_back(std::strtod(item.c_str(), nullptr));
  return v;
}

template <typename T> std::vector<T> as(const std::vector<double>& v) {
  return std::vector<T>(v.begin(), v.end());
}

// The codes serve twice: they are written as the CFA pattern bytes, and 0 to 2 index the R,G,B
// triples of fill, gain and picture. Codes from 3 up have no entry in those triples, which is why
// makeSamples tests for c < 3.
int colourIndex(char letter) {
  switch (letter) {
  case 'R':
    return 0;
  case 'G':
    return 1;
  case 'B':
    return 2;
  case 'C':
    return 3;
  case 'M':
    return 4;
  case 'Y':
    return 5;
  default:
    return 6;
  }
}

// Linear sRGB (D65) to XYZ.
constexpr double kSrgbToXyz[9] = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                                  0.0721750, 0.0193339, 0.1191920, 0.9503041};

// The camera's response to a linear sRGB colour through its ColorMatrix (XYZ to camera); a sensor
// records no negative light.
void recordedResponse(const std::vector<float>& matrix, const float rgb[3], double out[3]) {
  double xyz[3];
  for (int r = 0; r < 3; ++r)
    xyz[r] = kSrgbToXyz[r * 3] * rgb[0] + kSrgbToXyz[r * 3 + 1] * rgb[1] + kSrgbToXyz[r * 3 + 2] * rgb[2];
  // The matrix is stored row by row, one row per camera colour. A saturated colour can give a
  // negative sum, which is cut to 0.
  for (int r = 0; r < 3; ++r)
    out[r] = std::max(0.0, matrix[size_t(r) * 3] * xyz[0] + matrix[size_t(r) * 3 + 1] * xyz[1] +
                               matrix[size_t(r) * 3 + 2] * xyz[2]);
}

// As Shot white of a recorded scene: the camera's response to D65, its largest value 1.
std::vector<float> recordedNeutral(const std::vector<float>& matrix) {
  const float white[3] = {1, 1, 1};
  double n[3];
  recordedResponse(matrix, white, n);
  // The floor keeps the division defined when the response is 0 in all three colours. A response
  // of 0.4, 0.8, 0.6 gives a neutral of 0.5, 1, 0.75.
  const double top = std::max({n[0], n[1], n[2], 1e-9});
  return {float(n[0] / top), float(n[1] / top), float(n[2] / top)};
}

// Returns false for an unknown option or a set of values that does not fit together, and main then
// prints the usage. The checks that involve several options wait until the loop has ended, so
// options may come in any order.
bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Captures i by reference, so taking a value also moves the loop past it. A missing value ends
    // the program here with code 2 instead of returning to parse.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "mkrawfixture: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--out")
      o.out = next();
    else if (a == "--size") {
      const std::string s = next();
      if (std::sscanf(s.c_str(), "%ux%u", &o.width, &o.height) != 2) return false;
    } else if (a == "--cfa")
      o.cfa = next();
    else if (a == "--linear")
      o.linear = true;
    else if (a == "--black")
      o.black = as<float>(numbers(next()));
    else if (a == "--white")
      o.white = uint32_t(std::strtoul(next().c_str(), nullptr, 10));
    else if (a == "--fill")
      o.fill = numbers(next());
    else if (a == "--fill4")
      o.fill4 = numbers(next());
    else if (a == "--picture")
      o.picture = next();
    else if (a == "--record")
      o.record = true;
    else if (a == "--peak") {
      // A number in (0, 1]; anything else is refused below.
      const std::string text = next();
      char* end = nullptr;
      o.peak = std::strtod(text.c_str(), &end);
      // An explicit 0 is turned into -1 as well, because 0 in peak means that the option was not
      // given; the range check after the loop then refuses -1.
      if (text.empty() || *end != '\0' || o.peak == 0) o.peak = -1;
    } else if (a == "--patch")
      o.patches.push_back(numbers(next()));
    else if (a == "--pixel")
      o.pixels.push_back(numbers(next()));
    else if (a == "--noise")
      o.noise = std::strtod(next().c_str(), nullptr);
    else if (a == "--neutral")
      o.neutral = as<float>(numbers(next()));
    else if (a == "--matrix")
      o.matrix1 = as<float>(numbers(next()));
    else if (a == "--matrix2")
      o.matrix2 = as<float>(numbers(next()));
    else if (a == "--illuminant")
      o.illuminant1 = std::atoi(next().c_str());
    else if (a == "--illuminant2")
      o.illuminant2 = std::atoi(next().c_str());
    else if (a == "--orientation")
      o.orientation = std::atoi(next().c_str());
    else if (a == "--active")
      o.active = as<uint32_t>(numbers(next()));
    else if (a == "--crop")
      o.crop = as<uint32_t>(numbers(next()));
    else if (a == "--make")
      o.make = next();
    else if (a == "--model")
      o.model = next();
    else if (a == "--iso")
      o.iso = std::strtod(next().c_str(), nullptr);
    else if (a == "--exposure")
      o.exposure = std::strtod(next().c_str(), nullptr);
    else if (a == "--fnumber")
      o.fnumber = std::strtod(next().c_str(), nullptr);
    else if (a == "--focal")
      o.focal = std::strtod(next().c_str(), nullptr);
    else if (a == "--preview")
      o.previews.push_back(next());
    else {
      std::fprintf(stderr, "mkrawfixture: unknown option %s\n", a.c_str());
      return false;
    }
  }
  if (o.out.empty() || o.width == 0 || o.height == 0 || o.width > kMaxSide || o.height > kMaxSide)
    return false;
  // The pattern length is checked only for a mosaic, since a linear file never looks a colour up
  // in it.
  if (!o.linear && o.cfa.size() != 4 && o.cfa.size() != 36) return false;
  if (!o.matrix1.empty() && o.matrix1.size() != 9) return false;
  if (!o.matrix2.empty() && o.matrix2.size() != 9) return false;
  if (o.record && (o.picture.empty() || o.matrix1.empty())) return false;
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(o.peak >= 0 && o.peak <= 1) || (o.peak > 0 && o.picture.empty())) return false;
  // Has to follow the size check of matrix1, because recordedNeutral reads nine values without
  // looking at the length. A neutral given on the command line is kept.
  if (o.record && o.neutral.empty()) o.neutral = recordedNeutral(o.matrix1);
  if ((!o.active.empty() && o.active.size() != 4) || (!o.crop.empty() && o.crop.size() != 4)) return false;
  return true;
}

// Shot facts that the RAW decoder also reads from IFD0 are not known to libtiff there.
const TIFFFieldInfo kShotFields[] = {
    {33434, 1, 1, TIFF_RATIONAL, FIELD_CUSTOM, 1, 0, const_cast<char*>("ExposureTime")},
    {33437, 1, 1, TIFF_RATIONAL, FIELD_CUSTOM, 1, 0, const_cast<char*>("FNumber")},
    {34855, 1, 1, TIFF_SHORT, FIELD_CUSTOM, 1, 0, const_cast<char*>("ISOSpeedRatings")},
    {37386, 1, 1, TIFF_RATIONAL, FIELD_CUSTOM, 1, 0, const_cast<char*>("FocalLength")},
};

TIFFExtendProc parentExtender = nullptr;
// libtiff calls this for a TIFF handle as it sets up its tags. The extender that was installed
// before is called in turn, so its tags stay registered.
void extendTags(TIFF* tif) {
  TIFFMergeFieldInfo(tif, kShotFields, sizeof kShotFields / sizeof kShotFields[0]);
  if (parentExtender) parentExtender(tif);
}

// A binary PPM ("P6", maxval up to 65535) as linear light from 0 to 1, three values a pixel; empty
// when it cannot be read or its size is not the sensor's.
std::vector<float> readPicture(const std::string& path, uint32_t width, uint32_t height) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  uint32_t w = 0, h = 0, maxval = 0;
  // The size must match exactly because makeSamples uses the photosite's own coordinates to index
  // the picture; there is no scaling.
  if (!(in >> magic >> w >> h >> maxval) || magic != "P6" || w != width || h != height || maxval == 0 ||
      maxval > 65535) {
    std::fprintf(stderr, "mkrawfixture: %s is not a binary PPM of %ux%u\n", path.c_str(), width, height);
    return {};
  }
  in.get(); // the single white space after the header
  const size_t count = size_t(w) * h * 3, bytes = maxval > 255 ? 2 : 1;
  std::vector<unsigned char> raw(count * bytes);
  if (!in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()))) return {};
  // One entry per possible code, so the power function runs at most 65536 times however large the
  // picture is.
  std::vector<float> table(size_t(maxval) + 1);
  for (uint32_t i = 0; i <= maxval; ++i) {
    const double e = double(i) / maxval;
    // The sRGB curve undone: with maxval 255, code 10 is 0.0392 and lies on the straight part,
    // giving 0.00304, while code 128 is 0.502 and gives about 0.216.
    table[i] = float(e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4));
  }
  std::vector<float> out(count);
  // Two-byte samples are stored high byte first: 0x01 0x02 is code 258.
  for (size_t i = 0; i < count; ++i)
    out[i] = table[bytes == 2 ? size_t(raw[2 * i]) << 8 | raw[2 * i + 1] : raw[i]];
  return out;
}

// Builds the values in double and rounds once at the end. Later steps overwrite or add to earlier
// ones: fill or picture, then patches, then noise, then single pixels. Patches therefore carry
// noise, while a --pixel value stays exact. An empty result means that the picture could not be
// read.
std::vector<uint16_t> makeSamples(const Options& o, const std::vector<int>& colours, uint32_t pw,
                                  uint32_t ph) {
  const uint32_t spp = o.linear ? 3 : 1;
  std::vector<double> v(size_t(o.width) * o.height * spp);
  std::vector<float> picture;
  if (!o.picture.empty() && (picture = readPicture(o.picture, o.width, o.height)).empty()) return {};
  // A white pixel of the picture reaches the white level in the colour the neutral holds highest.
  double gain[3] = {1, 1, 1};
  // Dividing by the largest value makes only the ratios count: a neutral of 1, 2, 1.5 gives gains
  // of 0.5, 1, 0.75.
  if (o.neutral.size() == 3) {
    const double top = std::max({o.neutral[0], o.neutral[1], o.neutral[2], 1e-6f});
    for (int c = 0; c < 3; ++c) gain[c] = o.neutral[c] / top;
  }
  // Picture values run from 0 to 1 over this range. With the default levels, 0.5 at gain 1 becomes
  // 8191.5 and is stored as 8192.
  const double black = o.black.empty() ? 0.0 : o.black[0], range = double(o.white) - black;
  if (o.record && !picture.empty()) {
    // The scene through the camera's matrix, in units of the range: a white pixel's brightest
    // response is 1, or the brightest photosite reaches --peak.
    const float white[3] = {1, 1, 1};
    double w[3];
    recordedResponse(o.matrix1, white, w);
    double scale = 1 / std::max({w[0], w[1], w[2], 1e-9});
    for (size_t i = 0; i < picture.size(); i += 3) {
      double r[3];
      recordedResponse(o.matrix1, &picture[i], r);
      // The response replaces the sRGB triple in place, which works because r is complete before
      // the first of the three values is overwritten.
      for (int c = 0; c < 3; ++c) picture[i + size_t(c)] = float(r[c]);
    }
    // A peak replaces the white-pixel scale instead of multiplying it. If the largest response is
    // 0.8, a peak of 0.5 gives a scale of 0.625.
    if (o.peak > 0)
      scale = o.peak / std::max(double(*std::max_element(picture.begin(), picture.end())), 1e-9);
    for (float& v : picture) v = float(v * scale);
    // The responses already hold the camera's colour balance, so leaving the neutral's gains in
    // place would apply it twice.
    gain[0] = gain[1] = gain[2] = 1;
  } else if (o.peak > 0 && !picture.empty()) {
    double top = 0;
    for (size_t i = 0; i < picture.size(); ++i) top = std::max(top, gain[i % 3] * picture[i]);
    // All three gains get the same factor, which keeps their ratios and so the neutral. A black
    // picture has top 0, and the floor avoids dividing by it.
    for (double& g : gain) g *= o.peak / std::max(top, 1e-9);
  }
  for (uint32_t y = 0; y < o.height; ++y)
    for (uint32_t x = 0; x < o.width; ++x)
      for (uint32_t s = 0; s < spp; ++s) {
        // The pattern repeats from the top left corner. For RGGB, x 3 and y 1 give index 1 * 2 + 1
        // = 3, the B.
        const int c = o.linear ? int(s) : colours[(y % ph) * pw + (x % pw)];
        // A fill with fewer than three values uses its first one for all colours, and so does a
        // colour code from 3 up.
        double value = o.fill.size() >= 3 && c < 3 ? o.fill[c] : o.fill[0];
        if (o.fill4.size() == 4 && !o.linear) value = o.fill4[(y % 2) * 2 + (x % 2)];
        // The picture overrides both kinds of fill, except at photosites whose colour code is 3 or
        // more; those keep the fill.
        if (!picture.empty() && c < 3)
          value = black + range * gain[c] * picture[(size_t(y) * o.width + x) * 3 + size_t(c)];
        v[(size_t(y) * o.width + x) * spp + s] = value;
      }
  for (const auto& p : o.patches) {
    // A patch without exactly five numbers is dropped without a message.
    if (p.size() != 5) continue;
    // The far edges are clipped to the sensor: with a width of 64, X 60 and W 10 set columns 60 to
    // 63.
    for (uint32_t y = uint32_t(p[1]); y < std::min<double>(o.height, p[1] + p[3]); ++y)
      for (uint32_t x = uint32_t(p[0]); x < std::min<double>(o.width, p[0] + p[2]); ++x)
        for (uint32_t s = 0; s < spp; ++s) v[(size_t(y) * o.width + x) * spp + s] = p[4];
  }
  if (o.noise > 0) {
    // The fixed seed gives the same noise on each run of the same build, so a fixture can be made
    // again.
    std::mt19937 rng(12345);
    std::normal_distribution<double> n(0.0, o.noise);
    for (double& d : v) d += n(rng);
  }
  for (const auto& p : o.pixels) {
    if (p.size() != 3 || p[0] >= o.width || p[1] >= o.height) continue;
    for (uint32_t s = 0; s < spp; ++s) v[(size_t(p[1]) * o.width + size_t(p[0])) * spp + s] = p[2];
  }
  std::vector<uint16_t> out(v.size());
  // Clamped before the narrowing cast, because noise can push a value below 0 or above 65535 and
  // the cast would wrap it: -3.2 is stored as 0.
  for (size_t i = 0; i < v.size(); ++i) out[i] = uint16_t(std::lround(std::clamp(v[i], 0.0, 65535.0)));
  return out;
}

// Must run after the first directory has been written, since it sets its tags on the handle's
// current directory and then writes that one out. Returns false for an unreadable file or one
// shorter than 4 bytes.
bool writePreview(TIFF* tif, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (jpeg.size() < 4) return false;
  // The JPEG's own frame header gives its size; a small fixed guess would also do for tests.
  uint32_t w = 16, h = 16;
  // Starts behind the two-byte start marker and steps from segment to segment. The length counts
  // its own two bytes but not the marker, hence the step of 2 + len.
  for (size_t i = 2; i + 9 < jpeg.size();) {
    if (uint8_t(jpeg[i]) != 0xFF) break;
    const uint8_t m = uint8_t(jpeg[i + 1]);
    const size_t len = size_t(uint8_t(jpeg[i + 2])) << 8 | uint8_t(jpeg[i + 3]);
    // These are the baseline, extended and progressive frame headers. Height and width follow the
    // marker, the length and one precision byte, high byte first: 0x01 0xE0 is 480. If none is
    // found, the 16x16 defaults stay.
    if (m >= 0xC0 && m <= 0xC2) {
      h = uint32_t(uint8_t(jpeg[i + 5])) << 8 | uint8_t(jpeg[i + 6]);
      w = uint32_t(uint8_t(jpeg[i + 7])) << 8 | uint8_t(jpeg[i + 8]);
      break;
    }
    i += 2 + len;
  }
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
  // The bytes are a finished JPEG stream, so they go in raw; the encoding call would compress them
  // a second time.
  if (TIFFWriteRawStrip(tif, 0, jpeg.data(), tmsize_t(jpeg.size())) < 0) return false;
  return TIFFWriteDirectory(tif) != 0;
}

// Rewrites the value of IFD0's Orientation entry in a little-endian TIFF written by libtiff.
bool patchOrientation(const std::string& path, uint16_t code) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char head[8];
  // Byte order mark "II" means little-endian, the only order that the shifts below decode.
  if (!f.read(reinterpret_cast<char*>(head), 8) || head[0] != 'I') return false;
  const uint32_t ifd = head[4] | head[5] << 8 | head[6] << 16 | uint32_t(head[7]) << 24;
  unsigned char count[2];
  f.seekg(ifd);
  if (!f.read(reinterpret_cast<char*>(count), 2)) return false;
  for (uint32_t i = 0; i < uint32_t(count[0] | count[1] << 8); ++i) {
    unsigned char e[12];
    // Entries of 12 bytes follow the two-byte count. With the directory at 8, entry 3 starts at 8
    // + 2 + 36 = 46 and its value field, after tag, type and count, at 54.
    f.seekg(ifd + 2 + 12 * i);
    if (!f.read(reinterpret_cast<char*>(e), 12)) return false;
    if ((e[0] | e[1] << 8) != 274) continue;
    // A single 16-bit value sits in the first two bytes of the four-byte value field, so the other
    // two are left alone.
    const unsigned char value[2] = {uint8_t(code & 0xFF), uint8_t(code >> 8)};
    f.seekp(ifd + 2 + 12 * i + 8);
    f.write(reinterpret_cast<const char*>(value), 2);
    return bool(f);
  }
  return false;
}

} // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Has to come before TIFFOpen, as the extender only takes part in handles set up after it is
  // installed.
  parentExtender = TIFFSetTagExtender(extendTags);

  const uint32_t pw = o.cfa.size() == 36 ? 6 : 2;
  const uint32_t ph = pw;
  std::vector<int> colours;
  std::vector<uint8_t> cfa_bytes;
  for (char c : o.cfa) {
    colours.push_back(colourIndex(c));
    cfa_bytes.push_back(uint8_t(colourIndex(c)));
  }
  const std::vector<uint16_t> samples = makeSamples(o, colours, pw, ph);
  // parse refuses a zero width or height, so no samples can only mean that the picture failed.
  if (samples.empty()) return 1;

  TIFF* tif = TIFFOpen(o.out.c_str(), "w");
  if (tif == nullptr) return 1;
  const uint32_t spp = o.linear ? 3 : 1;
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, o.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, o.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, o.linear ? 34892 /* LinearRaw */ : 32803 /* CFA */);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, o.height);
  TIFFSetField(tif, TIFFTAG_MAKE, o.make.c_str());
  TIFFSetField(tif, TIFFTAG_MODEL, o.model.c_str());
  const std::string unique = o.make + " " + o.model;
  TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, unique.c_str());
  // libtiff refuses codes above 8; those are patched into the written file afterwards.
  if (o.orientation > 0)
    TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(o.orientation > 8 ? 1 : o.orientation));
  static const uint8_t version[4] = {1, 4, 0, 0};
  TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
  if (!o.linear) {
    // Rows come first, then columns.
    const uint16_t dim[2] = {uint16_t(ph), uint16_t(pw)};
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dim);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, uint16_t(cfa_bytes.size()), cfa_bytes.data());
    static const uint8_t planes[3] = {0, 1, 2};
    TIFFSetField(tif, TIFFTAG_CFAPLANECOLOR, uint16_t(3), planes);
    TIFFSetField(tif, TIFFTAG_CFALAYOUT, uint16_t(1));
  }
  // Four levels are written as a 2x2 repeat for a mosaic; otherwise the first level is repeated
  // for each sample of a pixel.
  if (o.black.size() == 4 && !o.linear) {
    const uint16_t dim[2] = {2, 2};
    TIFFSetField(tif, TIFFTAG_BLACKLEVELREPEATDIM, dim);
    TIFFSetField(tif, TIFFTAG_BLACKLEVEL, uint16_t(4), o.black.data());
  } else {
    std::vector<float> b(spp, o.black.empty() ? 0.0f : o.black[0]);
    TIFFSetField(tif, TIFFTAG_BLACKLEVEL, uint16_t(b.size()), b.data());
  }
  std::vector<uint32_t> white(spp, o.white);
  TIFFSetField(tif, TIFFTAG_WHITELEVEL, uint16_t(white.size()), white.data());
  if (!o.matrix1.empty()) {
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, uint16_t(9), o.matrix1.data());
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, uint16_t(o.illuminant1));
  }
  if (!o.matrix2.empty()) {
    TIFFSetField(tif, TIFFTAG_COLORMATRIX2, uint16_t(9), o.matrix2.data());
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT2, uint16_t(o.illuminant2));
  }
  if (o.neutral.size() == 3) TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, uint16_t(3), o.neutral.data());
  // X 4, Y 2, W 56, H 40 become 2, 4, 42, 60.
  if (o.active.size() == 4) {
    // ActiveArea is stored as top, left, bottom, right.
    const uint32_t a[4] = {o.active[1], o.active[0], o.active[1] + o.active[3], o.active[0] + o.active[2]};
    TIFFSetField(tif, TIFFTAG_ACTIVEAREA, a);
  }
  if (o.crop.size() == 4) {
    const float origin[2] = {float(o.crop[0]), float(o.crop[1])};
    const float size[2] = {float(o.crop[2]), float(o.crop[3])};
    TIFFSetField(tif, TIFFTAG_DEFAULTCROPORIGIN, origin);
    TIFFSetField(tif, TIFFTAG_DEFAULTCROPSIZE, size);
  }
  if (o.iso > 0) TIFFSetField(tif, 34855, uint16_t(std::lround(o.iso)));
  if (o.exposure > 0) TIFFSetField(tif, 33434, o.exposure);
  if (o.fnumber > 0) TIFFSetField(tif, 33437, o.fnumber);
  if (o.focal > 0) TIFFSetField(tif, 37386, o.focal);
  // The zeros are placeholders. The tag's count tells libtiff to treat that many of the next
  // directories as SubIFDs and to fill in their offsets as they are written.
  std::vector<uint64_t> sub_offsets(o.previews.size(), 0);
  if (!o.previews.empty())
    TIFFSetField(tif, TIFFTAG_SUBIFD, uint16_t(sub_offsets.size()), sub_offsets.data());

  const size_t row_bytes = size_t(o.width) * spp * 2;
  // With rows per strip equal to the height, strip 0 is the whole image, and without compression
  // the samples can go out as they lie in memory.
  if (TIFFWriteRawStrip(tif, 0, const_cast<uint16_t*>(samples.data()), tmsize_t(row_bytes * o.height)) < 0 ||
      !TIFFWriteDirectory(tif)) {
    TIFFClose(tif);
    return 1;
  }
  for (const std::string& p : o.previews) {
    if (!writePreview(tif, p)) {
      std::fprintf(stderr, "mkrawfixture: cannot embed %s\n", p.c_str());
      TIFFClose(tif);
      return 1;
    }
  }
  // Closing flushes the file, which patchOrientation then reopens by its path and edits in place.
  TIFFClose(tif);
  if (o.orientation > 8 && !patchOrientation(o.out, uint16_t(o.orientation))) return 1;
  return 0;
}
