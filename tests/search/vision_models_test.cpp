// SPDX-License-Identifier: GPL-3.0-or-later
// The vision models' inputs and outputs: the face input's scaling, the decoding and suppression
// of face candidates, the similarity input and its print; and the tiny face-shaped and embedding
// models run by the real runtime.
#include "ai/model_runtime.h"
#include "search/vision_models.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

namespace vision = pm::search::vision;
using pm::ai::VXAITensor;
using vxlib::imageio::Image;

// An opaque single-colour image with tightly packed four-byte pixels. Since rowBytes is exactly
// width × 4, the loop can walk the whole buffer in steps of four without treating row ends
// specially.
Image picture(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  Image p;
  p.width = width;
  p.height = height;
  p.rowBytes = uint64_t(width) * 4;
  p.pixels.resize(p.rowBytes * uint64_t(height));
  for (size_t i = 0; i < p.pixels.size(); i += 4) {
    p.pixels[i] = r;
    p.pixels[i + 1] = g;
    p.pixels[i + 2] = b;
    p.pixels[i + 3] = 255;
  }
  return p;
}

// A failed load is recorded with EXPECT, which does not stop the test, and null is returned.
// Callers must therefore assert on the session before they dereference it.
std::unique_ptr<pm::ai::ModelSession> open(const std::string& file) {
  std::string error;
  auto session = pm::ai::openModel(pm::test::dataPath("ai/" + file), &error);
  EXPECT_TRUE(session) << file << ": " << error;
  return session;
}

// The rows and columns of the face input's blue plane that hold anything.
void writtenExtent(const std::vector<float>& input, int& rows, int& columns) {
  // The extent is one past the last non-zero value, and 0 × 0 for an empty plane. A written zero
  // looks the same as an untouched cell, so the picture's blue must not be 0.
  rows = columns = 0;
  for (int r = 0; r < vision::kFaceSide; ++r)
    for (int c = 0; c < vision::kFaceSide; ++c)
      if (input[size_t(r) * vision::kFaceSide + c] != 0) {
        rows = std::max(rows, r + 1);
        columns = std::max(columns, c + 1);
      }
}

TEST(VisionFaces, ThePictureFillsTheTopLeftOfTheInput) {
  const size_t plane = size_t(vision::kFaceSide) * vision::kFaceSide;
  // The smaller ratio wins, so the whole picture fits. 1024 × 768: min(640 / 1024, 640 / 768) =
  // 0.625, giving 640 columns and 768 × 0.625 = 480 rows. 2 × 2000: s = 0.32 and the width would
  // be 0.64 of a column, yet one column must still be written.
  struct Case {
    int width, height;
    float s;
    int rows, columns;
  } cases[] = {{1024, 768, 0.625f, 480, 640}, {2, 2000, 0.32f, 640, 1}, {640, 640, 1.0f, 640, 640}};
  for (const Case& c : cases) {
    const Image p = picture(c.width, c.height, 10, 20, 30);
    const float s = std::min(640.0f / float(c.height), 640.0f / float(c.width));
    EXPECT_FLOAT_EQ(c.s, s);
    // Zeroed afresh for each case, because writtenExtent takes anything non-zero as written by
    // fillFaceInput.
    std::vector<float> input(3 * plane, 0.0f);
    vision::fillFaceInput(p, input.data(), vision::kFaceSide, s);
    int rows = 0, columns = 0;
    writtenExtent(input, rows, columns);
    EXPECT_EQ(c.rows, rows) << c.width << "x" << c.height;
    EXPECT_EQ(c.columns, columns) << c.width << "x" << c.height;
    // Blue, green, red planes of unscaled byte values.
    EXPECT_FLOAT_EQ(30, input[0]);
    EXPECT_FLOAT_EQ(20, input[plane]);
    EXPECT_FLOAT_EQ(10, input[2 * plane]);
  }
}

