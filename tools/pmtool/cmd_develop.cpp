// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool develop IN OUT.{jpg,png} [--uniform NAME=VALUE]... [--preset rest|typical|heavy]
// [--lut FILE [--lut-domain N]]: a RAW file (through the bridge decode, the record freed once
// converted) or a float TIFF developed by the CPU develop from develop settings (the preset's and
// the LUT's) through the develop's binder, then uniforms written by name, into an 8-bit JPEG
// (quality 92) or PNG.
#include "develop/bands.h"
#include "develop/cube_lut.h"
#include "develop/decoded_records.h"
#include "develop/delivery_kernels.h"
#include "develop/develop_cpu_twin.h"
#include "develop/develop_effects.h"
#include "develop/develop_kernel.h"
#include "develop/develop_preparation.h"
#include "develop/develop_step_log.h"
#include "develop/float_half.h"
#include "foundation/imageio/exif_ifd.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_encoder.h"
#include "foundation/input_file.h"
#include "raw/fennic_binding.h"
#include "tools/pmtool/command.h"
#include "tools/pmtool/develop_presets.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

namespace cmd_develop_detail {

constexpr const char* kDevelopUsage = "usage: pmtool develop IN OUT.{jpg,png} [--uniform "
                                      "NAME=VALUE[,VALUE...]]... [--preset rest|typical|heavy] "
                                      "[--lut FILE [--lut-domain 0|1|2|3]]";
// The LUT's input domains the kernel knows: sRGB-encoded, gamma 2.2, Cineon log, camera log.
constexpr int kLutDomains = 4;
constexpr double kJpegQuality = 0.92;
// A float TIFF is read whole into memory; far above any real one (6000 × 4000 RGBA floats is 384 MB).
constexpr uint64_t kMaxTiffBytes = 4ull << 30;
// TIFF tags that tell a float TIFF from a DNG.
constexpr uint16_t kTagSampleFormat = 339;
constexpr uint16_t kTagDngVersion = 0xC612;
constexpr uint32_t kSampleFormatFloat = 3;
// The first directory's entries that are looked at; real files hold a few dozen.
constexpr uint32_t kMaxSniffEntries = 4096;

// The cores this process may run on.
int usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(CPU_COUNT(&set), 1) : 1;
}

// PM_DEV_DEVELOP_TIMES=1: one line on standard error with the wall and CPU milliseconds of each
// phase and the cores the process may run on, for the benchmark.
class PhaseTimes {
public:
  PhaseTimes() : on_(std::getenv("PM_DEV_DEVELOP_TIMES") != nullptr), wall_(wallMs()), cpu_(cpuMs()) {}
  void mark(const char* phase) {
    if (!on_) return;
    const double wall = wallMs(), cpu = cpuMs();
    char item[96];
    std::snprintf(item, sizeof item, " %s=%.1f/%.1f", phase, wall - wall_, cpu - cpu_);
    line_ += item;
    wall_ = wall, cpu_ = cpu;
  }
  // The noise-reduction step's pass and profile milliseconds, from its timing line.
  void noteStep(const char* line) {
    double pass = 0, profile = 0;
    if (on_ && line &&
        std::sscanf(line, "develop step nr %lf ms (%*[^,], %*dx%*d, profile %lf ms", &pass, &profile) == 2) {
      char item[96];
      std::snprintf(item, sizeof item, " nr=%.1f/0 nrprofile=%.1f/0", pass, profile);
      steps_ += item;
    }
  }
  bool on() const { return on_; }
  void print() const {
    if (!on_) return;
    std::fprintf(stderr, "develop-times%s%s cores=%d\n", line_.c_str(), steps_.c_str(), usableCores());
  }

private:
  static double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  static double cpuMs() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (double(r.ru_utime.tv_sec) + double(r.ru_stime.tv_sec)) * 1e3 +
           (double(r.ru_utime.tv_usec) + double(r.ru_stime.tv_usec)) / 1e3;
  }
  bool on_;
  double wall_, cpu_;
  std::string line_;
  std::string steps_;
};

