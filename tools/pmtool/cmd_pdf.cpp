// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool pdf: the page count of a PDF document, and one page rendered to a PNG file.
#include "foundation/imageio/image_encoder.h"
#include "platform/pdf_pages.h"
#include "tools/pmtool/command.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace {

constexpr const char* kPdfUsage = "usage: pmtool pdf FILE [--page N] [--size PIXELS] [-o out.png]";

bool parsePdfNumber(const std::string& text, int32_t& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

int pdfCommand(const pmtool::Args& args) {
  std::string input;
  std::string output;
  int32_t page = 1;
  int32_t size = 1024;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--page" && hasValue) {
      if (!parsePdfNumber(args[++i], page)) return pmtool::usageError(kPdfUsage);
    } else if (a == "--size" && hasValue) {
      if (!parsePdfNumber(args[++i], size)) return pmtool::usageError(kPdfUsage);
    } else if (a == "-o" && hasValue) {
      output = args[++i];
    } else if (input.empty() && !a.empty() && a[0] != '-') {
      input = a;
    } else {
      return pmtool::usageError(kPdfUsage);
    }
  }
  if (input.empty()) return pmtool::usageError(kPdfUsage);
  int32_t count = 0;
  std::string error;
  if (!pm::platform::pdfPageCount(input, count, &error)) {
    std::fprintf(stderr, "pmtool: pdf: %s: %s\n", input.c_str(), error.c_str());
    return 1;
  }
  std::printf("pages: %d\n", count);
  if (!output.empty()) {
    vxlib::imageio::Image image;
    if (!pm::platform::renderPdfPage(input, page, size, image, &error)) {
      std::fflush(stdout);
      std::fprintf(stderr, "pmtool: pdf: %s: %s\n", input.c_str(), error.c_str());
      return 1;
    }
    vxlib::imageio::EncodeOptions options;
    options.format = vxlib::imageio::EncodeFormat::png;
    if (!vxlib::imageio::encodeToFile(output, vxlib::imageio::viewOf(image), options, &error)) {
      std::fflush(stdout);
      std::fprintf(stderr, "pmtool: pdf: %s: %s\n", output.c_str(), error.c_str());
      return 1;
    }
    std::printf("page %d: %dx%d pixels, %ux%u points\n", page, image.width, image.height, image.sourceWidth,
                image.sourceHeight);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

PMTOOL_COMMAND("pdf", "FILE [--page N] [--size PIXELS] [-o out.png]  page count; a page rendered to PNG",
               pdfCommand);