// The outputs of one stride: anchors given as (index, c, o, bbox[4]); others score 0.
struct Anchor {
  // Position in the stride's flat list of anchors. It must stay below the count given to
  // addStride, which writes without a range check.
  size_t index;
  float c, o;
  float bbox[4];
};
// Appends the tensors of one stride, named by a prefix and the stride, such as cls_8. With withObj
// false the obj tensor is left out, which makes the stride incomplete. Calls can be repeated on
// the same vector to build a model with several strides.
void addStride(std::vector<VXAITensor>& out, int stride, const std::vector<Anchor>& anchors,
               size_t count = 100, bool withObj = true) {
  const std::string t = std::to_string(stride);
  VXAITensor cls{"cls_" + t, std::vector<float>(count, 0.0f), {1, int64_t(count), 1}};
  VXAITensor obj{"obj_" + t, std::vector<float>(count, 0.0f), {1, int64_t(count), 1}};
  VXAITensor bbox{"bbox_" + t, std::vector<float>(4 * count, 0.0f), {1, int64_t(count), 4}};
  for (const Anchor& a : anchors) {
    cls.data[a.index] = a.c;
    obj.data[a.index] = a.o;
    // The four box values of an anchor lie side by side: anchor 5 takes the elements 20 to 23.
    for (int k = 0; k < 4; ++k) bbox.data[4 * a.index + k] = a.bbox[k];
  }
  out.push_back(cls);
  if (withObj) out.push_back(obj);
  out.push_back(bbox);
}

TEST(VisionFaces, CandidatesAreDecodedSuppressedAndCounted) {
  const float l = 0; // log(1): a box of the stride's size
  // At stride 8 with s = 0.25 a box of k × 8 input pixels spans 32 k pixels of the picture.
  // Nested boxes: A 40 × 16 centred on anchor 0, B 24 × 8 (or 24 × 8.27) inside it, centred the same
  // (anchor 1 moved back by one cell): 192 / 640 = 0.3 exactly.
  const Anchor a{0, 0.9f, 0.9f, {0, 0, std::log(5.0f), std::log(2.0f)}};
  const Anchor b03{1, 0.8f, 0.8f, {-1, 0, std::log(3.0f), l}};
  // Just over the limit: the height is 8 × 1.0333 = 8.27, so the area is 24 × 8.27 = 198.4, and
  // 198.4 / 640 = 0.31 with B still wholly inside A.
  const Anchor b031{1, 0.8f, 0.8f, {-1, 0, std::log(3.0f), std::log(1.0333f)}};
  // A face 23 × 40 pixels of the picture (5.75 × 10 input pixels) over a larger, weaker one.
  const Anchor small{0, 0.95f, 0.95f, {0, 0, std::log(0.71875f), std::log(1.25f)}};
  // 8 × 10 input pixels, or 32 × 40 of the picture, so large enough to count if it survived. The
  // smaller box lies inside it and covers 57.5 / 80 = 0.72 of it, so the stronger small one
  // removes it. Filtering by size before suppression would give 1 face instead of 0.
  const Anchor under{1, 0.9f, 0.9f, {-1, 0, l, std::log(1.25f)}};
  struct Case {
    const char* what;
    std::vector<VXAITensor> outputs;
    bool ok;
    int32_t faces;
  };
  std::vector<Case> cases;
  // The builder fills the outputs in place. It is an auto parameter since every lambda passed here
  // has its own type.
  auto add = [&cases](const char* what, bool ok, int32_t faces, auto build) {
    Case c{what, {}, ok, faces};
    build(c.outputs);
    cases.push_back(std::move(c));
  };
  add("two apart", true, 2, [&](auto& o) {
    addStride(o, 8, {{5, 0.9f, 0.9f, {0.5f, 0.5f, l, l}}, {60, 0.9f, 0.9f, {0.5f, 0.5f, l, l}}});
  });
  add("overlap of 0.3 keeps both", true, 2, [&](auto& o) { addStride(o, 8, {a, b03}); });
  add("overlap of 0.31 suppresses the weaker", true, 1, [&](auto& o) { addStride(o, 8, {a, b031}); });
  add("a face too small to count still suppresses", true, 0, [&](auto& o) {
    addStride(o, 8, {small, under});
  });
  // The first anchor sits exactly on the threshold, so the comparison must be strict. The second
  // shows that a full o of 1.0 does not carry a c of 0.3.
  add("scores of 0.6 and below are no faces", true, 0, [&](auto& o) {
    addStride(o, 8, {{5, 0.6f, 0.6f, {0, 0, l, l}}, {60, 0.3f, 1.0f, {0, 0, l, l}}});
  });
  // Stride 32 lacks obj_32, so its strong anchor 7 is ignored, while the complete stride 8 keeps
  // the call successful.
  add("a stride without all three outputs is skipped", true, 1, [&](auto& o) {
    addStride(o, 8, {{5, 0.9f, 0.9f, {0, 0, l, l}}});
    addStride(o, 32, {{7, 0.9f, 0.9f, {0, 0, l, l}}}, 100, false);
  });
  add("other strides add theirs", true, 2, [&](auto& o) {
    addStride(o, 8, {{5, 0.9f, 0.9f, {0, 0, l, l}}});
    addStride(o, 16, {{30, 0.9f, 0.9f, {0, 0, l, l}}});
  });
  // These two cases differ only in the stride. With the stride-8 outputs there, finding nothing is
  // a valid answer of 0 faces; with stride 16 alone and no candidate, the model counts as
  // unsuitable.
  add("no candidate at all but the stride-8 outputs", true, 0, [&](auto& o) { addStride(o, 8, {}); });
  add("no candidate and no cls_8", false, 0, [&](auto& o) { addStride(o, 16, {}); });
  add("none of the expected names", false, 0, [&](auto& o) {
    o.push_back({"scores", {0.9f}, {1}});
    o.push_back({"boxes", {0, 0, 1, 1}, {1, 4}});
  });
  for (const Case& c : cases) {
    std::vector<vision::FaceCandidate> candidates;
    std::string error;
    const bool ok = vision::faceCandidates(c.outputs, candidates, error);
    EXPECT_EQ(c.ok, ok) << c.what;
    if (!ok) {
      EXPECT_EQ("the face model does not have the expected outputs (cls_8 / obj_8 / bbox_8…)", error)
          << c.what;
      continue;
    }
    // 0.25 is the input's scale s, which turns box sizes back into picture pixels: 8 input pixels
    // are 8 / 0.25 = 32.
    EXPECT_EQ(c.faces, vision::countAfterSuppression(candidates, 0.25f)) << c.what;
  }
}

