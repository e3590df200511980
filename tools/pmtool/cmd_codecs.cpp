// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool codecs: the image codec libraries this process found, what each reads and writes, and the HEIF
// summary.
#include "foundation/imageio/codec_probes.h"
#include "tools/pmtool/command.h"

#include <cstdio>
#include <string>

namespace {

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& item : list) out += (out.empty() ? "" : " ") + item;
  return out.empty() ? "-" : out;
}

int codecsCommand(const pmtool::Args& args) {
  if (!args.empty()) return pmtool::usageError("codecs: takes no arguments");
  const vxlib::imageio::CodecProbes& probes = vxlib::imageio::probeCodecs();
  const vxlib::imageio::HeifSupport& heif = vxlib::imageio::heifSupport();
  std::string out;
  for (const vxlib::imageio::CodecLibraryProbe& lib : probes.libraries) {
    out += lib.name + " " + (lib.present ? lib.version : std::string("missing")) + "\n";
    out += "  reads: " + joined(lib.decodes) + "\n";
    out += "  writes: " + joined(lib.encodes) + "\n";
    if (!lib.note.empty()) out += "  note: " + lib.note + "\n";
  }
  out += std::string("HEIC decode: ") + (heif.canDecode ? heif.decodeRoute : "none") + "\n";
  out += std::string("HEIC encode: ") + (heif.canEncode ? heif.encodeRoute : "none") + "\n";
  out += "notice: " + heif.notice + "\n";
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

PMTOOL_COMMAND("codecs", "  image codec libraries found, what each reads and writes, and HEIC routes",
               codecsCommand);
