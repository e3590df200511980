// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW preview develop: settings into a develop map, colour keys, the chain of steps, the
// develop under the file's engine, and the developed picture read into an image.
#include "decode/raw_develop_request.h"

#include "decode/chain_document.h"
#include "decode/develop_map.h"
#include "decode/hdr_kind.h"
#include "decode/parameter_text.h"
#include "decode/raw_engine.h"
#include "foundation/compat/cf_object.h"
#include "foundation/compat/cg_color_space.h"
#include "foundation/delivery_depth.h"
#include "foundation/filetypes.h"
#include "foundation/imageio/image_operations.h"
#include "foundation/imageio/memory_limit.h"
#include "foundation/imageio/pixel_conversion.h"
#include "foundation/input_file.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/picture_edge.h"
#include "foundation/process_memory.h"
#include "xmp/develop_fields_writer.h"
#include "xmp/embedded_xmp.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/xmp_text.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace pm::decode {

namespace raw_develop_detail {

constexpr uint32_t kMaxLongEdge = 65535;
// The logged-path set of the system-codec note is emptied above this many paths.
constexpr size_t kMaxNotedPaths = 4096;
// What a RAW file the bridge cannot read is called, whatever the engine's own message.
constexpr std::string_view kDamagedRawText = "the file is damaged or cannot be read";
// Colour keys copied from the photo's develop onto every layer.
constexpr std::string_view kColorKeys[] = {"cr.hdr", "cr.workingSpace", "cr.output", "cr.hdrCeiling",
                                           "cr.hdrPeak"};

struct NotedPaths {
  std::mutex mutex;
  std::unordered_set<std::string> paths;
};
NotedPaths& notedPaths() {
  static NotedPaths* noted = new NotedPaths; // process-wide; develops may run until exit
  return *noted;
}
// The paths whose rest-rendering note was logged.
NotedPaths& restNotedPaths() {
  static NotedPaths* noted = new NotedPaths; // as above
  return *noted;
}

// The table's ceilings are floats; the map carries the decimal they were written as (4.92,
// not 4.920000076).
double tableValue(float value) {
  return std::round(static_cast<double>(value) * 1e6) / 1e6;
}

bool isNumberKind(const ns::Any& value) {
  using K = ns::Any::Kind;
  return value.kind == K::Bool || value.kind == K::Int || value.kind == K::UInt || value.kind == K::Double;
}

vxlib::imageio::ColorSpaceKind colorTagOf(CGColorSpaceRef space, bool& isSrgbName) {
  using vxlib::imageio::ColorSpaceKind;
  isSrgbName = false;
  if (space == nullptr || space->name == nullptr) return ColorSpaceKind::unspecified;
  const CFStringRef name = space->name;
  if (CFEqual(name, kCGColorSpaceSRGB) || CFEqual(name, kCGColorSpaceExtendedSRGB)) {
    isSrgbName = true;
    return ColorSpaceKind::sRGB;
  }
  if (CFEqual(name, kCGColorSpaceDisplayP3)) return ColorSpaceKind::displayP3;
  if (CFEqual(name, kCGColorSpaceAdobeRGB1998)) return ColorSpaceKind::adobeRGB;
  if (CFEqual(name, kCGColorSpaceITUR_2020)) return ColorSpaceKind::bt2020;
  if (CFEqual(name, kCGColorSpaceITUR_2100_PQ)) return ColorSpaceKind::bt2100PQ;
  if (CFEqual(name, kCGColorSpaceLinearSRGB) || CFEqual(name, kCGColorSpaceExtendedLinearSRGB) ||
      CFEqual(name, kCGColorSpaceGenericRGBLinear))
    return ColorSpaceKind::linearSRGB;
  return ColorSpaceKind::unspecified;
}

// The engine that read a RAW file, as the develop's result names it.
std::string engineOfRawFile(const RawDevelopRequest& request, std::string& note) {
  if (engine::JWRawClassicActive() && !engine::JWRawClassicFailedBefore(request.path)) return "mossgrain";
  if (engine::fennicBridgeStatus(nullptr) && engine::fennicIsSupported(request.path) != 0) return "fennic";
  note = systemCodecNote(request);
  return "system-codec";
}

// Logs the rest-rendering note once per path: a photo's levels are rendered several times.
void logRestNoteOnce(const std::string& path, const std::string& text) {
  bool first;
  {
    NotedPaths& noted = restNotedPaths();
    std::lock_guard lock(noted.mutex);
    if (noted.paths.size() > kMaxNotedPaths) noted.paths.clear();
    first = noted.paths.insert(path).second;
  }
  if (first) pm::log::write("develop", pm::path::lastComponent(path) + " \u2014 " + text);
}

// While no develop renderer is installed a RAW file still has a real picture: the develop
// core's own rendering of it at rest, under the engine selected for the file. Its note says that
// the develop settings' look is missing from it.
bool restRendering(const RawDevelopRequest& request, int32_t mode, const std::string& developError,
                   RawDevelopResult& result) {
  vxlib::imageio::Image image;
  std::string error;
  if (!engine::JWRawRestImage(request.path, static_cast<int64_t>(request.longEdge), mode, image, error)) {
    result.error = developError + "; the RAW's own rendering failed too: " + error;
    return false;
  }
  // The develop core decodes with the Classic engine or the bridge, nothing else.
  const bool classic = engine::JWRawClassicActive() && !engine::JWRawClassicFailedBefore(request.path);
  result.engine = classic ? "mossgrain" : "fennic";
  result.engineNote = "the develop is not available (" + developError +
                      "): the picture is the RAW's own rendering at rest, without the sidecar's look";
  logRestNoteOnce(request.path, result.engineNote);
  result.outputSpace = "srgb";
  result.image = std::move(image);
  result.image.reduced = true;
  return true;
}

const char* engineNameOfMode(int32_t mode) {
  switch (mode) {
  case 0:
    return "fennic";
  case 1:
    return "apple";
  case 3:
    return "mossgrain";
  default:
    return "unknown";
  }
}

} // namespace raw_develop_detail