TEST(VisionFaces, TheFaceShapedModelRunsOnTheRealRuntime) {
  auto model = open("face_shaped.onnx");
  ASSERT_TRUE(model);
  // Starts at -1 so that the count must really be written. The later call on a session without
  // inputs must also overwrite the 2 with 0, not leave the old result behind.
  int32_t count = -1;
  std::string error;
  ASSERT_TRUE(vision::countFaces(*model, picture(640, 640, 90, 120, 150), count, error)) << error;
  EXPECT_EQ(2, count);
  pm::ai::ModelSession none;
  EXPECT_FALSE(vision::countFaces(none, picture(8, 8, 0, 0, 0), count, error));
  EXPECT_EQ("the face model has no input", error);
  EXPECT_EQ(0, count);
}

TEST(VisionEmbedding, TheInputIsTheNormalisedCentreSquare) {
  // 300 × 100: black 100 columns on each side of a white middle 100.
  Image p = picture(300, 100, 0, 0, 0);
  // Columns 100 to 199 are the centre square, as (300 - 100) / 2 = 100. Black touches it on both
  // sides, so a crop that is off by a column or a resize that samples beyond the square would
  // darken the edge values and fail the exact check below.
  for (int y = 0; y < 100; ++y)
    for (int x = 100; x < 200; ++x)
      for (int c = 0; c < 3; ++c) p.pixels[size_t(y) * p.rowBytes + size_t(x) * 4 + c] = 255;
  const std::vector<float> input = vision::fillEmbeddingInput(p, 50);
  ASSERT_EQ(3u * 50 * 50, input.size());
  const float mean[3] = {0.48145467f, 0.45782751f, 0.40821072f};
  const float deviation[3] = {0.26862955f, 0.26130259f, 0.2757771f};
  for (int k = 0; k < 3; ++k) {
    // White is 1.0 after division by 255, then normalised per channel: for k = 0, (1 - 0.48145) /
    // 0.26863 ≈ 1.930. The planes follow one another, 50 × 50 = 2500 values each.
    const float white = (1.0f - mean[k]) / deviation[k];
    for (size_t i = 0; i < 2500; ++i) ASSERT_FLOAT_EQ(white, input[k * 2500 + i]) << k << " " << i;
  }
}

