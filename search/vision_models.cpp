// SPDX-License-Identifier: GPL-3.0-or-later
// The face count and the feature print of an analysis picture.
#include "search/vision_models.h"

#include <algorithm>
#include <cmath>

namespace pm::search::vision {

namespace vision_models_detail {

constexpr float kFaceScore = 0.6f;     // a candidate must score above this
constexpr float kOverlap = 0.3f;       // suppressed above this intersection over union
constexpr float kSmallestFace = 24.0f; // pixels of the picture, each side
// Shorter flat outputs are passed over when the print is looked for.
constexpr size_t kMinPrintValues = 16;
// The similarity model's published normalisation, red, green, blue.
constexpr float kMean[3] = {0.48145467f, 0.45782751f, 0.40821072f};
constexpr float kDeviation[3] = {0.26862955f, 0.26130259f, 0.2757771f};

// sample() reads pixels without any check of its own, so the callers that fill a model's input ask
// this first. The last row needs only its width * 4 bytes, without padding: 10 × 3 pixels at 48
// bytes a row need 48 * 2 + 40 = 136 bytes.
bool usable(const vxlib::imageio::Image& p) {
  return p.width > 0 && p.height > 0 && p.format == vxlib::imageio::PixelFormat::rgba8 &&
         p.rowBytes >= uint64_t(p.width) * 4 &&
         p.pixels.size() >= p.rowBytes * uint64_t(p.height - 1) + uint64_t(p.width) * 4;
}

// Bilinear sample of the picture at (x, y) (clamped), the three colour channels in rgb.
void sample(const vxlib::imageio::Image& p, float x, float y, float rgb[3]) {
  // Clamped before the conversion to int: the coordinates are then never negative, so cutting off
  // the fraction rounds down, and y0 and x0 lie inside the picture.
  y = std::clamp(y, 0.0f, float(p.height - 1));
  x = std::clamp(x, 0.0f, float(p.width - 1));
  const int y0 = int(y), x0 = int(x);
  // On the last row or column there is no further neighbour; the same one is taken twice, which
  // keeps the reads inside the picture.
  const int y1 = std::min(y0 + 1, p.height - 1), x1 = std::min(x0 + 1, p.width - 1);
  const float fy = y - float(y0), fx = x - float(x0);
  const uint8_t* r0 = p.pixels.data() + p.rowBytes * uint64_t(y0);
  const uint8_t* r1 = p.pixels.data() + p.rowBytes * uint64_t(y1);
  for (int c = 0; c < 3; ++c) {
    // With fx = 0.25, neighbours of 100 and 200 give 125. The fourth byte of a pixel, its alpha,
    // is stepped over and has no influence.
    const float top = float(r0[x0 * 4 + c]) * (1 - fx) + float(r0[x1 * 4 + c]) * fx;
    const float bottom = float(r1[x0 * 4 + c]) * (1 - fx) + float(r1[x1 * 4 + c]) * fx;
    rgb[c] = top * (1 - fy) + bottom * fy;
  }
}

// The result points into outputs and is valid only while that vector stays unchanged; null when no
// output has exactly this name.
const pm::ai::VXAITensor* named(const std::vector<pm::ai::VXAITensor>& outputs, const std::string& name) {
  for (const pm::ai::VXAITensor& t : outputs)
    if (t.name == name) return &t;
  return nullptr;
}

// The smaller ratio lets the whole picture fit with its proportions kept: 1280 × 960 gives
// min(0.667, 0.5) = 0.5, so 640 × 480. Small pictures are enlarged, 320 × 240 by 2. Both sides
// must be above 0.
float faceScale(const vxlib::imageio::Image& p) {
  return std::min(float(kFaceSide) / float(p.height), float(kFaceSide) / float(p.width));
}

} // namespace vision_models_detail

using namespace vision_models_detail;

void fillFaceInput(const vxlib::imageio::Image& picture, float* buffer, int side, float s) {
  if (!usable(picture) || !buffer || side <= 0) return;
  const long w = std::min<long>(side, std::lround(float(picture.width) * s));
  const long h = std::min<long>(side, std::lround(float(picture.height) * s));
  // A very thin picture can round to nothing: 4000 × 2 at 0.16 is 0.32 rows high, so no pixel is
  // written and the buffer keeps what the caller put there.
  if (w <= 0 || h <= 0) return;
  const size_t plane = size_t(side) * size_t(side);
  for (long r = 0; r < h; ++r)
    for (long c = 0; c < w; ++c) {
      float rgb[3];
      // Maps the centre of an input pixel back to the picture: at s = 0.5 column 0 reads x = 0.5 /
      // 0.5 - 0.5 = 0.5, halfway between the picture's columns 0 and 1.
      sample(picture, (float(c) + 0.5f) / s - 0.5f, (float(r) + 0.5f) / s - 0.5f, rgb);
      // Rows are side apart, not w, which leaves the area right of the picture untouched.
      const size_t at = size_t(r) * size_t(side) + size_t(c);
      buffer[at] = rgb[2];
      buffer[plane + at] = rgb[1];
      buffer[2 * plane + at] = rgb[0];
    }
}

bool faceCandidates(const std::vector<pm::ai::VXAITensor>& outputs, std::vector<FaceCandidate>& candidates,
                    std::string& error) {
  candidates.clear();
  for (const int t : {8, 16, 32}) {
    const std::string suffix = std::to_string(t);
    const pm::ai::VXAITensor* cls = named(outputs, "cls_" + suffix);
    const pm::ai::VXAITensor* obj = named(outputs, "obj_" + suffix);
    const pm::ai::VXAITensor* bbox = named(outputs, "bbox_" + suffix);
    if (!cls || !obj || !bbox) continue;
    // Cells in a row of the grid: 80, 40 and 20 for the three strides. Index j runs along the
    // rows, so at stride 8 j = 85 is row 1, column 5.
    const size_t cells = size_t(kFaceSide / t);
    // The shortest output bounds the loop, so none is read past its end; bbox holds four values a
    // cell.
    const size_t n = std::min({cls->data.size(), obj->data.size(), bbox->data.size() / 4});
    for (size_t j = 0; j < n; ++j) {
      const float c = std::clamp(cls->data[j], 0.0f, 1.0f);
      const float o = std::clamp(obj->data[j], 0.0f, 1.0f);
      const float score = std::sqrt(c * o);
      // The score is a geometric mean: 0.9 and 0.5 give 0.67 and pass, 0.9 and 0.3 give 0.52 and
      // do not. The negated comparison drops a NaN score too.
      if (!(score > kFaceScore)) continue;
      const float row = float(j / cells), column = float(j % cells);
      const float* b = bbox->data.data() + 4 * j;
      FaceCandidate f;
      // The first two box values shift the centre in units of the stride, the last two are
      // logarithms of the size. For j = 85 at stride 8, {0.5, 0.5, 0, 0} is an 8 × 8 box centred
      // on (44, 12), its corner at (40, 8).
      f.w = std::exp(b[2]) * float(t);
      f.h = std::exp(b[3]) * float(t);
      f.x = (column + b[0]) * float(t) - f.w / 2;
      f.y = (row + b[1]) * float(t) - f.h / 2;
      f.score = score;
      candidates.push_back(f);
    }
  }
  // An empty list alone is no failure, since a picture without faces ends that way too.
  if (candidates.empty() && !named(outputs, "cls_8")) {
    error = "the face model does not have the expected outputs (cls_8 / obj_8 / bbox_8…)";
    return false;
  }
  return true;
}

int32_t countAfterSuppression(std::vector<FaceCandidate> candidates, float s) {
  // Best first; candidates of equal score keep their order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const FaceCandidate& a, const FaceCandidate& b) { return a.score > b.score; });
  std::vector<bool> marked(candidates.size(), false);
  int32_t faces = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (marked[i]) continue;
    marked[i] = true;
    const FaceCandidate& a = candidates[i];
    // The size test only decides the counting: a face too small to count still suppresses the
    // weaker boxes over it. At s = 0.5 a box 12 wide spans 24 pixels of the picture and counts,
    // one 11 wide does not.
    if (a.w / s >= kSmallestFace && a.h / s >= kSmallestFace) ++faces;
    for (size_t k = i + 1; k < candidates.size(); ++k) {
      if (marked[k]) continue;
      const FaceCandidate& b = candidates[k];
      // Held at 0 because boxes apart in both directions would otherwise multiply two negative
      // extents into a positive area.
      const float ix = std::max(0.0f, std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x));
      const float iy = std::max(0.0f, std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y));
      const float intersection = ix * iy;
      const float unionArea = a.w * a.h + b.w * b.h - intersection;
      // Two 10 × 10 boxes shifted by 5 share 50 of 150, or 0.33, and the weaker goes; shifted by 6
      // they share 40 of 160, or 0.25, and both stay. The test for a positive union avoids
      // dividing by 0 for boxes without area.
      if (unionArea > 0 && intersection / unionArea > kOverlap) marked[k] = true;
    }
  }
  return faces;
}