bool developRawPreview(const RawDevelopRequest& request, RawDevelopResult& result) {
  namespace d = raw_develop_detail;
  result = RawDevelopResult{};
  if (request.path.empty() || request.longEdge < 1 || request.longEdge > d::kMaxLongEdge) {
    result.error = "the develop request has no file or no usable long edge";
    return false;
  }
  const int32_t mode = request.mode >= 1 && request.mode <= 8 ? request.mode : 1;
  ns::Dict map;
  std::string colorSpace = request.colorSpace;
  // The sidecar's text is scanned once: its develop map, legacy sliders, OpenFX effect and chain
  // are all read from this scan.
  std::optional<pm::xmp::XmpScan> made;
  if (!request.sidecarScan && !request.sidecarText.empty()) made = pm::xmp::scanXmpText(request.sidecarText);
  static const pm::xmp::XmpScan kNoScan;
  const pm::xmp::XmpScan& sidecar = request.sidecarScan ? *request.sidecarScan : made ? *made : kNoScan;

  std::string chainText = request.chainText;
  if (!request.developJson.empty()) {
    if (!developMapFromJson(request.developJson, map, result.error)) return false;
    result.developKeyCount = static_cast<uint32_t>(map.size());
  } else if (request.develop) {
    for (const auto& [key, value] : *request.develop) {
      if (key == "pm.chain" && value.kind == ns::Any::Kind::String && chainText.empty())
        chainText = value.text;
      if (!std::string_view(key).starts_with("pm.")) map.set(key, value);
    }
    result.developKeyCount = static_cast<uint32_t>(map.size());
    if (colorSpace.empty())
      if (const ns::Any* space = map.find("cr.colorSpace"); space && space->kind == ns::Any::Kind::String)
        colorSpace = space->text;
  } else if (!request.sidecarText.empty()) {
    JWDevelopXMPReport report;
    developMapFromSidecar(sidecar, map, report, request.path, JWPhotoWhiteOf(request.path).asShot);
    result.developKeyCount = static_cast<uint32_t>(std::max(report.fields, 0));
    result.iccName = report.iccName;
    if (colorSpace.empty()) colorSpace = report.colorSpace;
  }

  if (!request.look.empty() && !map.contains("cr.look")) map.set("cr.look", request.look);
  if (!request.profile.empty()) {
    map.set("cr.profile", request.profile);
    if (!request.profileLook.empty()) map.set("cr.profileLook", request.profileLook);
  }
  if (!request.icc.empty() && !map.contains("cr.icc")) {
    map.set("cr.icc", request.icc);
    result.iccName.clear();
  }

  if (chainText.empty() && !request.develop && !request.sidecarText.empty())
    chainText = JWChainFromXMP(sidecar).value_or(std::string());

  DevelopSteps developSteps = developStepsOf(request.path, map, colorSpace, chainText, request.srgbDisplay);
  result.outputSpace = std::move(developSteps.outputSpace);
  result.layerCount = developSteps.layerCount;
  const std::vector<ChainStep>& steps = developSteps.steps;

  // The thread's engine selection is put back however the develop ends.
  ScopedThreadEngine selection(request.path, request.engine, true);
  const ScopedByteDelivery depth(request.eightBits);
  const ScopedPictureEdge edge(request.pictureEdge);
  JWDevelopError developError;
  CGImageRef picture = engine::JWRawDevelopChainImage(
      request.path, steps, mode, static_cast<int64_t>(request.longEdge), nullptr,
      request.cpuOnly ? kGpuModeCpu : kGpuModeRendererChoice, developError);
  if (picture == nullptr) {
    result.error = developError.message.empty() && developError.code == 0
                       ? "the develop engine could not read or develop this file"
                       : developError.message;
    if (result.error.empty())
      result.error = "the develop engine failed with code " + std::to_string(developError.code);
    // A RAW file there that the bridge does not take (LibRaw refused it, or it made LibRaw crash
    // or hang in the bridge's helper) is damaged as far as the photographer can tell.
    if (pm::filetypes::isRawFile(request.path) &&
        pm::inputFileKind(request.path) == pm::InputFileFailure::None &&
        engine::fennicBridgeStatus(nullptr) && engine::fennicIsSupported(request.path) == 0)
      result.error = std::string(d::kDamagedRawText) + " (" + result.error + ")";
    if (!engine::developRendererInstalled() && pm::filetypes::isRawFile(request.path))
      return d::restRendering(request, mode, result.error, result);
    return false;
  }
  CFRef<const __CGImage> pictureHolder(picture); // released on every path below

  result.usedGpu = !request.cpuOnly && engine::JWRendererLastDevelopUsedGPU();
  result.engine = d::engineNameOfMode(engine::JWRawDecoderModeFor(request.path));
  if (pm::filetypes::isRawFile(request.path)) result.engine = d::engineOfRawFile(request, result.engineNote);
  if (!imageFromDevelopedPicture(picture, result.image, result.error)) return false;
  // The renderer's picture carries the photo's coverage (an ordinary image's transparency).
  result.image.reduced = true;
  return true;
}

