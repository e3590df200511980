// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool ocr: the text the search index reads in a photo (the same reading), or the installed OCR
// languages.
#include "platform/text_recognition.h"
#include "search/vision_analysis.h"
#include "tools/pmtool/command.h"
#include "tools/pmtool/input_arguments.h"
#include "win/app/layer_services.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kOcrUsage = "usage: pmtool ocr FILE | pmtool ocr --languages";

int ocrCommand(const pmtool::Args& args) {
  if (args.size() != 1) return pmtool::usageError(kOcrUsage);
  if (args[0] == "--languages") {
    std::string error;
    std::vector<std::string> languages;
    const bool available = pm::platform::ocrAvailable(&error, &languages);
    std::printf("languages:");
    for (const std::string& tag : languages) std::printf(" %s", tag.c_str());
    std::printf("\n");
    if (!available) {
      std::fflush(stdout);
      std::fprintf(stderr, "pmtool: ocr: %s\n", error.c_str());
      return 1;
    }
    std::printf("recognizer: %s\n", pm::platform::ocrLanguage().c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  const std::string& path = args[0];
  if (path.empty() || path[0] == '-') return pmtool::usageError(kOcrUsage);
  if (const std::string why = pmtool::unreadablePhoto(path); !why.empty()) {
    std::fprintf(stderr, "pmtool: ocr: %s: %s\n", path.c_str(), why.c_str());
    return 1;
  }
  // The search index's own reading: the photo decoded upright at the analysis size, then read.
  pm::app::installLayerServices();
  std::string text, error;
  if (!pm::search::vision::readPhotoText(path, text, error)) {
    std::fprintf(stderr, "pmtool: ocr: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  std::printf("%s\n", text.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

PMTOOL_COMMAND("ocr",
               "FILE | --languages  text the search index reads in a photo; the installed OCR languages",
               ocrCommand);
