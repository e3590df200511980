// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool filekind: what the program makes of a file name (its kind name and every kind test).
#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "tools/pmtool/command.h"

#include <cstdio>

namespace {

int filekindCommand(const pmtool::Args& args) {
  if (args.size() != 1) return pmtool::usageError("usage: pmtool filekind NAME");
  const std::string& name = args[0];
  namespace ft = pm::filetypes;
  std::printf("kind: %s\n", ft::kindName(pm::path::extension(name)).c_str());
  const std::pair<const char*, bool (*)(std::string_view)> tests[] = {
      {"raw", ft::isRawFile},
      {"secondary-raw", ft::isSecondaryRawFile},
      {"preview-only-raw", ft::isPreviewOnlyRaw},
      {"vector", ft::isVectorDocument},
      {"pdf-family", ft::isPdfFamilyDocument},
      {"pdf-renderer", ft::isPdfRendererDocument},
      {"video", ft::isVideoFile},
      {"audio", ft::isAudioFile},
      {"media", ft::isMediaFile},
      {"mask", ft::isMaskFile},
      {"sidecar", ft::isSidecarFile},
      {"supported", ft::isSupportedFile},
      {"raster", ft::isRasterImageFile},
  };
  for (const auto& [label, test] : tests) std::printf("%s: %s\n", label, test(name) ? "true" : "false");
  return 0;
}

} // namespace

PMTOOL_COMMAND("filekind", "NAME  the kind name and kind tests of a file name", filekindCommand);