bool developMapFromJson(std::string_view text, ns::Dict& map, std::string& error) {
  vxjson::JsonValue root;
  std::string parseError;
  if (!vxjson::parse(text, &root, &parseError) || root.kind != vxjson::JsonValue::Kind::Object) {
    error = "the develop settings are not a JSON object";
    if (!parseError.empty()) error += " (" + parseError + ")";
    return false;
  }
  for (const auto& member : root.members) {
    switch (member.value.kind) {
    case vxjson::JsonValue::Kind::Number:
      map.set(member.key, member.value.number);
      break;
    case vxjson::JsonValue::Kind::Bool:
      map.set(member.key, int64_t{member.value.boolean ? 1 : 0});
      break;
    case vxjson::JsonValue::Kind::String:
      map.set(member.key, member.value.string);
      break;
    default: // null, arrays and objects carry no develop value
      break;
    }
  }
  return true;
}

void developMapFromSidecar(std::string_view xmp, ns::Dict& map, JWDevelopXMPReport& report,
                           std::string_view source, const JWAsShotWhite& asShot) {
  developMapFromSidecar(xmp.empty() ? pm::xmp::XmpScan{} : pm::xmp::scanXmpText(xmp), map, report, source,
                        asShot);
}

void developMapFromSidecar(const pm::xmp::XmpScan& xmp, ns::Dict& map, JWDevelopXMPReport& report,
                           std::string_view source, const JWAsShotWhite& asShot) {
  JWDevelopSettingMap settings;
  JWDevelopFromXMP(xmp, settings, &report, source, asShot);
  if (report.fields <= 0) return;
  map.setAll(JWDevelopDictOf(settings));
  restLegacySliders(report, map);
}

