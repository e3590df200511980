// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer HUD's pictures and emoji: the picture filler's fitting and pixel formats, the cached
// texture rules, emoji names, and the dashed outline, against the recording back end (no GL).
#include "nui/viewer_hud.h"
#include "win/stage/vg/recording_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using vxlib::imageio::Image;
using vxlib::imageio::PixelFormat;

// Gives the IEEE half-precision bits: 0x3c00 is 1.0, 0x7c00 and 0xfc00 are the infinities and
// 0x7e00 is a quiet NaN. NaN is tested first because it compares unequal to everything and would
// otherwise fall through to the last return as zero. Any other finite value also comes back as
// zero, so a test that needs 0.5, say, must extend this first.
uint16_t floatToHalf(float f) {
  if (std::isnan(f)) return 0x7e00;
  if (std::isinf(f)) return f > 0 ? 0x7c00 : 0xfc00;
  if (f == 0) return 0;
  if (f == 1.0f) return 0x3c00;
  return 0; // only the values above are used
}

// One opaque red pixel row of w pixels in the given format.
Image redImage(PixelFormat format, int w, int h) {
  Image im;
  im.width = w;
  im.height = h;
  im.format = format;
  const uint32_t bpp = vxlib::imageio::bytesPerPixel(format);
  // Rows are packed without padding, which is what lets the loop below find pixel i at i * bpp
  // without looking at its row. A wider stride would need the row worked out too.
  im.rowBytes = uint64_t(w) * bpp;
  im.pixels.assign(im.rowBytes * uint64_t(h), 0);
  for (int i = 0; i < w * h; i++) {
    uint8_t* p = im.pixels.data() + size_t(i) * bpp;
    for (int c = 0; c < 4; c++) {
      const bool on = c == 0 || c == 3;
      // Full strength is written in each format's own encoding: 255, 65535, half 0x3c00 or 1.0f.
      // The wider channels go in through memcpy because the pixels are a plain byte buffer.
      switch (format) {
      case PixelFormat::rgba8: p[c] = on ? 255 : 0; break;
      case PixelFormat::rgba16: {
        const uint16_t v = on ? 65535 : 0;
        std::memcpy(p + c * 2, &v, 2);
        break;
      }
      case PixelFormat::rgba16f: {
        const uint16_t v = on ? floatToHalf(1.0f) : 0;
        std::memcpy(p + c * 2, &v, 2);
        break;
      }
      case PixelFormat::rgba32f: {
        const float v = on ? 1.0f : 0.0f;
        std::memcpy(p + c * 4, &v, 4);
        break;
      }
      }
    }
  }
  return im;
}

// Runs the filler into an n by n square of four bytes a pixel. The buffer starts at zero, so
// whatever the filler leaves alone reads as transparent black, which the letterbox test relies on.
// Pass ok to see a refusal; without it the result is dropped.
std::vector<unsigned char> fill(const Image& im, int n, bool* ok = nullptr) {
  std::vector<unsigned char> out(size_t(n) * n * 4, 0);
  const bool r = pmv::fillPicture(im, out.data(), n);
  if (ok) *ok = r;
  return out;
}

// A 2 by 1 image scaled by 2 covers 4 by 2 of the square. Centred, that leaves one clear row above
// and one below, so rows 1 and 2 are red.
TEST(ViewerHudPicture, WideImageIsLetterboxedInTheSquare) {
  const std::vector<unsigned char> out = fill(redImage(PixelFormat::rgba8, 2, 1), 4);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) {
      const unsigned char* p = &out[size_t(y * 4 + x) * 4];
      const bool inside = y == 1 || y == 2;
      EXPECT_EQ(p[0], inside ? 255 : 0) << x << "," << y;
      EXPECT_EQ(p[1], 0);
      EXPECT_EQ(p[2], 0);
      EXPECT_EQ(p[3], inside ? 255 : 0) << x << "," << y;
    }
}

TEST(ViewerHudPicture, StraightAlphaIsPremultiplied) {
  Image im;
  im.width = im.height = 1;
  im.rowBytes = 4;
  im.pixels = {255, 255, 255, 128};
  im.hasAlpha = true;
  // Each colour channel becomes 255 * 128 / 255 = 128, while alpha stays as it was. The
  // premultiplied case below must pass its 100s through without multiplying again.
  EXPECT_EQ(fill(im, 1), (std::vector<unsigned char>{128, 128, 128, 128}));
  im.premultiplied = true;
  im.pixels = {100, 100, 100, 128};
  EXPECT_EQ(fill(im, 1), (std::vector<unsigned char>{100, 100, 100, 128}));
  im.hasAlpha = false; // alpha is ignored without hasAlpha
  EXPECT_EQ(fill(im, 1), (std::vector<unsigned char>{100, 100, 100, 255}));
}

