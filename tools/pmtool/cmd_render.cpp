// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool render IN OUT [--sidecar XMP | --map JSON] [--chain JSON] [--size N] [--device N]: one
// photo through the develop renderer's front door with the develop settings of a develop map
// (JSON) as they stand, or of a sidecar as every road of the program develops it (its output
// space's colour keys, its OpenFX effect and its chain's develop layers); through the chain runner
// when a chain document file is given: the sidecar's or map's develop first, then the chain's
// steps. The picture is the one an export writes: turned as the sidecar's orientation says and
// with --size its long edge after the crop (never enlarged). Written as PNG, JPEG or TIFF by OUT's
// extension (TIFF keeps the renderer's pixels as they are, 16-bit or half-float, PNG its 16-bit
// ones; otherwise a displayable copy is written).
#include "decode/chain_document.h"
#include "decode/develop_map.h"
#include "decode/image_colour_class.h"
#include "decode/raw_develop_request.h"
#include "develop/chain_runner.h"
#include "develop/develop_coverage.h"
#include "develop/develop_request.h"
#include "develop/image_utilities.h"
#include "develop/renderer.h"
#include "foundation/imageio/image_encoder.h"
#include "foundation/imageio/image_properties.h"
#include "foundation/imageio/pixel_conversion.h"
#include "foundation/picture_edge.h"
#include "tools/pmtool/command.h"
#include "win/app/layer_services.h"
#include "xmp/sidecar_parser.h"
#include "xmp/xmp_orientation.h"
#include "xmp/xmp_text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace cmd_render_detail {

constexpr const char* kRenderUsage =
    "usage: pmtool render IN OUT.{png,jpg,tif} [--sidecar XMP | --map JSON] [--chain JSON] [--size N] "
    "[--device 0|1|2]";
constexpr double kJpegQuality = 0.92;

bool parseInteger(const std::string& text, int64_t low, int64_t high, int64_t& out) {
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < low || value > high) return false;
  out = value;
  return true;
}