std::optional<std::string> sourceSpaceFor(std::string_view path, std::string_view colorSpaceId) {
  if (!colorSpaceId.empty()) return std::string(colorSpaceId);
  if (pm::filetypes::isRawFile(path) || pm::filetypes::isVectorDocument(path)) return std::nullopt;
  switch (hdrKindOf(path)) {
  case kHdrKindHdr:
  case kHdrKindGainMap:
    return "hdr";
  case kHdrKindWideGamut:
    return "p3";
  default:
    return std::nullopt;
  }
}

std::string applyOutputSpace(std::string_view path, std::string_view colorSpaceId, ns::Dict& map) {
  const std::optional<std::string> source = sourceSpaceFor(path, colorSpaceId);
  const ColorSpaceRow& row = colorSpaceAt(colorSpaceIndexOf(source.value_or(std::string())));
  const std::string outputSpace(row.outputSpace);
  map.set("cr.hdr", int64_t{1});
  map.set("cr.workingSpace", "prophoto");
  map.set("cr.output", outputSpace);
  if (outputSpace == "hdr") {
    map.set("cr.hdrCeiling", row.hdrCeiling > 0 ? raw_develop_detail::tableValue(row.hdrCeiling) : 64.0);
    if (row.hdrPeak > 0)
      map.set("cr.hdrPeak", raw_develop_detail::tableValue(row.hdrPeak));
    else
      map.erase("cr.hdrPeak");
  } else {
    map.erase("cr.hdrCeiling");
    map.erase("cr.hdrPeak");
  }
  return outputSpace;
}

ChainStep baseDevelopStep(const ns::Dict& map) {
  bool ofxOn = true;
  if (const ns::Any* on = map.find("cr.ofxOn");
      on && raw_develop_detail::isNumberKind(*on) && on->doubleValue() == 0)
    ofxOn = false;
  std::string plugin;
  if (const ns::Any* id = map.find("cr.ofxPlugin"); id && id->kind == ns::Any::Kind::String)
    plugin = id->text;
  if (!ofxOn || plugin.empty()) return JWMakeDevelopStep(map);
  ns::Dict parameters;
  if (const ns::Any* params = map.find("cr.ofxParams"); params && params->kind == ns::Any::Kind::String)
    parameters = decodeParameterText(params->text);
  return JWMakeDevelopStep(map, true, std::nullopt, std::nullopt, plugin, std::move(parameters));
}

uint32_t appendChainSteps(std::string_view chainText, const ns::Dict& colorKeys,
                          std::vector<ChainStep>& steps) {
  const std::optional<std::string> layersJson = pm::xmp::enabledChainLayers(std::string(chainText));
  if (!layersJson) return 0;
  const std::optional<ChainStepList> layers = JWChainStepsFromJSON(*layersJson);
  if (!layers) return 0;
  uint32_t added = 0;
  for (const ChainStep& layer : *layers) {
    // Only develop steps carry settings.
    if (!layer || !layer->enabled || layer->kind != JWChainNodeKind::develop) continue;
    ns::Dict settings = layer->settings;
    for (const auto& [key, value] : colorKeys) settings.set(key, value);
    steps.push_back(
        JWMakeDevelopStep(settings, true, layer->nodeID, layer->title, layer->ofxPlugin, layer->ofxParams));
    ++added;
  }
  return added;
}

