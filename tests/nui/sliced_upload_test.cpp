// SPDX-License-Identifier: GPL-3.0-or-later
// The sliced texture upload against a counting fake renderer with a fake clock: every frame's
// share stays within its budget, each row goes in once and in order, the levels once at the end;
// a newer picture wins over one still uploading; a failing call drops the picture.
#include "nui/sliced_upload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Counts the calls and charges each its cost on the fake clock.
struct FakeRenderer : nui::SlicedUpload::Target {
  double clock = 0;
  double createMs = 0.5, rowMs = 0.01, levelsPerRowMs = 0.003;
  int created = 0, destroyed = 0, levelCalls = 0, nextImage = 1;
  int failRowsAt = -1;             // a rows call starting at this row fails
  std::vector<int> rowsOf;         // per row: how many times it went in
  std::vector<uint8_t> firstBytes; // the first byte of each row as it went in
  int width = 0, height = 0;

  int create(int w, int h, bool) override {
    clock += createMs;
    ++created;
    width = w, height = h;
    rowsOf.assign(size_t(h), 0);
    firstBytes.assign(size_t(h), 0);
    return nextImage++;
  }
  bool rows(int, int y, int count, const void* pixels) override {
    if (y == failRowsAt) return false;
    clock += rowMs * count;
    for (int r = y; r < y + count; ++r) {
      ++rowsOf[size_t(r)];
      firstBytes[size_t(r)] = static_cast<const uint8_t*>(pixels)[size_t(r) * size_t(width) * 4];
    }
    return true;
  }
  bool levels(int, const void*) override {
    clock += levelsPerRowMs * height;
    ++levelCalls;
    return true;
  }
  void destroy(int) override { ++destroyed; }
  double nowMs() override { return clock; }
};

std::vector<uint8_t> picture(int w, int h, uint8_t tag) {
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y) px[size_t(y) * size_t(w) * 4] = uint8_t(tag + y);
  return px;
}

// Frames until the upload is done (bounded); each frame's time on the fake clock.
std::optional<nui::SlicedUpload::Done> run(nui::SlicedUpload& upload, FakeRenderer& r, double budget,
                                           std::vector<double>& frames) {
  for (int i = 0; i < 10000 && upload.active(); ++i) {
    const double before = r.clock;
    auto done = upload.step(r, budget);
    frames.push_back(r.clock - before);
    if (done) return done;
  }
  return std::nullopt;
}

} // namespace

TEST(SlicedUpload, EachFrameStaysWithinItsBudgetAndEveryRowGoesInOnceInOrder) {
  struct Case {
    int w, h;
    double rowMs;
  };
  // A 2048-wide picture, one that fits a frame whole, one whose single row passes the budget.
  for (const Case& c : {Case{2048, 1365, 0.01}, Case{300, 100, 0.001}, Case{64, 3, 6.0}}) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", " << c.rowMs << " ms a row");
    FakeRenderer r;
    r.rowMs = c.rowMs;
    nui::SlicedUpload upload;
    const std::vector<uint8_t> px = picture(c.w, c.h, 7);
    upload.start("a", px.data(), c.w, c.h, false);
    std::vector<double> frames;
    const auto done = run(upload, r, 4.0, frames);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->name, "a");
    EXPECT_EQ(done->width, c.w);
    EXPECT_FALSE(upload.active());
    EXPECT_EQ(r.created, 1);
    EXPECT_EQ(r.levelCalls, 1);
    EXPECT_EQ(r.destroyed, 0) << "the finished texture is the caller's";
    for (int y = 0; y < c.h; ++y) {
      ASSERT_EQ(r.rowsOf[size_t(y)], 1) << "row " << y;
      ASSERT_EQ(r.firstBytes[size_t(y)], uint8_t(7 + y)) << "row " << y;
    }
    // Only a frame whose one step alone passes the budget (the texture and a first row, one
    // row, or the levels, which go in one call) may pass it.
    const double step = std::max({4.0, r.createMs + c.rowMs, r.levelsPerRowMs * c.h});
    for (double f : frames) EXPECT_LE(f, step + 1e-9);
    const double work = r.createMs + c.rowMs * c.h + r.levelsPerRowMs * c.h;
    if (c.rowMs * c.h > 4.0) {
      EXPECT_GE(frames.size(), size_t(work / 4.0));
    }
  }
}