std::string lowerExtension(const std::string& path) {
  const size_t dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool readText(const std::string& path, std::string& text) {
  std::vector<uint8_t> bytes;
  if (!pm::develop::JWReadWholeFile(path, bytes)) return false;
  text.assign(bytes.begin(), bytes.end());
  return true;
}

const char* formatName(vxlib::imageio::PixelFormat format) {
  using vxlib::imageio::PixelFormat;
  switch (format) {
  case PixelFormat::rgba16:
    return "16-bit";
  case PixelFormat::rgba16f:
    return "half-float";
  default:
    return "8-bit";
  }
}

// The turn from the photo's own orientation to the one the sidecar's text records (EXIF 1 to 8): the
// photo is decoded in its own and shown in the sidecar's.
int32_t turnOf(const std::string& photo, const std::string& sidecarText) {
  pm::xmp::XMPParser parser;
  parser.readDevelop(false);
  const std::optional<pm::xmp::XMPMetadata> metadata = parser.parse(sidecarText);
  if (!metadata || !metadata->orientation) return 1;
  // The orientation the decode applies, read as the renderer reads it (EXIF of every format).
  int32_t own = 1;
  vxlib::imageio::imageSize(photo, nullptr, nullptr, &own);
  return pm::xmp::XMPOrientation::fromExifCode(*metadata->orientation)
      .relativeTo(pm::xmp::XMPOrientation::fromExifCode(own))
      .exifCode();
}

// The line a finished render prints: its size, the develop's format and where it ran.
void printRendered(int32_t width, int32_t height, vxlib::imageio::PixelFormat developed,
                   bool gpu = pm::develop::JWDevelopUsedGPU()) {
  std::printf("rendered %dx%d %s on the %s\n", int(width), int(height), formatName(developed),
              gpu ? "GPU" : "CPU");
}

int renderCommand(const pmtool::Args& args) {
  std::string in, out, sidecar, mapFile, chainFile;
  int64_t size = 0, device = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--sidecar" && hasValue) {
      sidecar = args[++i];
    } else if (a == "--map" && hasValue) {
      mapFile = args[++i];
    } else if (a == "--chain" && hasValue) {
      chainFile = args[++i];
    } else if (a == "--size" && hasValue) {
      if (!parseInteger(args[++i], 1, std::numeric_limits<int32_t>::max(), size))
        return pmtool::usageError(kRenderUsage);
    } else if (a == "--device" && hasValue) {
      if (!parseInteger(args[++i], 0, 2, device)) return pmtool::usageError(kRenderUsage);
    } else if (in.empty() && !a.empty() && a[0] != '-') {
      in = a;
    } else if (out.empty() && !a.empty() && a[0] != '-') {
      out = a;
    } else {
      return pmtool::usageError(kRenderUsage);
    }
  }
  const std::string ext = lowerExtension(out);
  const bool tiff = ext == "tif" || ext == "tiff", jpeg = ext == "jpg" || ext == "jpeg";
  if (in.empty() || out.empty() || (!sidecar.empty() && !mapFile.empty()) || (!tiff && !jpeg && ext != "png"))
    return pmtool::usageError(kRenderUsage);

  // The masks model, the metadata readers (a RAW photo's as-shot white, which the sidecar's
  // white balance is read through) and the renderer's switches, as the program has them.
  pm::app::installLayerServices();
  ns::Dict map;
  std::string chainText;
  pm::decode::ChainStepList steps;
  int32_t orientation = 1;
  if (!sidecar.empty()) {
    std::string text;
    if (!readText(sidecar, text)) {
      std::fprintf(stderr, "pmtool: %s: cannot read the sidecar\n", sidecar.c_str());
      return 1;
    }
    orientation = turnOf(in, text);
    // One scan of the text for the develop map and the chain, as the program's develops read it.
    const pm::xmp::XmpScan scan = pm::xmp::scanXmpText(text);
    pm::decode::JWDevelopXMPReport report;
    pm::decode::developMapFromSidecar(scan, map, report, sidecar, pm::decode::JWPhotoWhiteOf(in).asShot);
    if (chainFile.empty()) {
      pm::decode::DevelopSteps made = pm::decode::developStepsOf(
          in, map, report.colorSpace, pm::decode::JWChainFromXMP(scan).value_or(std::string()));
      if (!made.plain()) steps = std::move(made.steps);
    }
  } else if (!mapFile.empty()) {
    std::string text, error;
    if (!readText(mapFile, text)) {
      std::fprintf(stderr, "pmtool: %s: cannot read the develop map\n", mapFile.c_str());
      return 1;
    }
    if (!pm::decode::developMapFromJson(text, map, error)) {
      std::fprintf(stderr, "pmtool: %s: %s\n", mapFile.c_str(), error.c_str());
      return 1;
    }
  } else if (chainFile.empty()) {
    // A photo without settings develops as the program develops one without a sidecar: through
    // the same steps, with its output space's colour keys.
    pm::decode::developStepsOf(in, map, "", "");
  }

  if (!chainFile.empty() && !readText(chainFile, chainText)) {
    std::fprintf(stderr, "pmtool: %s: cannot read the chain\n", chainFile.c_str());
    return 1;
  }
  if (!chainText.empty()) {
    ns::Error chainError;
    std::optional<pm::decode::ChainStepList> chain = pm::decode::JWChainStepsFromJSON(chainText, &chainError);
    if (!chain) {
      std::fprintf(stderr, "pmtool: %s: %s\n", chainFile.empty() ? sidecar.c_str() : chainFile.c_str(),
                   chainError.message.c_str());
      return 1;
    }
    if (!sidecar.empty() || !mapFile.empty()) steps.push_back(pm::decode::JWMakeDevelopStep(map));
    steps.insert(steps.end(), chain->begin(), chain->end());
  }

  // Without --size the picture keeps its full size. The size is the written picture's long edge,
  // after its crop and turn, as an export sizes it.
  const int64_t maxSide = size > 0 ? size : std::numeric_limits<int32_t>::max();
  const pm::ScopedPictureEdge pictureEdge(true);
  ns::Error error;
  vxlib::imageio::EncodeOptions options;
  options.format = tiff ? vxlib::imageio::EncodeFormat::tiff
                        : (jpeg ? vxlib::imageio::EncodeFormat::jpeg : vxlib::imageio::EncodeFormat::png);
  options.quality = kJpegQuality;
  // The developed picture as imageFromDevelopedPicture reads it, or for a JPEG, when the develop
  // hands its rows over as it makes them, the file coded a strip at a time as the rows come.
  vxlib::imageio::Image image;
  vxlib::imageio::PixelFormat developed = vxlib::imageio::PixelFormat::rgba16;
  bool taken = false;
  {
    auto rows = jpeg ? std::make_unique<pm::decode::DevelopedPictureRows>(options)
                     : std::make_unique<pm::decode::DevelopedPictureRows>(false);
    auto begin = [&rows](int32_t w, int32_t h) { return rows->begin(w, h); };
    auto row = [&rows](int32_t y, const uint16_t* values) { rows->row(y, values); };
    const bool made = steps.empty()
                          ? pm::develop::JWRawDevelopRowsFromRequest(in, map, maxSide, int32_t(device), begin,
                                                                     row, &taken, &error, orientation)
                          : pm::develop::JWRawDevelopChainRows(in, steps, orientation, maxSide,
                                                               int32_t(device), begin, row, &taken, &error);
    if (taken) {
      std::string bytes, failure;
      const bool finished =
          made && (jpeg ? rows->finishJpeg(bytes, failure) && !bytes.empty() : rows->finish(image));
      if (!finished) {
        std::fprintf(stderr, "pmtool: %s: %s\n", in.c_str(),
                     !made             ? error.message.c_str()
                     : failure.empty() ? "the developed picture could not be made displayable"
                                       : failure.c_str());
        return 1;
      }
      if (jpeg) {
        std::string writeError;
        if (!vxlib::imageio::writeFileBytes(out, bytes, &writeError)) {
          std::fprintf(stderr, "pmtool: %s: %s\n", out.c_str(), writeError.c_str());
          return 1;
        }
        printRendered(rows->width(), rows->height(), developed);
        return 0;
      }
    }
  }
  if (!taken) {
    CGImageRef picture = steps.empty() ? pm::develop::JWRawDevelopImageFromRequest(
                                             in, map, maxSide, int32_t(device), &error, orientation)
                                       : pm::develop::JWRawDevelopChainImage(in, steps, orientation, maxSide,
                                                                             0, int32_t(device), &error);
    if (!picture) {
      std::fprintf(stderr, "pmtool: %s: %s\n", in.c_str(), error.message.c_str());
      return 1;
    }
    std::string readError;
    const bool read = pm::decode::imageFromDevelopedPicture(picture, image, readError);
    CFRelease(picture);
    if (!read) {
      std::fprintf(stderr, "pmtool: %s: %s\n", in.c_str(), readError.c_str());
      return 1;
    }
    developed = image.format;
  }
  // The develop changed the colour only: an ordinary image keeps its transparency (JPEG has none).
  // The whole picture carries it; rows handed over as they were made are given it here.
  if (!jpeg && taken) {
    pm::develop::JWRawDevelopArgs coverageArgs =
        pm::develop::JWChainArgs(steps.empty() || !steps.front() ? map : steps.front()->settings, in);
    coverageArgs.orientation = orientation;
    pm::develop::JWKeepCoverage(image, in, coverageArgs);
  }
  const bool usedGPU = pm::develop::JWDevelopUsedGPU();
  // TIFF takes every layout; PNG keeps 16-bit sRGB; the rest becomes displayable.
  const bool keep = tiff || (!jpeg && image.format == vxlib::imageio::PixelFormat::rgba16);
  if (!keep) image = vxlib::imageio::displayableCopy(image, !jpeg);
  std::string encodeError;
  if (!vxlib::imageio::encodeToFile(out, vxlib::imageio::viewOf(image), options, &encodeError)) {
    std::fprintf(stderr, "pmtool: %s: %s\n", out.c_str(), encodeError.c_str());
    return 1;
  }
  printRendered(image.width, image.height, developed, usedGPU);
  return 0;
}

} // namespace cmd_render_detail

using cmd_render_detail::kRenderUsage;
using cmd_render_detail::renderCommand;

} // namespace

PMTOOL_COMMAND("render", kRenderUsage, renderCommand);