DevelopSteps developStepsOf(std::string_view path, ns::Dict& map, std::string_view colorSpaceId,
                            std::string_view chainText, bool srgbDisplay) {
  DevelopSteps made;
  made.outputSpace = applyOutputSpace(path, colorSpaceId, map);
  if (srgbDisplay && made.outputSpace != "srgb" && made.outputSpace != "hdr") {
    map.set("cr.output", "srgb");
    made.outputSpace = "srgb";
  }
  made.steps.push_back(baseDevelopStep(map));
  if (!chainText.empty()) {
    ns::Dict colorKeys;
    for (std::string_view key : raw_develop_detail::kColorKeys) {
      if (const ns::Any* value = map.find(key)) colorKeys.set(key, *value);
    }
    made.layerCount = appendChainSteps(chainText, colorKeys, made.steps);
  }
  return made;
}

std::string developSettingsText(const std::string& path) {
  if (std::optional<std::string> sidecar = pm::xmp::findSidecar(path)) {
    std::string text;
    if (pm::readInputFile(*sidecar, text, nullptr)) return text;
    return {};
  }
  if (pm::filetypes::isRawFile(path)) return {};
  return pm::xmp::embeddedXMPText(path).value_or(std::string());
}

bool imageFromDevelopedPicture(CGImageRef picture, vxlib::imageio::Image& image, std::string& error) {
  using vxlib::imageio::PixelFormat;
  std::optional<RasterImage> raster = rasterImageOf(picture);
  if (!raster) {
    error = "the developed picture has a pixel layout this build cannot read";
    return false;
  }
  PixelFormat format = PixelFormat::rgba8;
  if ((picture->bitmapInfo & kBitmapFloatComponents) != 0)
    format = PixelFormat::rgba16f;
  else if (picture->bitsPerComponent > 8)
    format = PixelFormat::rgba16;
  vxlib::imageio::Image& source = raster->pixels;
  const uint64_t rowBytes = static_cast<uint64_t>(source.width) * vxlib::imageio::bytesPerPixel(format);
  std::vector<uint8_t> pixels;
  if (source.format == format && source.rowBytes == rowBytes && !(source.hasAlpha && source.premultiplied)) {
    // Already packed rows of straight (or opaque, filled) alpha in the format wanted: taken as
    // they are rather than copied once more, the largest picture of a full-size render.
    pixels = std::move(source.pixels);
  } else {
    vxlib::imageio::straightAlphaCopy(vxlib::imageio::viewOf(source), format, pixels);
  }
  if (source.width < 1 || source.height < 1 ||
      pixels.size() != rowBytes * static_cast<uint64_t>(source.height)) {
    error = "could not read the developed picture";
    return false;
  }
  vxlib::imageio::Image out;
  out.width = source.width;
  out.height = source.height;
  out.format = format;
  out.rowBytes = rowBytes;
  out.pixels = std::move(pixels);
  out.hasAlpha = source.hasAlpha;
  out.premultiplied = false;
  out.bitsPerComponent = format == PixelFormat::rgba8 ? 8 : 16;
  out.orientation = 1;
  bool srgbName = false;
  out.colorSpace = raw_develop_detail::colorTagOf(picture->colorSpace, srgbName);
  if (!srgbName && picture->colorSpace != nullptr) {
    CFDataRef icc = colorSpaceICCData(picture->colorSpace);
    if (CFDataGetLength(icc) > 0)
      out.iccProfile.assign(reinterpret_cast<const char*>(CFDataGetBytePtr(icc)),
                            static_cast<size_t>(CFDataGetLength(icc)));
    CFRelease(icc);
  }
  image = std::move(out);
  return true;
}