// The rgba8 output serves as the reference, so a fault in reading one of the wider formats shows
// as a difference in bytes. The 3 by 2 source in a square of 6 also takes the comparison through
// scaling and clear bands.
TEST(ViewerHudPicture, EveryFormatGivesTheSameBytes) {
  const std::vector<unsigned char> want = fill(redImage(PixelFormat::rgba8, 3, 2), 6);
  for (PixelFormat f : {PixelFormat::rgba16, PixelFormat::rgba16f, PixelFormat::rgba32f})
    EXPECT_EQ(fill(redImage(f, 3, 2), 6), want) << int(f);
}

// An infinity or NaN must count as zero in its own channel only. Red and alpha stay full, so the
// pixel still comes out as opaque red.
TEST(ViewerHudPicture, NonFiniteHalfFloatsContributeNothing) {
  for (float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    Image im = redImage(PixelFormat::rgba16f, 1, 1);
    const uint16_t v = floatToHalf(bad);
    std::memcpy(im.pixels.data() + 2, &v, 2); // green
    const std::array<float, 4> px = pmv::readPixelRGBA(im, 0, 0);
    EXPECT_EQ(px[0], 1.0f);
    EXPECT_EQ(px[1], 0.0f);
    EXPECT_EQ(fill(im, 1), (std::vector<unsigned char>{255, 0, 0, 255}));
  }
}

// Each case damages one thing in a valid 2 by 2 rgba8 image, which has 8 bytes a row and 16 in
// all. The stride of 7 and the 15 remaining bytes are each one short of enough, and the largest
// width would need 8589934588 bytes a row, more than 32 bits can hold.
TEST(ViewerHudPicture, MalformedImagesAreRefused) {
  struct Case {
    const char* what;
    std::function<void(Image&)> spoil;
  };
  const Case cases[] = {
      {"zero width", [](Image& im) { im.width = 0; }},
      {"negative height", [](Image& im) { im.height = -1; }},
      {"no pixels", [](Image& im) { im.pixels.clear(); }},
      {"stride below a row", [](Image& im) { im.rowBytes = 7; }},
      {"bytes short of the last row", [](Image& im) { im.pixels.resize(im.pixels.size() - 1); }},
      {"stride that overflows", [](Image& im) { im.rowBytes = std::numeric_limits<uint64_t>::max() / 2; }},
      {"width that overflows", [](Image& im) { im.width = std::numeric_limits<int32_t>::max(); }},
      {"unknown format", [](Image& im) { im.format = PixelFormat(7); }},
  };
  for (const Case& c : cases) {
    // A fresh image for every case, so that one kind of damage cannot hide another.
    Image im = redImage(PixelFormat::rgba8, 2, 2);
    c.spoil(im);
    bool ok = true;
    fill(im, 4, &ok);
    EXPECT_FALSE(ok) << c.what;
  }
}

// A name is "emoji." and then the text's code points in lower-case hex, joined by hyphens when
// there are several. Broken UTF-8 and empty text give no name at all, rather than a name for the
// part that could be read.
TEST(ViewerHudEmoji, Names) {
  struct Case {
    std::string text;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"\xF0\x9F\x93\x81", "emoji.1f4c1"},
      {"A", "emoji.41"},
      {"\xE2\x9D\xA4\xEF\xB8\x8F", "emoji.2764-fe0f"},
      {"\x9F", std::nullopt},
      {"\xF0\x9F\x93", std::nullopt},
      {"\xF8", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pmv::emojiSymbolName(c.text), c.name) << c.text;
}

// Leading spaces and a sign are accepted, and reading stops at the first character that is not a
// digit. No digits give 0, which a caller cannot tell from a real id of 0, and a number too large
// is held at the int64 maximum.
TEST(ViewerHudIds, DecimalIds) {
  EXPECT_EQ(pmv::readDecimalId("-42"), -42);
  EXPECT_EQ(pmv::readDecimalId("  17x"), 17);
  EXPECT_EQ(pmv::readDecimalId("+5"), 5);
  EXPECT_EQ(pmv::readDecimalId("x1"), 0);
  EXPECT_EQ(pmv::readDecimalId(""), 0);
  EXPECT_EQ(pmv::readDecimalId("99999999999999999999"), std::numeric_limits<int64_t>::max());
}

// Gives each test a HUD context on the recording back end, with a frame already open. rec_ is kept
// only to look at what was recorded; the fixture does not delete it.
class ViewerHudRecording : public ::testing::Test {
protected:
  void SetUp() override {
    rec_ = new vg::RecordingBackend;
    vg_ = nvgCreateWithBackend(rec_);
    ctx_.vg = vg_;
    nvgBeginFrame(vg_, 200, 200, 1);
  }
  void TearDown() override {
    nvgCancelFrame(vg_);
    // The images are cleared while the renderer context still exists, since giving up a texture
    // needs it.
    ctx_.images.clear(vg_);
    nvgDelete(vg_);
  }
  vg::RecordingBackend* rec_ = nullptr;
  NVGcontext* vg_ = nullptr;
  pmv::Ctx ctx_;
};