TEST(SlicedUpload, ANewerPictureWinsOverOneStillUploading) {
  struct Case {
    int w2, h2;
    int created, destroyed; // a picture of the same size reuses the texture
  };
  for (const Case& c : {Case{1000, 800, 1, 0}, Case{900, 700, 2, 1}}) {
    FakeRenderer r;
    nui::SlicedUpload upload;
    const std::vector<uint8_t> a = picture(1000, 800, 10), b = picture(c.w2, c.h2, 100);
    upload.start("a", a.data(), 1000, 800, false);
    EXPECT_FALSE(upload.step(r, 4.0).has_value());
    upload.start("b", b.data(), c.w2, c.h2, false);
    EXPECT_EQ(upload.name(), "b");
    std::vector<double> frames;
    const auto done = run(upload, r, 4.0, frames);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->name, "b");
    EXPECT_EQ(done->height, c.h2);
    EXPECT_EQ(r.created, c.created);
    EXPECT_EQ(r.destroyed, c.destroyed);
    EXPECT_EQ(r.levelCalls, 1);
    // Every row of b went in after a's rows: none of a's is left in the texture.
    for (int y = 0; y < c.h2; ++y) ASSERT_EQ(r.firstBytes[size_t(y)], uint8_t(100 + y)) << "row " << y;
  }
}

TEST(SlicedUpload, AFailingCallOrACancelDropsThePictureAndItsTexture) {
  FakeRenderer r;
  r.failRowsAt = 0;
  nui::SlicedUpload upload;
  const std::vector<uint8_t> px = picture(512, 600, 1);
  upload.start("a", px.data(), 512, 600, false);
  EXPECT_FALSE(upload.step(r, 4.0).has_value());
  EXPECT_FALSE(upload.active());
  EXPECT_EQ(r.destroyed, 1);

  r.failRowsAt = -1;
  upload.start("b", px.data(), 512, 600, false);
  EXPECT_FALSE(upload.step(r, 1.0).has_value());
  upload.cancel(r);
  EXPECT_FALSE(upload.active());
  EXPECT_EQ(r.created, 2);
  EXPECT_EQ(r.destroyed, 2);
  EXPECT_FALSE(upload.step(r, 4.0).has_value());
}

// Pixels whose owner is given are read from the owner's bytes (held until done), not copied:
// bytes changed after start show in the texture; an owner of other bytes is not taken.
TEST(SlicedUpload, PixelsHeldByTheirOwnerAreBorrowedUntilDone) {
  FakeRenderer r;
  nui::SlicedUpload upload;
  auto bytes = std::make_shared<std::vector<uint8_t>>(picture(700, 500, 3));
  std::shared_ptr<const uint8_t> owner(bytes, bytes->data());
  upload.start("a", bytes->data(), 700, 500, false, owner);
  EXPECT_EQ(owner.use_count(), 3); // bytes, owner and the upload
  (*bytes)[0] = 250;
  std::vector<double> frames;
  ASSERT_TRUE(run(upload, r, 4.0, frames).has_value());
  EXPECT_EQ(r.firstBytes[0], 250);
  EXPECT_EQ(owner.use_count(), 2) << "let go when done";

  const std::vector<uint8_t> other = picture(700, 500, 9);
  upload.start("b", other.data(), 700, 500, false, owner);
  EXPECT_EQ(owner.use_count(), 2) << "an owner of other bytes is not kept";
  ASSERT_TRUE(run(upload, r, 4.0, frames).has_value());
  EXPECT_EQ(r.firstBytes[0], 9);
}
