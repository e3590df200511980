// SPDX-License-Identifier: GPL-3.0-or-later
// fennic_cli color FILE: prints the camera colour description as JSON.
#include "fennic_ffi/fennic_ffi.h"
#include "tools/fennic_cli/command.h"
#include "tools/fennic_cli/output.h"

#include <cstdio>
#include <string>

static int color(const fennic_cli::Args& args) {
  if (args.size() != 1) return fennic_cli::usageError("color needs one FILE");
  FennicCameraColor c{};
  const int32_t rc = fennic_camera_color(args[0].c_str(), &c);
  using fennic_cli::jsonNumber;
  std::string matrices = "[";
  for (int m = 0; m < c.count && m < 2; ++m) {
    matrices += m ? ",{" : "{";
    matrices += "\"illuminant\":" + std::to_string(c.illuminant[m]) + ",\"matrix\":[";
    for (int i = 0; i < 9; ++i) matrices += (i ? "," : "") + jsonNumber(c.matrix[m][i]);
    matrices += "]}";
  }
  matrices += "]";
  std::printf(
      "{\"ok\":%s,\"count\":%d,\"matrices\":%s,\"wb\":[%s,%s,%s],\"is_dng\":%s,\"make\":%s,\"model\":%s}\n",
      rc == 0 ? "true" : "false", c.count, matrices.c_str(), jsonNumber(c.wb[0]).c_str(),
      jsonNumber(c.wb[1]).c_str(), jsonNumber(c.wb[2]).c_str(), c.is_dng ? "true" : "false",
      fennic_cli::jsonString(c.make).c_str(), fennic_cli::jsonString(c.model).c_str());
  return rc == 0 ? 0 : 1;
}

FENNIC_CLI_COMMAND("color", "FILE  -- camera colour matrices and white balance", color);