namespace raw_develop_detail {

// The image imageFromDevelopedPicture reads from a develop's 16-bit sRGB picture, without pixels.
vxlib::imageio::Image sixteenBitPicture(int32_t width, int32_t height) {
  vxlib::imageio::Image image;
  image.width = width;
  image.height = height;
  image.format = vxlib::imageio::PixelFormat::rgba16;
  image.rowBytes = uint64_t(width) * 8;
  image.bitsPerComponent = 16;
  image.orientation = 1;
  image.colorSpace = vxlib::imageio::ColorSpaceKind::sRGB;
  return image;
}

} // namespace raw_develop_detail

struct DevelopedPictureRows::Strips {
  explicit Strips(const vxlib::imageio::EncodeOptions& o) : options(o) {}
  vxlib::imageio::EncodeOptions options;
  std::unique_ptr<vxlib::imageio::JpegStripEncoder> encoder;
  int32_t stripRows = 0;
  std::mutex mutex;                             // guards the fields below
  std::vector<std::unique_ptr<uint8_t[]>> rows; // each strip's rows while it is filled
  std::vector<int32_t> filled;                  // each strip's rows in so far
  std::vector<uint8_t> seen;                    // each picture row given
};

DevelopedPictureRows::DevelopedPictureRows(bool displayable) : displayable_(displayable) {}

DevelopedPictureRows::DevelopedPictureRows(const vxlib::imageio::EncodeOptions& jpeg)
    : displayable_(true), strips_(std::make_unique<Strips>(jpeg)) {}

DevelopedPictureRows::~DevelopedPictureRows() = default;