TEST(VisionEmbedding, TheInputSideAndTheOutputThatMakesThePrint) {
  auto fixed = open("embedding_256.onnx");
  auto free = open("embedding_free.onnx");
  ASSERT_TRUE(fixed && free);
  EXPECT_EQ(256, vision::embeddingSide(*fixed));
  EXPECT_EQ(224, vision::embeddingSide(*free));
  const Image p = picture(400, 300, 200, 100, 50);
  struct Case {
    pm::ai::ModelSession* model;
    size_t values; // the models give one value per input pixel
  } cases[] = {{fixed.get(), 256 * 256}, {free.get(), 224 * 224}};
  for (const Case& c : cases) {
    std::vector<float> print;
    std::string error;
    ASSERT_TRUE(vision::embedImage(*c.model, p, print, error)) << error;
    ASSERT_EQ(c.values, print.size());
    // The sum of squares, which is 1 exactly when the length is 1, so no root is needed. It is
    // summed in double because up to 65536 small squares are added.
    double length = 0;
    for (float v : print) length += double(v) * v;
    EXPECT_NEAR(1.0, length, 1e-4);
  }
  pm::ai::ModelSession none;
  std::vector<float> print;
  std::string error;
  EXPECT_FALSE(vision::embedImage(none, p, print, error));
  EXPECT_EQ("the similarity model has no input", error);
}

TEST(VisionEmbedding, ThePrintComesFromTheFirstFlatOutput) {
  const std::vector<float> halves(512, 0.5f);
  // An output qualifies when it is flat, or has a leading dimension of 1 and one more. The
  // three-dimensional tokens are passed over for the later pooled output, and 15 values, a batch
  // of two and an all-zero vector, which has no length to divide by, give no print.
  struct Case {
    const char* what;
    std::vector<VXAITensor> outputs;
    size_t values; // 0: no print
  } cases[] = {
      {"[1, 512] after [1, 50, 768]",
       {{"tokens", std::vector<float>(50 * 768, 1.0f), {1, 50, 768}}, {"pooled", halves, {1, 512}}},
       512},
      {"one dimension", {{"flat", std::vector<float>(64, 2.0f), {64}}}, 64},
      {"too few values", {{"short", std::vector<float>(15, 1.0f), {1, 15}}}, 0},
      {"a batch of two", {{"batch", std::vector<float>(1024, 1.0f), {2, 512}}}, 0},
      {"all zeros", {{"zeros", std::vector<float>(512, 0.0f), {1, 512}}}, 0},
      {"nothing", {}, 0},
  };
  for (const Case& c : cases) {
    std::vector<float> print = {7};
    std::string error;
    const bool ok = vision::featurePrintFromOutputs(c.outputs, print, error);
    EXPECT_EQ(c.values != 0, ok) << c.what;
    if (!ok) {
      EXPECT_EQ("the similarity model has no [1, D] output", error) << c.what;
      EXPECT_EQ(std::vector<float>{7}, print) << c.what; // not set
      continue;
    }
    ASSERT_EQ(c.values, print.size()) << c.what;
    // Equal values always normalise to 1 / √n, whatever they were: 64 twos have the length √(64 ×
    // 4) = 16, and 2 / 16 = 0.125 = 1 / √64.
    EXPECT_FLOAT_EQ(float(1.0 / std::sqrt(double(c.values))), print[0]) << c.what;
  }
}

} // namespace