bool countFaces(pm::ai::ModelSession& model, const vxlib::imageio::Image& picture, int32_t& count,
                std::string& error) {
  // Set before any check, so count is 0 after each failure.
  count = 0;
  if (!usable(picture)) {
    error = "the picture is empty";
    return false;
  }
  // The same s must reach fillFaceInput() and countAfterSuppression(), which uses it to turn box
  // sizes back into picture pixels.
  const float s = faceScale(picture);
  std::vector<float> input(size_t(3) * kFaceSide * kFaceSide, 0.0f);
  fillFaceInput(picture, input.data(), kFaceSide, s);
  if (model.inputs.empty()) {
    error = "the face model has no input";
    return false;
  }
  std::vector<pm::ai::VXAITensor> outputs;
  if (!model.run(model.inputs.front().name, input, {1, 3, kFaceSide, kFaceSide}, outputs, &error))
    return false;
  std::vector<FaceCandidate> candidates;
  if (!faceCandidates(outputs, candidates, error)) return false;
  count = countAfterSuppression(std::move(candidates), s);
  return true;
}

std::vector<float> fillEmbeddingInput(const vxlib::imageio::Image& picture, int side) {
  if (!usable(picture) || side <= 0) return {};
  const size_t plane = size_t(side) * size_t(side);
  std::vector<float> input(3 * plane);
  const float e = float(side) / float(std::min(picture.width, picture.height));
  // What overhangs is cut equally on both sides: 448 × 224 at side 224 has e = 1 and ox = 112, so
  // input column 0 reads picture column 112.
  const float ox = (float(picture.width) * e - float(side)) / 2;
  const float oy = (float(picture.height) * e - float(side)) / 2;
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c) {
      float rgb[3];
      sample(picture, (float(c) + ox + 0.5f) / e - 0.5f, (float(r) + oy + 0.5f) / e - 0.5f, rgb);
      const size_t at = size_t(r) * size_t(side) + size_t(c);
      // A red byte of 255 becomes (1 - 0.4815) / 0.2686 = 1.93. Unlike the face input, red comes
      // first.
      for (int k = 0; k < 3; ++k) input[k * plane + at] = (rgb[k] / 255.0f - kMean[k]) / kDeviation[k];
    }
  return input;
}