TEST_F(ViewerHudRecording, CachedImageCallsTheFillerOncePerKey) {
  int calls = 0;
  auto filler = [&](unsigned char* px, int n) {
    calls++;
    // The filler is promised a zeroed buffer, so it may write only the pixels it covers.
    for (int i = 0; i < n * n * 4; i++) EXPECT_EQ(px[i], 0);
    return true;
  };
  // A size of 0 gives no image and is not held against the key: the same key at size 3 still
  // reaches the filler.
  EXPECT_EQ(ctx_.cachedImage("k", 0, filler), nullptr);
  EXPECT_EQ(calls, 0);
  const nui::ImageStore::Entry* e = ctx_.cachedImage("k", 3, filler);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->width, 3);
  EXPECT_FALSE(e->hdr);
  EXPECT_EQ(ctx_.cachedImage("k", 3, filler), e);
  EXPECT_EQ(calls, 1);
  // A refused image is remembered and not tried again.
  EXPECT_EQ(ctx_.cachedImage("bad", 3, [&](unsigned char*, int) { return ++calls, false; }), nullptr);
  EXPECT_EQ(ctx_.cachedImage("bad", 3, [&](unsigned char*, int) { return ++calls, false; }), nullptr);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(ctx_.failedImages.count("bad"));
}

TEST_F(ViewerHudRecording, PicturesAreKeyedBySizeAndMalformedOnesFail) {
  auto im = std::make_shared<Image>(redImage(PixelFormat::rgba8, 2, 1));
  // A missing picture or a size of 0 returns before anything is stored.
  EXPECT_EQ(pmv::picture(ctx_, "icon|x", nullptr, 8), nullptr);
  EXPECT_EQ(pmv::picture(ctx_, "icon|x", im.get(), 0), nullptr);
  EXPECT_TRUE(ctx_.images.entries.empty());
  EXPECT_NE(pmv::picture(ctx_, "icon|x", im.get(), 8), nullptr);
  EXPECT_TRUE(ctx_.images.entries.count("icon|x|8"));
  Image broken;
  EXPECT_EQ(pmv::picture(ctx_, "icon|y", &broken, 8), nullptr);
  EXPECT_TRUE(ctx_.failedImages.count("icon|y|8"));

  // The Edit button's picture at UI scale 2.
  auto snap = std::make_shared<PMViewerHUDSnapshot>();
  snap->editIcon = im;
  snap->editIconName = "Edit";
  ctx_.snapshot = snap;
  ctx_.scale = 2;
  ctx_.viewWidth = ctx_.viewHeight = 200;
  ctx_.drawActionButtons();
  // The size in the key is in pixels: the 14-point icon at scale 2 is stored under 28, apart from
  // the copy made for scale 1.
  EXPECT_TRUE(ctx_.images.entries.count("icon|Edit|28"));
}

TEST_F(ViewerHudRecording, DashedSidesAreFourOnThreeOff) {
  // Stroke width 1 on an 11-point square: each side runs 10 points, from 0.5 to 10.5.
  ctx_.strokeDashedRect({0, 0, 11, 11}, nvgRGB(255, 255, 255), 1);
  // Ends the frame whose calls are read below and opens another, so that TearDown still has a
  // frame to cancel.
  nvgEndFrame(vg_);
  nvgBeginFrame(vg_, 200, 200, 1);
  ASSERT_EQ(rec_->calls.size(), 1u);
  const auto& paths = rec_->calls[0].paths;
  ASSERT_EQ(paths.size(), 8u); // two dashes a side
  auto xRange = [](const vg::PathGeometry& g) {
    float lo = 1e9f, hi = -1e9f;
    for (const vg::Vertex& v : g.fringe) lo = std::min(lo, v.x), hi = std::max(hi, v.x);
    return std::make_pair(lo, hi);
  };
  // The stroke strip reaches half a pixel of anti-aliasing past the dash's ends at most.
  auto first = xRange(paths[0]), second = xRange(paths[1]);
  EXPECT_NEAR(first.first, 0.5f, 0.75f);
  EXPECT_NEAR(first.second, 4.5f, 0.75f);
  EXPECT_NEAR(second.first, 7.5f, 0.75f);
  // The second dash starts 7 points along, at 7.5, and is cut at the corner after 3 points instead
  // of running its full 4.
  EXPECT_NEAR(second.second, 10.5f, 0.75f);
}

// A stroke of width 2 is drawn 1 point inside each edge, so a 2-point square has sides of length
// 0. Either no call or a call without geometry is accepted.
TEST_F(ViewerHudRecording, SidesOfNoLengthAddNothing) {
  ctx_.strokeDashedRect({0, 0, 2, 2}, nvgRGB(255, 255, 255), 2);
  nvgEndFrame(vg_);
  nvgBeginFrame(vg_, 200, 200, 1);
  for (const auto& c : rec_->calls) EXPECT_TRUE(c.paths.empty() || c.paths[0].fringe.empty());
}

} // namespace
