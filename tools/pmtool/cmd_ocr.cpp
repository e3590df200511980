// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool ocr: the text the OCR engine reads in an image file, or the installed OCR languages.
#include "foundation/imageio/image_decoder.h"
#include "platform/text_recognition.h"
#include "tools/pmtool/command.h"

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
  vxlib::imageio::DecodeOptions options;
  options.applyOrientation = true; // text is read upright
  vxlib::imageio::Image image;
  std::string error;
  if (!vxlib::imageio::decodeFile(path, options, image, &error)) {
    std::fprintf(stderr, "pmtool: ocr: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  std::string text;
  if (!pm::platform::recognizeText(image.pixels.data(), image.width, image.height, image.rowBytes, text,
                                   error)) {
    std::fprintf(stderr, "pmtool: ocr: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  std::printf("%s\n", text.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

PMTOOL_COMMAND("ocr", "FILE | --languages  text read in an image file; the installed OCR languages",
               ocrCommand);
