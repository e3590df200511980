// SPDX-License-Identifier: GPL-3.0-or-later
// fennic_cli mosaic-dng FILE OUT.dng [--gain G] [--software TEXT] [--enhanced-from NAME]:
// opens FILE's Bayer mosaic, multiplies the normalised samples by G (default 1) and writes them
// back as a DNG through fennic_mosaic_write_dng. Prints {"error":code,"written":bool}.
#include "fennic_ffi/fennic_ffi.h"
#include "tools/fennic_cli/command.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Reads the options, opens the mosaic, scales a private copy of its samples and hands both the
// handle and the copy to the DNG writer. The handle has to outlive the write, because the writer
// takes it as well as the samples. A file that cannot be opened reports its error code, while a
// failed write shows as error 0 with written false; both exit with 1.
static int mosaicDng(const fennic_cli::Args& args) {
  std::string file, out, software, enhanced;
  bool haveSoftware = false, haveEnhanced = false;
  double gain = 1.0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--gain" && i + 1 < args.size()) {
      char* end = nullptr;
      gain = std::strtod(args[++i].c_str(), &end);
      // strtod stops at the first character it cannot use, so "1.5x" leaves end at the x and is
      // refused.
      if (end == nullptr || *end != '\0') return fennic_cli::usageError("mosaic-dng: bad --gain");
    } else if (a == "--software" && i + 1 < args.size()) {
      software = args[++i];
      haveSoftware = true;
    } else if (a == "--enhanced-from" && i + 1 < args.size()) {
      enhanced = args[++i];
      haveEnhanced = true;
    } else if (file.empty()) {
      file = a;
    } else if (out.empty()) {
      out = a;
    } else {
      return fennic_cli::usageError("mosaic-dng: unexpected argument " + a);
    }
  }
  if (file.empty() || out.empty()) return fennic_cli::usageError("mosaic-dng needs FILE and OUT.dng");
  FennicMosaicInfo info{};
  int32_t error = 0;
  FennicMosaic* m = fennic_mosaic_open(file.c_str(), &info, &error);
  if (m == nullptr) {
    std::printf("{\"error\":%d,\"written\":false}\n", error);
    return 1;
  }
  const size_t n = size_t(info.width) * size_t(info.height);
  const float* samples = fennic_mosaic_pixels(m);
  std::vector<float> changed(samples, samples + n);
  // The product is formed in double and narrowed back to float without a clamp, so a sample of
  // 0.75 with a gain of 2 is passed on as 1.5.
  for (float& s : changed) s = float(s * gain);
  const int32_t rc =
      fennic_mosaic_write_dng(m, changed.data(), out.c_str(), haveSoftware ? software.c_str() : nullptr,
                              haveEnhanced ? enhanced.c_str() : nullptr);
  fennic_mosaic_free(m);
  std::printf("{\"error\":0,\"written\":%s}\n", rc == 0 ? "true" : "false");
  return rc == 0 ? 0 : 1;
}

FENNIC_CLI_COMMAND(
    "mosaic-dng",
    "FILE OUT.dng [--gain G] [--software TEXT] [--enhanced-from NAME]  -- mosaic written back as DNG",
    mosaicDng);
