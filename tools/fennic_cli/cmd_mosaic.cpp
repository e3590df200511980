// SPDX-License-Identifier: GPL-3.0-or-later
// fennic_cli mosaic FILE [--out OUT.pfm|OUT.tif]: prints the mosaic description as JSON and
// writes the normalised samples (one float per photosite, unclamped).
#include "fennic_ffi/fennic_ffi.h"
#include "tools/fennic_cli/command.h"
#include "tools/fennic_cli/output.h"

#include <cstdio>
#include <string>

// Arguments are parsed first, so a usage error returns before any file is opened. The opened
// handle then feeds two outputs: the info struct becomes one JSON line on standard output, with
// floats joining the four-value arrays, and the samples go to writeFloatImage when --out was
// given. The handle is held until both are done and freed once at the end.
static std::string floats(const float* v, int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + fennic_cli::jsonNumber(v[i]);
  return s + "]";
}

static int mosaic(const fennic_cli::Args& args) {
  std::string file, out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--out" && i + 1 < args.size())
      out = args[++i];
    else if (file.empty())
      file = args[i];
    else
      return fennic_cli::usageError("mosaic: unexpected argument " + args[i]);
  }
  if (file.empty()) return fennic_cli::usageError("mosaic needs a FILE");
  FennicMosaicInfo info{};
  int32_t error = 0;
  // A null handle is the failure signal; the error code then goes into the JSON in place of the
  // description.
  FennicMosaic* m = fennic_mosaic_open(file.c_str(), &info, &error);
  if (m == nullptr) {
    std::printf("{\"error\":%d}\n", error);
    return 1;
  }
  std::printf("{\"error\":0,\"width\":%d,\"height\":%d,\"cfa\":[%d,%d,%d,%d],\"black\":%s,\"white\":%s,"
              "\"active\":[%d,%d,%d,%d],\"iso\":%s,\"wb\":%s,\"orientation\":%d,\"make\":%s,\"model\":%s}\n",
              info.width, info.height, info.cfa[0], info.cfa[1], info.cfa[2], info.cfa[3],
              floats(info.black, 4).c_str(), floats(info.white, 4).c_str(), info.active_x, info.active_y,
              info.active_width, info.active_height, fennic_cli::jsonNumber(info.iso).c_str(),
              floats(info.wb, 4).c_str(), info.orientation, fennic_cli::jsonString(info.make).c_str(),
              fennic_cli::jsonString(info.model).c_str());
  // The JSON is already printed by now, so a failed image write shows only in the message on
  // standard error and in exit code 1.
  int rc = 0;
  if (!out.empty() && !fennic_cli::writeFloatImage(out, fennic_mosaic_pixels(m), size_t(info.width),
                                                   size_t(info.height), 1)) {
    std::fprintf(stderr, "fennic_cli: cannot write %s\n", out.c_str());
    rc = 1;
  }
  fennic_mosaic_free(m);
  return rc;
}

FENNIC_CLI_COMMAND("mosaic", "FILE [--out OUT.pfm|.tif]  -- normalised Bayer mosaic and its levels", mosaic);