bool DevelopedPictureRows::begin(int32_t width, int32_t height) {
  namespace d = raw_develop_detail;
  if (width < 1 || height < 1 ||
      !vxlib::imageio::pixelBufferAllowed(width, height, displayable_ ? 4 : 8, nullptr))
    return false;
  if (displayable_) {
    // One black pixel converted shows the fields the conversion gives every row.
    vxlib::imageio::Image probe = d::sixteenBitPicture(1, 1);
    probe.pixels.assign(8, 0);
    bool converted = true;
    if (!vxlib::imageio::convertToSRGB(probe, displayableDescription_, &converted)) return false;
    sameColours_ = !converted;
    displayableDescription_.pixels.clear();
    displayableDescription_.width = width;
    displayableDescription_.height = height;
    displayableDescription_.rowBytes = uint64_t(width) * 4;
  }
  if (strips_) {
    Strips& s = *strips_;
    s.encoder = std::make_unique<vxlib::imageio::JpegStripEncoder>(width, height, s.options);
    const int32_t count = s.encoder->stripCount();
    if (count < 1) return false;
    s.stripRows = s.encoder->rowsOf(0);
    s.rows.clear();
    s.rows.resize(size_t(count));
    s.filled.assign(size_t(count), 0);
    s.seen.assign(size_t(height), 0);
  } else if (!pm::memory::resizeZeroed(pixels_, size_t(width) * size_t(height) * (displayable_ ? 4 : 8))) {
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

bool DevelopedPictureRows::displayableRow(const uint16_t* values, uint8_t* out) {
  const size_t width = size_t(width_);
  if (sameColours_) {
    // What the conversion below gives rows whose colours stay as they are, without making its
    // colour transform for every row.
    vxlib::imageio::rescaleRow(reinterpret_cast<const uint8_t*>(values), vxlib::imageio::PixelFormat::rgba16,
                               false, out, vxlib::imageio::PixelFormat::rgba8, width);
    return true;
  }
  // The row as an image of its own, through the conversion displayableCopy makes of the whole:
  // rows are converted one by one there too, so the values are the same.
  thread_local vxlib::imageio::Image line;
  if (line.width != width_) line = raw_develop_detail::sixteenBitPicture(width_, 1);
  line.pixels.resize(width * 8);
  std::memcpy(line.pixels.data(), values, width * 8);
  vxlib::imageio::Image converted;
  if (!vxlib::imageio::convertToSRGB(line, converted) || converted.pixels.size() != width * 4) return false;
  std::memcpy(out, converted.pixels.data(), width * 4);
  return true;
}

void DevelopedPictureRows::row(int32_t y, const uint16_t* values) {
  if (y < 0 || y >= height_ || values == nullptr) return;
  const size_t width = size_t(width_);
  if (strips_) {
    Strips& s = *strips_;
    const int32_t k = y / s.stripRows;
    const size_t stripBytes = size_t(s.encoder->rowsOf(k)) * width * 4;
    uint8_t* strip = nullptr;
    {
      std::lock_guard lock(s.mutex);
      if (s.seen[size_t(y)]) return; // given twice: the strip counts it once
      s.seen[size_t(y)] = 1;
      if (!s.rows[size_t(k)]) s.rows[size_t(k)].reset(new (std::nothrow) uint8_t[stripBytes]);
      strip = s.rows[size_t(k)].get();
    }
    if (!strip || !displayableRow(values, strip + size_t(y - s.encoder->firstRow(k)) * width * 4)) {
      failed_ = true;
      return;
    }
    std::unique_ptr<uint8_t[]> full;
    {
      std::lock_guard lock(s.mutex);
      if (++s.filled[size_t(k)] == s.encoder->rowsOf(k)) full = std::move(s.rows[size_t(k)]);
    }
    // The strip's last row is in: coded here, beside the develop of the rows after it.
    if (full && !s.encoder->codeStrip(k, full.get())) failed_ = true;
    return;
  }
  if (!displayable_) {
    std::memcpy(pixels_.data() + size_t(y) * width * 8, values, width * 8);
    return;
  }
  if (!displayableRow(values, pixels_.data() + size_t(y) * width * 4)) failed_ = true;
}

bool DevelopedPictureRows::finish(vxlib::imageio::Image& image) {
  if (width_ < 1 || failed_ || strips_) return false;
  vxlib::imageio::Image out =
      displayable_ ? displayableDescription_ : raw_develop_detail::sixteenBitPicture(width_, height_);
  out.pixels = std::move(pixels_);
  image = std::move(out);
  return true;
}

bool DevelopedPictureRows::finishJpeg(std::string& bytes, std::string& error) {
  bytes.clear();
  if (!strips_ || width_ < 1 || failed_) {
    error = "the developed picture could not be made displayable";
    return false;
  }
  return strips_->encoder->finish(bytes, &error);
}

std::string systemCodecNote(const RawDevelopRequest& request) {
  namespace d = raw_develop_detail;
  std::string note =
      "no Divaza Duz decoder read this RAW file: the system RAW decoder (LibRaw) decoded it, so the "
      "picture is not the module's develop";
  note += engine::fennicBridgeStatus(nullptr) ? " (fennic does not recognise the file)"
                                              : " (libfennic_ffi.so is missing beside the program)";
  bool first;
  {
    d::NotedPaths& noted = d::notedPaths();
    std::lock_guard lock(noted.mutex);
    if (noted.paths.size() > d::kMaxNotedPaths) noted.paths.clear();
    first = noted.paths.insert(request.path).second;
  }
  if (first) pm::log::write("raw-engine", pm::path::lastComponent(request.path) + " \u2014 " + note);
  return note;
}

std::string decodePredefinedEntities(std::string_view text) {
  return decodeXmlEntities(text);
}

bool bridgeReadsFile(std::string_view path) {
  return engine::fennicIsSupported(std::string(path)) != 0;
}

namespace detail {
size_t systemCodecNotedPathCount() {
  auto& noted = raw_develop_detail::notedPaths();
  std::lock_guard lock(noted.mutex);
  return noted.paths.size();
}
} // namespace detail

} // namespace pm::decode
