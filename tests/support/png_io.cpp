// SPDX-License-Identifier: GPL-3.0-or-later
// PNG reading and writing for drawing tests.
#include "tests/support/png_io.h"

#include "tests/support/test_support.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pm::test {

bool writePng(const std::string& path, int w, int h, const std::vector<unsigned char>& rgba) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = unsigned(w);
  img.height = unsigned(h);
  img.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&img, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

bool readPng(const std::string& path, int* w, int* h, std::vector<unsigned char>* rgba) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGBA;
  rgba->resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgba->data(), 0, nullptr)) return false;
  *w = int(img.width);
  *h = int(img.height);
  return true;
}

ImageDiff compareImages(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  ImageDiff d;
  if (a.size() != b.size() || a.empty()) {
    d.maxDifference = 255;
    return d;
  }
  size_t good = 0, n = a.size() / 4;
  for (size_t i = 0; i < n; i++) {
    int worst = 0;
    for (int c = 0; c < 4; c++) worst = std::max(worst, std::abs(int(a[i * 4 + c]) - int(b[i * 4 + c])));
    if (worst <= 3) good++;
    d.maxDifference = std::max(d.maxDifference, worst);
  }
  d.fractionWithin3 = double(good) / double(n);
  return d;
}

::testing::AssertionResult matchesGolden(const std::string& name, int w, int h,
                                         const std::vector<unsigned char>& rgba) {
  std::string golden = std::string(PM_SOURCE_DIR) + "/tests/data/golden/" + name + ".png";
  const char* update = std::getenv("PM_UPDATE_GOLDENS");
  if (update && std::string(update) == "1") {
    if (!writePng(golden, w, h, rgba)) return ::testing::AssertionFailure() << "cannot write " << golden;
    return ::testing::AssertionSuccess();
  }
  int gw = 0, gh = 0;
  std::vector<unsigned char> ref;
  if (!readPng(golden, &gw, &gh, &ref))
    return ::testing::AssertionFailure()
           << "no golden image " << golden << " (run scripts/update-goldens.sh)";
  std::string actual = std::string(PM_BINARY_DIR) + "/golden-actual-" + name + ".png";
  if (gw != w || gh != h) {
    writePng(actual, w, h, rgba);
    return ::testing::AssertionFailure()
           << "size " << w << "x" << h << " differs from the golden's " << gw << "x" << gh;
  }
  ImageDiff d = compareImages(rgba, ref);
  if (d.fractionWithin3 >= 0.995 && d.maxDifference <= 32) return ::testing::AssertionSuccess();
  writePng(actual, w, h, rgba);
  return ::testing::AssertionFailure()
         << name << ": " << d.fractionWithin3 * 100 << "% of pixels within 3, max " << d.maxDifference
         << " (actual image: " << actual << ")";
}

} // namespace pm::test