int fail(const std::string& message) {
  std::fprintf(stderr, "pmtool: develop: %s\n", message.c_str());
  return 1;
}

bool endsWithNoCase(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i]) return false;
  return true;
}

// "1.5" or "1,0.5,2": finite numbers only.
bool parseFloats(const std::string& text, std::vector<float>& out) {
  out.clear();
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string part =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (part.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const float v = std::strtof(part.c_str(), &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
    out.push_back(v);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// The floats a uniform is declared with; 0 when the kernel has no such uniform.
int declaredFloats(const std::string& name) {
  for (const pm::develop::DevelopUniformDecl& d : pm::develop::developUniformDecls())
    if (d.name == name) return d.floats;
  return 0;
}

// A TIFF whose first directory says float samples and no DNG version: read as a float TIFF.
// Everything else goes to the RAW decode.
bool isFloatTiff(const pm::InputFile& file) {
  uint8_t header[8];
  if (file.readAt(0, header, sizeof header) != ssize_t(sizeof header)) return false;
  const bool little = header[0] == 'I' && header[1] == 'I';
  if (!little && !(header[0] == 'M' && header[1] == 'M')) return false;
  auto u16 = [&](const uint8_t* p) {
    return little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
  };
  auto u32 = [&](const uint8_t* p) {
    return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                  : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
  };
  if (u16(header + 2) != 42) return false;
  const uint32_t ifd = u32(header + 4);
  uint8_t countBytes[2];
  if (file.readAt(ifd, countBytes, 2) != 2) return false;
  const uint32_t count = std::min<uint32_t>(u16(countBytes), kMaxSniffEntries);
  std::vector<uint8_t> entries(size_t(count) * 12);
  if (count == 0 || file.readAt(uint64_t(ifd) + 2, entries.data(), entries.size()) != ssize_t(entries.size()))
    return false;
  bool floating = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = entries.data() + size_t(i) * 12;
    const uint16_t tag = u16(e);
    if (tag == kTagDngVersion) return false;
    // SampleFormat is SHORT, one per sample: up to two sit in the entry, more at its offset.
    if (tag == kTagSampleFormat && u16(e + 2) == 3) {
      uint8_t first[2] = {e[8], e[9]};
      if (u32(e + 4) > 2 && file.readAt(u32(e + 8), first, 2) != 2) return false;
      floating = u16(first) == kSampleFormatFloat;
    }
  }
  return floating;
}

// The float TIFF as the develop's half raster (alpha 1, sign kept).
pm::develop::RasterRef readFloatTiff(pm::InputFile& file, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!file.readAll(bytes, &error)) return nullptr;
  vxlib::imageio::DecodeOptions options;
  options.pixelFormat = vxlib::imageio::PixelFormat::rgba32f;
  options.applyOrientation = true;
  vxlib::imageio::Image image;
  if (!vxlib::imageio::decodeData(bytes.data(), bytes.size(), options, image, &error)) return nullptr;
  bytes = {};
  const int32_t w = image.width, h = image.height;
  std::vector<uint16_t> half;
  try {
    half.resize(size_t(w) * size_t(h) * 4);
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the picture";
    return nullptr;
  }
  pm::develop::runBands(pm::develop::bandCount(h), [&](int32_t band) {
    const int32_t y1 = std::min(h, (band + 1) * pm::develop::kBandRows);
    for (int32_t y = band * pm::develop::kBandRows; y < y1; ++y) {
      const float* in = reinterpret_cast<const float*>(image.pixels.data() + size_t(y) * image.rowBytes);
      uint16_t* out = half.data() + size_t(y) * size_t(w) * 4;
      for (int32_t x = 0; x < w; ++x) {
        for (int c = 0; c < 3; ++c) out[x * 4 + c] = pm::develop::floatToHalfSigned(in[x * 4 + c]);
        out[x * 4 + 3] = pm::develop::floatToHalf(1.0f);
      }
    }
  });
  return pm::develop::Raster::makeHalf(w, h, std::move(half));
}

// The RAW file through the bridge decode and the DNG baseline exposure; the record is freed as
// soon as it is a raster.
pm::develop::RasterRef readRaw(const std::string& fdPath, std::string& error, PhaseTimes& times) {
  std::string status;
  if (!pm::raw::fennicBridgeStatus(&status)) {
    error = "the RAW bridge library is not available (" + status + ")";
    return nullptr;
  }
  FennicImage* record = pm::raw::fennicDecodePath(fdPath, 0);
  if (!record) {
    error = "the file is damaged or cannot be read (not a RAW file the bridge can decode, nor a float TIFF)";
    return nullptr;
  }
  times.mark("decode");
  pm::develop::JWApplyDNGBaselineExposure(record, fdPath);
  // The record's memory goes back as its rows are converted: the two are never held whole at once.
  pm::develop::RasterRef image = pm::develop::JWImageFromFennicReleasing(record);
  pm::raw::fennicFreeImage(record);
  if (!image) error = "the decoded picture could not be converted";
  return image;
}

int developCommand(const pmtool::Args& args) {
  std::vector<std::string> positional;
  std::vector<pmtool::DevelopUniformValue> given;
  std::string preset = "rest";
  std::string lutPath;
  int lutDomain = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--lut" || a == "--lut-domain") {
      if (i + 1 >= args.size()) return pmtool::usageError(std::string("develop: ") + a + " needs a value");
      const std::string& value = args[++i];
      if (a == "--lut") {
        if (value.empty()) return pmtool::usageError("develop: --lut needs a file");
        lutPath = value;
        continue;
      }
      if (value.size() != 1 || value[0] < '0' || value[0] >= char('0' + kLutDomains))
        return pmtool::usageError("develop: --lut-domain wants 0, 1, 2 or 3, got '" + value + "'");
      lutDomain = value[0] - '0';
      continue;
    }
    if (a == "--uniform" || a == "--preset") {
      if (i + 1 >= args.size()) return pmtool::usageError(std::string("develop: ") + a + " needs a value");
      const std::string& value = args[++i];
      if (a == "--preset") {
        if (!pmtool::isDevelopPreset(value))
          return pmtool::usageError("develop: unknown preset '" + value + "' (rest, typical or heavy)");
        preset = value;
        continue;
      }
      const size_t eq = value.find('=');
      const std::string name = value.substr(0, eq);
      const int floats = declaredFloats(name);
      if (eq == std::string::npos || name.empty())
        return pmtool::usageError("develop: --uniform wants NAME=VALUE, got '" + value + "'");
      if (floats == 0) return pmtool::usageError("develop: unknown uniform '" + name + "'");
      std::vector<float> numbers;
      if (!parseFloats(value.substr(eq + 1), numbers) || int(numbers.size()) != floats)
        return pmtool::usageError("develop: bad value for " + name + ": '" + value.substr(eq + 1) + "' (" +
                                  std::to_string(floats) +
                                  (floats == 1 ? " finite number" : " finite numbers") + ")");
      given.push_back({name, std::move(numbers)});
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return pmtool::usageError("develop: unknown option '" + a + "'\n" + kDevelopUsage);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return pmtool::usageError(kDevelopUsage);
  if (lutDomain >= 0 && lutPath.empty()) return pmtool::usageError("develop: --lut-domain needs --lut");
  const std::string& in = positional[0];
  const std::string& out = positional[1];
  vxlib::imageio::EncodeOptions encode;
  if (endsWithNoCase(out, ".jpg") || endsWithNoCase(out, ".jpeg")) {
    encode.format = vxlib::imageio::EncodeFormat::jpeg;
    encode.quality = kJpegQuality;
  } else if (endsWithNoCase(out, ".png")) {
    encode.format = vxlib::imageio::EncodeFormat::png;
  } else {
    return pmtool::usageError("develop: OUT must end in .jpg, .jpeg or .png");
  }

  // The LUT first: a bad one fails before the picture is decoded.
  pm::develop::RasterRef lut;
  int32_t lutSize = 0;
  if (!lutPath.empty()) {
    std::string refusal;
    // A path given here is the user's own: it is taken from the current folder.
    const std::string absolute = lutPath[0] == '/' ? lutPath : std::filesystem::absolute(lutPath).string();
    lut = pm::develop::JWLoadCubeLUT(absolute, &lutSize, &refusal);
    if (!lut) return fail(lutPath + ": the LUT cannot be used: " + refusal);
  }

  PhaseTimes times;
  // The develop steps' timing lines reach the phase line (the steps run on this thread).
  static PhaseTimes* stepTimes = nullptr;
  stepTimes = &times;
  if (times.on()) pm::develop::JWSetDevelopPerfLog([](const char* line) { stepTimes->noteStep(line); });
  std::string error;
  pm::InputFile file = pm::InputFile::open(in, &error);
  if (!file) return fail(in + ": " + error);
  // The bridge opens by name: it gets this descriptor's name, so it reads the file checked here.
  const std::string fdPath = "/proc/self/fd/" + std::to_string(file.fd());
  pm::develop::RasterRef image;
  if (isFloatTiff(file)) {
    if (file.size() > kMaxTiffBytes) return fail(in + ": the TIFF is too large");
    image = readFloatTiff(file, error);
  } else {
    image = readRaw(fdPath, error, times);
  }
  file = pm::InputFile();
  if (!image) return fail(in + ": " + error);
  const int32_t w = image->width(), h = image->height();
  times.mark("raster");

  // The settings of the preset and the LUT, bound by the develop's binders (the image-space
  // uniforms too); then the preset's uniforms and the ones given, by name.
  pm::develop::JWAdjustValues settings;
  pmtool::applyDevelopPresetSettings(preset, settings);
  if (lut) {
    settings.lutImage = lut;
    settings.lutSize = lutSize;
    settings.lutDomain = std::max(lutDomain, 0);
  }
  std::vector<pmtool::DevelopUniformValue> uniforms;
  for (auto& v : pmtool::developPresetUniforms(preset)) {
    // A LUT given replaces the preset's own, as bound from the settings.
    if (lut && (v.name == "uHasLUT" || v.name == "uLUTSize" || v.name == "uLUTDomain")) continue;
    uniforms.push_back(std::move(v));
  }
  for (auto& v : given) uniforms.push_back(std::move(v));
  for (const auto& v : uniforms)
    if (v.name == "uSharpAmount") settings.slots[12] = v.value[0] * 100.0f; // sharpening samples linearly
  pm::develop::DevelopShader bound = pm::develop::JWDevelopShaderFor(image, settings, false);
  const pm::develop::DevelopEffectRef effect = pm::develop::developEffect();
  if (!bound || !effect) return fail("the develop could not be built");
  pm::develop::DevelopEffectBuilder builder = effect->makeBuilder();
  builder.inputs() = *bound;
  for (const auto& v : uniforms) builder.setUniform(v.name, v.value);
  // Children nobody bound read the opaque placeholder; `srcRaw` may stay unbound.
  const auto childNames = pm::develop::developChildNames();
  for (size_t i = 0; i < childNames.size(); ++i) {
    const std::string_view name = childNames[i];
    if (name != "srcRaw" && !builder.inputs().child(pm::develop::DevelopChildSlot(i)).bound()) {
      pm::develop::DevelopChild placeholder;
      placeholder.image = pm::develop::developPlaceholderRaster();
      builder.setChild(name, placeholder);
    }
  }
  pmtool::bindDevelopPresetChildren(preset, builder, image);
  if (lut) builder.setChild("lutTex", bound->child(pm::develop::DevelopChildSlot::lutTex));
  // The picture before noise reduction is read only where the AI key blends it back in: without
  // the key it goes now, so it is not held beside the denoised one through the develop.
  if (!(builder.inputs().u.uKeyOn > 0.5f)) builder.setChild("srcRaw", pm::develop::DevelopChild{});
  bound.reset();
  image.reset();

  times.mark("bind");

  const size_t rowBytes = size_t(w) * 4;
  // Each value as the develop stores it (a half float) turned into its rounded byte.
  auto toBytes = [rowBytes](const uint16_t* row, uint8_t* out) {
    pm::develop::unitBytes(row, out, rowBytes);
  };
  if (encode.format == vxlib::imageio::EncodeFormat::jpeg) {
    // A JPEG is coded in strips as they are developed, a few strips at a time on all cores: neither
    // the half-float picture nor the 8-bit one is ever held whole.
    vxlib::imageio::JpegStripEncoder jpeg(w, h, encode);
    const int32_t strips = jpeg.stripCount();
    std::atomic<int32_t> nextStrip{0};
    std::atomic<bool> failed{false}, noMemory{false};
    // At least two, so that on two cores one strip is coded while the next is developed.
    const size_t workers = size_t(std::clamp(std::max((usableCores() + 1) / 2, 2), 1, std::max(strips, 1)));
    // The wide rings' reduced levels once for the whole picture: each strip's own would cover its
    // rings' reach above and below it too, about twice its rows.
    const std::shared_ptr<const pm::develop::DevelopLumaLevels> levels =
        pm::develop::developLumaLevels(builder.inputs(), w, 0, h);
    pm::develop::runParallel(workers, [&](size_t) {
      std::unique_ptr<uint8_t[]> strip;
      for (int32_t k = nextStrip++; k < strips && !failed; k = nextStrip++) {
        const int32_t first = jpeg.firstRow(k), rows = jpeg.rowsOf(k);
        if (!strip) strip.reset(new (std::nothrow) uint8_t[rowBytes * size_t(jpeg.rowsOf(0))]);
        if (!strip) {
          noMemory = true;
          failed = true;
          return;
        }
        pm::develop::JWDrawDevelopShaderRowRange(
            builder.inputs(), w, h, first, first + rows,
            [&](int32_t y, const uint16_t* row) { toBytes(row, strip.get() + size_t(y - first) * rowBytes); },
            levels.get());
        if (!jpeg.codeStrip(k, strip.get())) failed = true;
      }
    });
    times.mark("develop");
    builder = pm::develop::DevelopEffectBuilder();
    std::string bytes;
    if (noMemory) return fail("not enough memory for the developed picture");
    if (!jpeg.finish(bytes, &error)) return fail(out + ": " + error);
    if (!vxlib::imageio::writeFileBytes(out, bytes, &error)) return fail(out + ": " + error);
  } else {
    // Developed straight into the 8-bit picture, row by row: the half-float picture is never held
    // whole. Not cleared first: every byte is written, the bands touching their own pages.
    std::unique_ptr<uint8_t[]> rgba(new (std::nothrow) uint8_t[rowBytes * size_t(h)]);
    if (!rgba) return fail("not enough memory for the developed picture");
    pm::develop::JWDrawDevelopShaderRows(builder.inputs(), w, h, [&](int32_t y, const uint16_t* row) {
      toBytes(row, rgba.get() + size_t(y) * rowBytes);
    });
    times.mark("develop");
    // Only the developed pixels are needed from here on: the source goes before the encode.
    builder = pm::develop::DevelopEffectBuilder();
    const vxlib::imageio::PixelView view{rgba.get(), int64_t(w) * 4, w, h, vxlib::imageio::PixelFormat::rgba8,
                                         false,      false};
    if (!vxlib::imageio::encodeToFile(out, view, encode, &error)) return fail(out + ": " + error);
  }
  times.mark("encode");
  times.print();
  return 0;
}

} // namespace cmd_develop_detail

int pmtoolDevelopCommand(const pmtool::Args& args) {
  return cmd_develop_detail::developCommand(args);
}

} // namespace

PMTOOL_COMMAND("develop",
               "IN OUT.{jpg,png} [--uniform NAME=VALUE]... [--preset rest|typical|heavy] [--lut FILE "
               "[--lut-domain N]]  a RAW file or a float TIFF developed on the CPU",
               pmtoolDevelopCommand);