int embeddingSide(const pm::ai::ModelSession& model) {
  if (model.inputs.empty()) return kEmbeddingSide;
  const std::vector<int64_t>& shape = model.inputs.front().shape;
  // A declared side below 1 or above 65536 falls back to the default, so the conversion to int
  // cannot overflow.
  if (shape.size() == 4 && shape[2] >= 1 && shape[2] == shape[3] && shape[2] <= 1 << 16) return int(shape[2]);
  return kEmbeddingSide;
}

bool featurePrintFromOutputs(const std::vector<pm::ai::VXAITensor>& outputs, std::vector<float>& print,
                             std::string& error) {
  for (const pm::ai::VXAITensor& t : outputs) {
    // A shape such as [1, 50, 768] is not flat and is skipped; the search goes on with the next
    // output.
    const bool flat = t.shape.size() == 1 || (t.shape.size() == 2 && t.shape[0] == 1);
    if (!flat || t.data.size() < kMinPrintValues) continue;
    double sum = 0;
    for (float v : t.data) sum += double(v) * double(v);
    const double length = std::sqrt(sum);
    // Skips an output of zeros, which has no direction to keep, and one whose length is NaN.
    // Sixteen values of 2 have length 8 and become 0.25 each.
    if (!(length > 0)) continue;
    print.resize(t.data.size());
    for (size_t i = 0; i < t.data.size(); ++i) print[i] = float(double(t.data[i]) / length);
    return true;
  }
  error = "the similarity model has no [1, D] output";
  return false;
}

bool embedImage(pm::ai::ModelSession& model, const vxlib::imageio::Image& picture, std::vector<float>& print,
                std::string& error) {
  if (model.inputs.empty()) {
    error = "the similarity model has no input";
    return false;
  }
  if (!usable(picture)) {
    error = "the picture is empty";
    return false;
  }
  // One side serves both the filling and the shape given to run(), so the number of values matches
  // the shape.
  const int side = embeddingSide(model);
  const std::vector<float> input = fillEmbeddingInput(picture, side);
  std::vector<pm::ai::VXAITensor> outputs;
  if (!model.run(model.inputs.front().name, input, {1, 3, side, side}, outputs, &error)) return false;
  return featurePrintFromOutputs(outputs, print, error);
}

} // namespace pm::search::vision
