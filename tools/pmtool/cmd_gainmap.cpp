// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool gainmap: prints the gain-map metadata of a JPEG or HEIF photo and can write its HDR
// expansion as a Portable Float Map (linear sRGB, 1.0 = SDR white).
#include "decode/gain_map_expand.h"
#include "decode/gain_map_info.h"
#include "foundation/atomic_write.h"
#include "foundation/imageio/pixel_conversion.h"
#include "tools/pmtool/command.h"
#include "tools/pmtool/input_arguments.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kGainMapUsage = "usage: pmtool gainmap FILE [--max N] [--expand out.pfm]";

const char* gainMapKindName(pm::decode::GainMapKind kind) {
  switch (kind) {
  case pm::decode::GainMapKind::hdrgmXmp:
    return "hdrgm";
  case pm::decode::GainMapKind::iso21496:
    return "iso21496";
  case pm::decode::GainMapKind::appleHdrGainMap:
    return "apple";
  default:
    return "none";
  }
}

void printGainMapTriple(const char* name, const double (&v)[3]) {
  std::printf("%s: %.6g %.6g %.6g\n", name, v[0], v[1], v[2]);
}

// PFM: "PF", the size, a negative scale for little-endian floats, then RGB rows bottom first.
std::string pfmBytes(const vxlib::imageio::Image& image) {
  char header[64];
  std::snprintf(header, sizeof header, "PF\n%d %d\n-1.0\n", image.width, image.height);
  std::string bytes = header;
  const size_t rowStart = bytes.size();
  bytes.resize(rowStart + size_t(image.width) * size_t(image.height) * 12);
  char* at = bytes.data() + rowStart;
  for (int y = image.height - 1; y >= 0; --y) {
    const uint8_t* row = image.pixels.data() + image.rowBytes * uint64_t(y);
    for (int x = 0; x < image.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const float v = vxlib::imageio::pixel::readChannel(row + size_t(x) * 8, image.format, c);
        std::memcpy(at, &v, 4); // the machine is little-endian, as the header says
        at += 4;
      }
    }
  }
  return bytes;
}

int gainMapCommand(const pmtool::Args& args) {
  std::string input;
  std::string output;
  int maxEdge = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--expand" && hasValue) {
      output = args[++i];
    } else if (a == "--max" && hasValue) {
      maxEdge = std::atoi(args[++i].c_str());
    } else if (input.empty() && !a.empty() && a[0] != '-') {
      input = a;
    } else {
      return pmtool::usageError(kGainMapUsage);
    }
  }
  if (input.empty() || maxEdge < 0) return pmtool::usageError(kGainMapUsage);

  if (const std::string why = pmtool::unreadablePhoto(input); !why.empty()) {
    std::fprintf(stderr, "pmtool: %s: %s\n", input.c_str(), why.c_str());
    return 1;
  }
  pm::decode::GainMapInfo info;
  if (!pm::decode::readGainMapInfo(input, &info)) {
    std::fprintf(stderr, "pmtool: %s: no gain map this reader can apply\n", input.c_str());
    return 1;
  }
  std::printf("kind: %s\n", gainMapKindName(info.kind));
  if (info.gainMapSize > 0)
    std::printf("gain map: offset %llu, %llu bytes\n", static_cast<unsigned long long>(info.gainMapOffset),
                static_cast<unsigned long long>(info.gainMapSize));
  printGainMapTriple("gain map min", info.gainMapMin);
  printGainMapTriple("gain map max", info.gainMapMax);
  printGainMapTriple("gamma", info.gamma);
  printGainMapTriple("offset sdr", info.offsetSdr);
  printGainMapTriple("offset hdr", info.offsetHdr);
  std::printf("hdr capacity: %.6g (%.4g stops)\n", info.hdrCapacity, std::log2(info.hdrCapacity));
  if (output.empty()) return 0;

  vxlib::imageio::Image image;
  std::string error;
  if (!pm::decode::expandGainMap(input, maxEdge, image, &error)) {
    std::fprintf(stderr, "pmtool: %s: %s\n", input.c_str(), error.c_str());
    return 1;
  }
  const pm::AtomicWriteResult written = pm::atomicWriteFile(output, pfmBytes(image));
  if (!written) {
    std::fprintf(stderr, "pmtool: %s: %s\n", output.c_str(), written.error.c_str());
    return 1;
  }
  std::printf("expanded: %dx%d -> %s\n", image.width, image.height, output.c_str());
  return 0;
}

} // namespace

PMTOOL_COMMAND("gainmap", "FILE [--max N] [--expand out.pfm]: gain-map metadata and HDR expansion",
               gainMapCommand);
