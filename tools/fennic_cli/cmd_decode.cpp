// SPDX-License-Identifier: GPL-3.0-or-later
// fennic_cli decode FILE [--half] [--hot-pixels] [--k K] [--out OUT.pfm|OUT.tif]: decodes and
// prints the picture's facts as JSON, optionally writing the linear RGB floats.
#include "fennic_ffi/fennic_ffi.h"
#include "tools/fennic_cli/command.h"
#include "tools/fennic_cli/output.h"

#include <cstdio>
#include <cstdlib>
#include <string>

static int decode(const fennic_cli::Args& args) {
  std::string file, out;
  FennicDecodeOptions options{0, 0, 7.0f};
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--half")
      options.half = 1;
    else if (args[i] == "--hot-pixels")
      options.hot_pixels = 1;
    else if (args[i] == "--k" && i + 1 < args.size())
      options.k = std::strtof(args[++i].c_str(), nullptr);
    else if (args[i] == "--out" && i + 1 < args.size())
      out = args[++i];
    else if (file.empty())
      file = args[i];
    else
      return fennic_cli::usageError("decode: unexpected argument " + args[i]);
  }
  if (file.empty()) return fennic_cli::usageError("decode needs a FILE");
  FennicHotPixelStats stats{};
  FennicImage* image = fennic_decode_path_ex(file.c_str(), &options, &stats);
  if (image == nullptr) {
    std::fprintf(stderr, "fennic_cli: cannot decode %s\n", file.c_str());
    return 1;
  }
  using fennic_cli::jsonNumber;
  std::printf(
      "{\"width\":%d,\"height\":%d,\"orientation\":%d,\"iso\":%s,\"exposure_time\":%s,\"f_number\":%s,"
      "\"focal_length\":%s,\"wb\":[%s,%s,%s],\"make\":%s,\"model\":%s,"
      "\"hot_pixels\":{\"ran\":%d,\"replaced\":%llu,\"examined\":%llu,\"milliseconds\":%s}}\n",
      image->width, image->height, image->orientation, jsonNumber(image->iso).c_str(),
      jsonNumber(image->exposure_time).c_str(), jsonNumber(image->f_number).c_str(),
      jsonNumber(image->focal_length).c_str(), jsonNumber(image->wb[0]).c_str(),
      jsonNumber(image->wb[1]).c_str(), jsonNumber(image->wb[2]).c_str(),
      fennic_cli::jsonString(image->make).c_str(), fennic_cli::jsonString(image->model).c_str(), stats.ran,
      (unsigned long long)stats.replaced, (unsigned long long)stats.examined,
      jsonNumber(stats.milliseconds).c_str());
  int rc = 0;
  if (!out.empty() &&
      !fennic_cli::writeFloatImage(out, image->pixels, size_t(image->width), size_t(image->height), 3)) {
    std::fprintf(stderr, "fennic_cli: cannot write %s\n", out.c_str());
    rc = 1;
  }
  fennic_free_image(image);
  return rc;
}

FENNIC_CLI_COMMAND("decode",
                   "FILE [--half] [--hot-pixels] [--k K] [--out OUT.pfm|.tif]  -- decode to linear RGB",
                   decode);
