// SPDX-License-Identifier: GPL-3.0-or-later
// A JPEG re-coded as it decodes, into a JPEG and a TIFF: the very file that decoding it and
// encoding the pixels writes, for a picture cut in strips, a single-strip one, a grey one and a
// truncated one; refusals for CMYK, garbage, nothing and a format it does not write.
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_encoder.h"
#include "foundation/imageio/jpeg_transcode.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A named room of its own: the test sources of the folder are built as one unit.
namespace jpeg_transcode_test {

using namespace vxlib::imageio;

// A JPEG of a noisy gradient from our encoder.
std::string sourceJpeg(int w, int h) {
  std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
  uint32_t seed = 99;
  for (size_t i = 0; i < rgba.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    rgba[i] = i % 4 == 3 ? 255 : uint8_t((i / 4 % size_t(w)) * 200 / size_t(w) + (seed >> 27));
  }
  EncodeOptions options;
  options.quality = 0.9;
  const PixelView view{rgba.data(), int64_t(w) * 4, w, h, PixelFormat::rgba8, false, false};
  std::string bytes, error;
  EXPECT_TRUE(encode(view, options, bytes, &error)) << error;
  return bytes;
}

// What the decoder and the encoder write for the same file and options.
std::string decodedThenEncoded(const std::string& jpeg, const EncodeOptions& options) {
  DecodeOptions decode;
  decode.pixelFormat = PixelFormat::rgba8;
  Image image;
  std::string error, bytes;
  EXPECT_TRUE(decodeData(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), decode, image, &error))
      << error;
  EXPECT_TRUE(encode(viewOf(image), options, bytes, &error)) << error;
  return bytes;
}

TEST(JpegTranscode, WritesTheFileDecodingAndEncodingWrite) {
  EncodeOptions options;
  options.quality = 0.8;
  options.dpi = 72;
  options.iccProfile = std::string(300, 'p'); // carried as the APP2 segments, whatever it holds
  struct Case {
    const char* name;
    std::string jpeg;
  };
  std::vector<Case> cases{{"in strips", sourceJpeg(2402, 1803)}, {"one strip", sourceJpeg(301, 97)}};
  const std::string whole = cases.front().jpeg;
  cases.push_back({"truncated", whole.substr(0, whole.size() / 2)});
  if (pm::test::haveProgram("convert")) {
    const std::string dir = pm::test::makeTempDir("transcode");
    const std::string grey = dir + "/grey.jpg";
    ASSERT_EQ(
        pm::test::run({"convert", "-size", "120x80", "gradient:white-black", "-colorspace", "Gray", grey}),
        0);
    cases.push_back({"grey", pm::test::readFile(grey)});
  }
  for (const Case& c : cases)
    for (const EncodeFormat format : {EncodeFormat::jpeg, EncodeFormat::tiff}) {
      SCOPED_TRACE(std::string(c.name) + (format == EncodeFormat::tiff ? " to TIFF" : " to JPEG"));
      options.format = format;
      std::string bytes, error;
      ASSERT_TRUE(transcodeJpeg(reinterpret_cast<const uint8_t*>(c.jpeg.data()), c.jpeg.size(), options,
                                bytes, &error))
          << error;
      EXPECT_TRUE(bytes == decodedThenEncoded(c.jpeg, options)) << "the transcoded file differs";
    }
}

TEST(JpegTranscode, RefusesWhatItCannotRecode) {
  std::vector<std::pair<std::string, std::string>> cases{{"garbage", "jpeg decoding failed"},
                                                         {"", "empty image"}};
  cases.front().first = std::string("\xFF\xD8\xFF\xE0") + " not a JPEG at all";
  if (pm::test::haveProgram("convert")) {
    const std::string dir = pm::test::makeTempDir("transcode");
    const std::string cmyk = dir + "/ink.jpg";
    ASSERT_EQ(pm::test::run({"convert", "-size", "40x30", "gradient:red-blue", "-colorspace", "CMYK", cmyk}),
              0);
    cases.push_back({pm::test::readFile(cmyk), "this JPEG's colours are CMYK"});
  }
  for (const EncodeFormat format : {EncodeFormat::jpeg, EncodeFormat::tiff})
    for (const auto& [jpeg, text] : cases) {
      EncodeOptions options;
      options.format = format;
      std::string bytes = "old", error;
      EXPECT_FALSE(
          transcodeJpeg(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), options, bytes, &error));
      EXPECT_TRUE(bytes.empty());
      EXPECT_EQ(error.rfind(text, 0), 0u) << error;
    }
  EncodeOptions png;
  png.format = EncodeFormat::png;
  const std::string jpeg = sourceJpeg(16, 16);
  std::string bytes, error;
  EXPECT_FALSE(transcodeJpeg(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), png, bytes, &error));
  EXPECT_EQ(error, "only JPEG and TIFF are written as the JPEG decodes");
}

} // namespace jpeg_transcode_test
